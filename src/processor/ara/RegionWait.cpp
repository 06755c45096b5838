/*
 * Polls the regions' sessions until a single look finds them all ready or the deadline has passed.
 * Each round may advance the document's reading, then checkRegions holds the lock for one look.
 * The sleep happens with the lock released, so the document can be edited between looks.
 */
#include "processor/ara/RegionWait.h"

#include "processor/ManualSessionWait.h"
#include "processor/ara/AudioModification.h"
#include "processor/ara/DocumentController.h"

namespace kelmora::ara
{
std::function<double()> regionWaitClock;

namespace
{
double waitClockNow()
{
    return regionWaitClock ? regionWaitClock() : juce::Time::getMillisecondCounterHiRes();
}

bool onMessageThread()
{
    // Asking must not create a message manager; without one, no thread counts as the message
    // thread.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}

bool regionReady (const manual::ManualSession& session, double sampleRate)
{
    return ! session.takeExpected.load() || takeReady (session, sampleRate);
}

enum class Pass
{
    ready,
    notReady,
    locked
};

/** One look at every region's session under the lock: pumps them on the message thread. */
Pass checkRegions (PlaybackRenderer& renderer, bool pump, bool flagLateSessions)
{
    auto& lock = renderer.getDocumentController().sessionLock;
    if (! lock.tryEnterRead())
        return Pass::locked;

    bool allReady = true;
    for (auto* region : renderer.getPlaybackRegions())
    {
        auto& session = region->getAudioModification().session;
        if (pump)
            session.pump();
        // After the first unready session the others need no check, except on the late look, which
        // flags each one that is not ready.
        if (allReady || flagLateSessions)
        {
            const bool ready = regionReady (session, renderer.getSampleRate());
            allReady = allReady && ready;
            if (! ready && flagLateSessions)
                session.offlineExportTooEarly.exchange (true);
        }
    }
    lock.exitRead();
    return allReady ? Pass::ready : Pass::notReady;
}
} // namespace

bool waitForPlaybackRegions (PlaybackRenderer& renderer, double timeoutMs)
{
    const double deadline = waitClockNow() + timeoutMs;
    const bool messageThread = onMessageThread();
    auto& controller = renderer.getDocumentController();

    for (;;)
    {
        // This loop keeps the message thread from dispatching its own callbacks, so the reading is
        // driven from here.
        if (messageThread && ! controller.isReadingSuspended())
            controller.runReadingStep();

        // The time is taken before the look, so one look still follows the deadline: if it is 100
        // and a look at 99 fails, the next at about 101 can still succeed.
        const bool late = waitClockNow() > deadline;
        const auto pass = checkRegions (renderer, messageThread, late);
        if (pass == Pass::ready)
            return true;
        if (late)
            return false;
        juce::Thread::sleep (2);
    }
}
} // namespace kelmora::ara
