/*
 * Takes JUCE's message manager lock only where a manager exists and this thread does not hold it.
 */
#include "manual/session/MessageThreadPause.h"

namespace kelmora::manual
{
MessageThreadPause::MessageThreadPause()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && ! messageManager->currentThreadHasLockedMessageManager())
        lock.emplace();
}
} // namespace kelmora::manual
