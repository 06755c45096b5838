// Telling the host that the session's part of the plug-in state changed, so that it asks
// to save before it quits: hosts see only parameter changes by themselves.

#include "manual/session/ManualSession.h"

namespace kelmora::manual
{
namespace manual_session_state_notice
{
/** What the state carries of the take: its hash, and whether the working copy it refers to is written. */
juce::String embeddedKey (const ManualSession::EmbeddedAudio& embedded)
{
    return embedded.onDisk ? embedded.hash + " on disk" : embedded.hash;
}
} // namespace manual_session_state_notice

void ManualSession::takeHostStateAsNoticed()
{
    const std::lock_guard<std::mutex> lock (sessionMutex);
    if (pendingHostRestores.load() > 0)
        return;
    noticedState = hostState;
    noticedEmbeddedHash = manual_session_state_notice::embeddedKey (embeddedAudio);
}

void ManualSession::noticeStateChange()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now - stateNoticeTime < stateNoticeIntervalMs)
        return;

    juce::ValueTree current, noticed;
    juce::String currentHash, noticedHash;
    {
        const std::lock_guard<std::mutex> lock (sessionMutex);
        if (pendingHostRestores.load() > 0)
            return;
        // Stored copies are never changed, so the same object means the same content.
        if (hostState == noticedState && manual_session_state_notice::embeddedKey (embeddedAudio) == noticedEmbeddedHash)
            return;
        current = hostState;
        noticed = noticedState;
        currentHash = manual_session_state_notice::embeddedKey (embeddedAudio);
        noticedHash = noticedEmbeddedHash;
    }

    // Most refreshes rebuild an equal archive (a render finished, a tick a second old):
    // only a difference in content is news to the host. Compared outside the lock.
    const bool same = currentHash == noticedHash && current.isEquivalentTo (noticed);

    {
        const std::lock_guard<std::mutex> lock (sessionMutex);
        if (noticedState != noticed || pendingHostRestores.load() > 0)
            return; // a host restore came in meanwhile: the host holds that state
        noticedState = current;
        noticedEmbeddedHash = currentHash;
    }

    if (same)
        return;
    stateNoticeTime = now;
    ++stateChangeCount;
}
} // namespace kelmora::manual
