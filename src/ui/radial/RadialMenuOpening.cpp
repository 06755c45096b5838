#include "ui/radial/RadialMenuOpening.h"

namespace kelmora::ui
{
RadialNoteMenu& openRadialMenu (juce::Component& owner, std::unique_ptr<RadialNoteMenu>& slot, RadialModel model,
                                juce::Point<float> point, const std::function<void (RadialNoteMenu&)>& configure)
{
    if (slot != nullptr)
    {
        slot->close (false);
        // Deleted from a later message: the old menu may be inside one of its own handlers.
        juce::MessageManager::callAsync ([old = std::shared_ptr<RadialNoteMenu> (slot.release())]() mutable { old.reset(); });
    }

    auto* host = owner.getParentComponent() != nullptr ? owner.getParentComponent() : &owner;
    const auto anchor = host->getLocalPoint (&owner, point);

    slot = std::make_unique<RadialNoteMenu> (std::move (model), anchor);
    auto* menu = slot.get();
    menu->onClosed = [weakOwner = juce::Component::SafePointer<juce::Component> (&owner), held = &slot, menu]
    {
        // Only the address is compared: the menu may be gone already.
        if (weakOwner != nullptr && held->get() == menu)
            held->reset();
    };

    menu->focusOnClose = &owner;
    if (configure)
        configure (*menu);
    menu->open (*host);
    return *menu;
}
} // namespace kelmora::ui
