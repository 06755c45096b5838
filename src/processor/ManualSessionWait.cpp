/*
 * Polls a session's atomics in a sleep loop until its take can be rendered or the wait is given
 * up. Each pass tests readiness before failure and deadline, so a take that turns ready late still
 * counts. Between passes the loop pumps the session itself or leaves that to the message thread,
 * depending on which thread waits.
 */
#include "processor/ManualSessionWait.h"

#include <cmath>

namespace kelmora
{
std::function<void()> onOfflineWaitHolding;

bool takeReady (const manual::ManualSession& session, double sampleRate)
{
    const double rate = session.playback.currentRate.load();
    // The tolerance is relative: at 48000 Hz the two rates may differ by 0.048 Hz.
    return ! session.workPending.load() && rate > 0.0 && std::abs (rate - sampleRate) <= 1.0e-6 * sampleRate;
}

namespace
{
bool mayRunSessionWork()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}
} // namespace

bool waitForManualSession (manual::ManualSession& session, double sampleRate, double timeoutMs, bool takeFromHost)
{
    const auto ready = [&] { return takeFromHost ? ! session.workPending.load() : takeReady (session, sampleRate); };

    if (! session.takeExpected.load())
        return true;

    const double deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (bool holding = false;; holding = true)
    {
        if (ready())
            return true;
        // A failed render will not become ready by waiting: the export goes ahead, marked.
        if (session.renderFailed.load() || juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            session.offlineExportTooEarly.exchange (true);
            return false;
        }
        // `holding` is false only in the first pass, so the hook runs at most once per wait.
        if (! holding && onOfflineWaitHolding)
            onOfflineWaitHolding();
        // The session's state machine belongs to the message thread.
        if (mayRunSessionWork())
            session.pump();
        juce::Thread::sleep (2);
        if (! session.takeExpected.load())
            return true;
    }
}
} // namespace kelmora
