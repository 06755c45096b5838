#include "processor/ara/RegionWait.h"

#include "FakeHostDocument.h"
#include "processor/ara/AudioModification.h"
#include "support/MessagePump.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kelmora::test::region_wait_test
{
namespace
{
constexpr double kRate = 48000.0;

/** Three region sessions whose flags the tests set by hand: no message manager
    exists, so nothing pumps them and the flags stay as set. */
struct WaitingDocument
{
    FakeAudioSource source { "s", "", kRate, steppedNoise (1, 10, 1) };
    ara::DocumentController controller;
    ara::AudioModification& playing = controller.addAudioModification (source);
    ara::AudioModification& rendering = controller.addAudioModification (source);
    ara::AudioModification& empty = controller.addAudioModification (source);
    FakePlaybackRegion first { playing, 0.0, 0.0, 1.0 };
    FakePlaybackRegion second { rendering, 1.0, 0.0, 1.0 };
    FakePlaybackRegion third { empty, 2.0, 0.0, 1.0 };
    ara::PlaybackRenderer renderer { controller };

    WaitingDocument()
    {
        for (auto* region : { &first, &second, &third })
            renderer.addPlaybackRegion (*region);
        renderer.prepareToPlay (kRate, 512, 2, juce::AudioProcessor::singlePrecision, false);

        for (auto* m : { &playing, &rendering })
        {
            m->session.playback.publish (snapshotOf (steppedNoise (1, 100, 2), kRate));
            m->session.workPending = false;
        }
        rendering.session.workPending = true;   // a render is still running
        empty.session.takeExpected = false;     // nothing will come: not waited for
    }
};

TEST (HostRegionWait, WaitsUntilEveryRegionSessionIsReadyAtTheRenderersRate)
{
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    WaitingDocument document;

    std::atomic<bool> ended { false };
    std::thread renderEnds ([&]
                            {
                                std::this_thread::sleep_for (std::chrono::milliseconds (60));
                                ended = true;
                                document.rendering.session.workPending = false;
                            });
    // Ready long before its deadline: a wait that ran out would say false.
    const bool done = ara::waitForPlaybackRegions (document.renderer, 60000.0);
    const bool endedFirst = ended.load();
    renderEnds.join();
    EXPECT_TRUE (done);
    EXPECT_TRUE (endedFirst) << "returned before the render ended";
    for (auto* m : { &document.playing, &document.rendering, &document.empty })
        EXPECT_FALSE (m->session.offlineExportTooEarly.load());

    // A snapshot at another rate is not ready.
    document.playing.session.playback.publish (snapshotOf (steppedNoise (1, 100, 3), 44100.0));
    EXPECT_FALSE (ara::waitForPlaybackRegions (document.renderer, 20.0));
}

/** Stands in for the wait's clock while it lives: every reading moves it on by one step. */
class SteppingClock
{
public:
    explicit SteppingClock (double stepMs)
    {
        ara::regionWaitClock = [this, stepMs]
        {
            last = time;
            time += stepMs;
            return last;
        };
    }
    ~SteppingClock() { ara::regionWaitClock = nullptr; }

    double time = 5000.0; // the next reading
    double last = 0.0;    // the latest reading

    SteppingClock (const SteppingClock&) = delete;
    SteppingClock& operator= (const SteppingClock&) = delete;
};

TEST (HostRegionWait, GivesUpAfterTheDeadlineFlaggingOnlyTheLateSessions)
{
    WaitingDocument document;
    bool done = true;
    {
        // 10 ms a reading from 5000: the deadline is 5120, and the first look past it (at 5130)
        // gives up. A wait that overshot or cut its deadline gave up at another time.
        SteppingClock clock (10.0);
        done = ara::waitForPlaybackRegions (document.renderer, 120.0);
        EXPECT_EQ (clock.last, 5130.0) << "the time it gave up at";
    }
    EXPECT_FALSE (done);
    EXPECT_FALSE (document.playing.session.offlineExportTooEarly.load());
    EXPECT_TRUE (document.rendering.session.offlineExportTooEarly.load());
    EXPECT_FALSE (document.empty.session.offlineExportTooEarly.load());

    // A document that stays locked is never looked at: no session is flagged.
    document.rendering.session.offlineExportTooEarly = false;
    document.rendering.session.workPending = false;
    document.controller.beginEditing();
    {
        SteppingClock clock (10.0);
        std::thread render ([&] { done = ara::waitForPlaybackRegions (document.renderer, 60.0); });
        render.join();
        EXPECT_EQ (clock.last, 5070.0) << "the time it gave up at";
    }
    document.controller.endEditing();
    EXPECT_FALSE (done);
    EXPECT_FALSE (document.rendering.session.offlineExportTooEarly.load());
}

TEST (HostRegionWait, AnExpiredWaitIsNotRepeatedUntilTheRenderEndsAndTheOwnSessionDoesNotWaitForAHostTake)
{
    WaitingDocument document;
    KelmoraAudioProcessor processor;
    processor.bindToDocument (document.controller, &document.renderer, nullptr);
    processor.manualSession.setActive (true); // the own session expects a take and would wait 30 s for it
    ProcessorProbe::setHostRegionWaitTimeout (processor, 100.0);
    processor.setNonRealtime (true);
    processor.prepareToPlay (kRate, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto process = [&] (bool offline)
    {
        processor.setNonRealtime (offline);
        return millisecondsOf ([&] { processor.processBlock (block, midi); });
    };

    EXPECT_GE (process (true), 100.0);
    EXPECT_TRUE (ProcessorProbe::hostRegionWaitExpired (processor));
    EXPECT_TRUE (document.rendering.session.offlineExportTooEarly.exchange (false));
    process (true);
    EXPECT_FALSE (document.rendering.session.offlineExportTooEarly.load()) << "the same render waited again";

    process (false); // a realtime block ends the render
    EXPECT_FALSE (ProcessorProbe::hostRegionWaitExpired (processor));
    document.rendering.session.workPending = false;
    process (true);
    EXPECT_FALSE (ProcessorProbe::hostRegionWaitExpired (processor));
    EXPECT_FALSE (document.rendering.session.offlineExportTooEarly.load());
    EXPECT_FALSE (processor.manualSession.offlineExportTooEarly.load());
}

TEST (HostRegionWait, OnTheMessageThreadItReadsTheSourcesAndRunsTheSessionsUntilTheTakesPlay)
{
    ScopedMessageThread messageThread;
    SyntheticVoiceSettings settings;
    settings.sampleRate = kRate;
    settings.notes = { { 62.0, 0.5, 0.1 } };
    FakeAudioSource vocal ("vocal", "Vocal", kRate, SyntheticVoice::render (settings).toBuffer (1));

    ara::DocumentController controller;
    controller.setReadingSuspended (true); // only the wait reads in this test
    controller.addAudioSource (vocal);
    auto& edit = controller.addAudioModification (vocal);
    FakePlaybackRegion region { edit, 0.0, 0.0, 0.6 };
    ara::PlaybackRenderer renderer { controller };
    renderer.addPlaybackRegion (region);
    renderer.prepareToPlay (kRate, 512, 2, juce::AudioProcessor::singlePrecision, false);
    dispatchPendingMessages();

    EXPECT_FALSE (ara::waitForPlaybackRegions (renderer, 50.0)); // suspended: nothing is read
    EXPECT_EQ (vocal.readersMade.load(), 0);
    edit.session.offlineExportTooEarly = false;

    controller.setReadingSuspended (false);
    EXPECT_TRUE (ara::waitForPlaybackRegions (renderer, 30000.0));
    EXPECT_EQ (vocal.readersMade.load(), 1);
    EXPECT_EQ (edit.session.playback.currentRate.load(), kRate);
    ASSERT_NE (edit.session.imported, nullptr);
    EXPECT_EQ (edit.session.imported->asset.id, "vocal");
    ASSERT_NE (edit.session.pitchAnalysis, nullptr);
    EXPECT_EQ (edit.session.pitchAnalysis->notes.size(), 1u);
    EXPECT_TRUE (edit.session.getStatusText().startsWith ("Vocal  ")) << edit.session.getStatusText();
}
} // namespace
} // namespace kelmora::test
