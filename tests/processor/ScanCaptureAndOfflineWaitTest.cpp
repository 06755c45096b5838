/*
 * Pushes audio through the processor, or calls the offline wait directly, and checks how the
 * manual session's state steers both. The scan tests start a scan, run blocks, then pump the
 * session by hand, because the audio side only leaves a recording and a stop reason for the pump
 * to act on. The wait tests set the session's atomic flags themselves, run the render on a second
 * thread and judge the wait by elapsed time, by the count from the holding hook and by the
 * too-early flag. That flag stays up until the session reports it.
 */
#include "processor/ManualSessionWait.h"

#include "ProcessorFixtures.h"
#include "manual/session/ManualSessionTransfer.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kelmora::test
{
namespace
{
// Shared by the session, the play head and the renders; a published snapshot counts as ready only
// for a render at its own rate.
constexpr double kRate = 48000.0;

/** The same, with fn run on a host thread of its own: the wait then only watches the
    session's flags, which these tests set by hand, and leaves its pump to the message thread. */
double millisecondsOnAHostThread (const std::function<void()>& fn)
{
    double elapsed = 0.0;
    // The calling thread is blocked in join while fn runs, so no messages are dispatched
    // meanwhile. The join also makes it sound to read elapsed afterwards without a lock.
    std::thread host ([&] { elapsed = millisecondsOf (fn); });
    host.join();
    return elapsed;
}

/** Counts the offline waits that held a render while it lives. */
struct HoldCounter
{
    // The hook is a global that keeps a reference to the counter, so the counter must be declared
    // before this object and outlive it. It is atomic because the wait calls the hook on the host
    // thread.
    explicit HoldCounter (std::atomic<int>& holds) { onOfflineWaitHolding = [&holds] { ++holds; }; }
    // Cleared so that a wait in a later test does not call into a counter that is gone.
    ~HoldCounter() { onOfflineWaitHolding = nullptr; }
};

TEST (ScanCapture, ProcessBlockRecordsTheRawInputSampleExactWithoutAllocating)
{
    // Declared before the processor so that the sandbox is still there when the processor and its
    // session are destroyed.
    HomeSandbox home;
    KelmoraAudioProcessor processor;
    setParameter (processor, "inputGain", 6.0f); // the scan takes the input before the gain
    processor.manualSession.setProcessingRate (kRate);
    ASSERT_TRUE (processor.manualSession.startTrackScan().wasOk());
    const auto recording = processor.manualSession.scanFile;

    TransportState start;
    // The first 300 input samples lie before zero and are not recorded: recorded sample 0 is input
    // sample 300.
    start.timeInSamples = -300; // the host starts before timeline zero
    FakePlayHead head (kRate, start);
    OfflineRunOptions options;
    options.playHead = &head;
    // Block edges then fall at irregular places, so the start at timeline zero and the writes
    // cannot depend on one fixed block size.
    options.randomBlockSizes = true;
    options.seed = 21;
    options.countAllocations = true;
    const auto input = steppedNoise (2, 30000, 5u);
    const auto result = OfflineProcessorRunner::run (processor, input, kRate, options);
    EXPECT_EQ (result.allocations, 0u) << "first allocating block " << result.firstAllocatingBlock;

    auto& session = processor.manualSession;
    ASSERT_NE (session.transfer, nullptr);
    EXPECT_EQ (session.transfer->stopReason.load(), manual::stopNone);
    session.finishTrackScan();
    // Finishing alone is not what the test relies on: the pump runs after it, on this thread,
    // before the state is expected to be analysing.
    session.pumpScan();
    EXPECT_EQ (session.scanState, manual::scanAnalysing);
    EXPECT_EQ (session.scanStart, 0.0);

    juce::AudioBuffer<float> read;
    double rate = 0.0;
    ASSERT_TRUE (WavFiles::read (recording, read, rate).wasOk());
    // 30000 samples went in and 300 came before zero, so 29700 remain.
    ASSERT_EQ (read.getNumSamples(), input.getNumSamples() - 300);
    // Counted rather than expected one by one, so a shifted recording gives one failure and not
    // tens of thousands. The comparison is exact, so any gain or rounding on the way to the file
    // would show.
    int mismatches = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < read.getNumSamples(); ++i)
            mismatches += read.getSample (c, i) != input.getSample (c, i + 300);
    EXPECT_EQ (mismatches, 0);
    // The scan is still analysing here; it is ended before the processor goes away.
    session.cancelTrackScan();
}

TEST (ScanCapture, AnOfflineRenderEndsTheScan)
{
    HomeSandbox home;
    KelmoraAudioProcessor processor;
    processor.manualSession.setProcessingRate (kRate);
    ASSERT_TRUE (processor.manualSession.startTrackScan().wasOk());
    OfflineRunOptions options;
    options.nonRealtime = true;
    OfflineProcessorRunner::run (processor, steppedNoise (2, 2048, 3u), kRate, options);
    // The block only stores the reason; the pump below turns it into the status text.
    EXPECT_EQ (processor.manualSession.transfer->stopReason.load(), manual::stopOfflineRender);
    processor.manualSession.pumpScan();
    EXPECT_EQ (processor.manualSession.getStatusText(), "Scan failed: Offline render is not a playback scan");
}

TEST (OfflineWait, GivesUpAfterTheDeadlineOncePerRenderAndTheSessionSaysExportAgain)
{
    ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    auto& session = processor.manualSession;
    session.active.exchange (true);
    session.takeExpected.exchange (true);
    // With a take expected and work pending, the wait has something to hold for, and since nobody
    // clears the flag only the deadline can end it.
    session.workPending.exchange (true); // work that never finishes
    ProcessorProbe::setOfflineWaitTimeout (processor, 80.0);

    OfflineRunOptions options;
    options.nonRealtime = true;
    options.blockSize = 256;
    std::atomic<int> holds { 0 };
    const HoldCounter counter (holds);
    // Six blocks of 256 samples. Waiting in each would take about 480 ms and count six holds; one
    // hold shows that the expiry is remembered for the rest of the render.
    const auto elapsed = millisecondsOnAHostThread ([&] { OfflineProcessorRunner::run (processor, steppedNoise (2, 256 * 6, 1u), kRate, options); });
    EXPECT_GE (elapsed, 80.0);
    EXPECT_EQ (holds.load(), 1) << "later blocks of the same render must not wait again";
    EXPECT_TRUE (session.offlineExportTooEarly.load());

    // Reporting takes the flag down as it writes the message, so one early export is reported
    // once.
    session.reportOfflineExportTooEarly();
    EXPECT_FALSE (session.offlineExportTooEarly.load());
    EXPECT_EQ (session.statusMessage,
               "An offline export started before the Manual edits were ready, so part of it may be uncorrected. Export again.");

    // A realtime block ends the render: the next offline render waits again.
    options.nonRealtime = false;
    // Runs on the test's own thread, as a realtime block is not expected to wait.
    OfflineProcessorRunner::run (processor, steppedNoise (2, 256, 1u), kRate, options);
    options.nonRealtime = true;
    session.takeExpected.exchange (true); // the message's changed() republished the flags
    session.workPending.exchange (true);
    EXPECT_GE (millisecondsOnAHostThread ([&] { OfflineProcessorRunner::run (processor, steppedNoise (2, 256, 1u), kRate, options); }), 80.0);
}

// Calls the wait without a processor. Work is still marked pending, so it is the failure flag that
// must end the wait early.
TEST (OfflineWait, AfterAFailedRenderGoesAheadAtOnceAndTheSessionSaysWhy)
{
    ScopedMessageThread messageThread;
    manual::ManualSession session;
    session.currentSnapshot = std::make_shared<manual::RenderSnapshot>(); // the earlier render
    session.renderFailure = "The latest edits could not be rendered";
    session.renderFailed.exchange (true);
    session.takeExpected.exchange (true);
    session.workPending.exchange (true);

    // Nothing the wait could wait for is coming: it goes ahead long before its deadline.
    EXPECT_LT (millisecondsOnAHostThread ([&] { EXPECT_FALSE (waitForManualSession (session, kRate, 60000.0)); }), 60000.0)
        << "waited for nothing until the deadline";
    // Going ahead at once still counts as too early, since the export lacks the latest edits.
    EXPECT_TRUE (session.offlineExportTooEarly.load());

    session.reportOfflineExportTooEarly();
    EXPECT_EQ (session.statusMessage, "The latest edits could not be rendered. An offline export went ahead with the "
                                      "earlier render; export again once an edit renders.");
}

TEST (OfflineWait, ReturnsAsSoonAsTheTakeIsReadyAtTheRenderRate)
{
    ScopedMessageThread messageThread;
    manual::ManualSession session;
    std::atomic<int> holds { 0 };
    const HoldCounter counter (holds);
    millisecondsOnAHostThread ([&] { EXPECT_TRUE (waitForManualSession (session, kRate, 30000.0)); });
    EXPECT_EQ (holds.load(), 0) << "a session that expects no take does not hold the render";

    session.takeExpected.exchange (true);
    session.workPending.exchange (true);
    std::chrono::steady_clock::time_point done, returned;
    std::thread worker ([&session, &done]
    {
        // Gives the host thread time to enter its wait before the take is ready.
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
        auto snapshot = std::make_shared<manual::RenderSnapshot>();
        snapshot->sampleRate = kRate;
        snapshot->base = std::make_shared<juce::AudioBuffer<float>> (1, 64);
        // Published before workPending is cleared: a wait that saw the work finished but no
        // snapshot could not call the take ready.
        session.playback.publish (snapshot);
        // Stamped before the flag is cleared. Stamped after it, the wait could return first and
        // the comparison below would fail by chance.
        done = std::chrono::steady_clock::now();
        session.workPending.exchange (false);
    });
    // Ready long before the deadline: a wait that ran out would say false.
    millisecondsOnAHostThread ([&]
    {
        EXPECT_TRUE (waitForManualSession (session, kRate, 60000.0));
        returned = std::chrono::steady_clock::now();
    });
    // The worker writes done, so it must be joined before that is read; returned is already
    // settled by the host thread's join.
    worker.join();
    EXPECT_GE (returned, done) << "not before the work is done";
    EXPECT_FALSE (session.offlineExportTooEarly.load());

    // A snapshot at another rate is not ready.
    EXPECT_FALSE (millisecondsOnAHostThread ([&] { EXPECT_FALSE (waitForManualSession (session, 44100.0, 30.0)); }) < 30.0);
    // The snapshot is at 48000 and the render asked for 44100, so even with no work pending the
    // wait used up its 30 ms and raised the flag that was down just before.
    EXPECT_TRUE (session.offlineExportTooEarly.load());
}
} // namespace
} // namespace kelmora::test
