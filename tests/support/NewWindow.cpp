/*
 * Counts the desktop's components before running the action, then pumps messages until the count
 * grows and returns the last one listed.
 */
#include "support/NewWindow.h"

#include "support/MessagePump.h"

namespace kelmora::test
{
juce::Component* windowOpenedBy (const std::function<void()>& open)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto before = desktop.getNumComponents();
    open();
    if (! dispatchMessagesUntil ([&] { return desktop.getNumComponents() > before; }, 60000))
        return nullptr;
    return desktop.getComponent (desktop.getNumComponents() - 1);
}
} // namespace kelmora::test
