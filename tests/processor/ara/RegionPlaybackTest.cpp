/*
 * Checks that host playback regions play the right samples of their sessions at the right host
 * position. HostDocument builds sources, modifications, regions and a prepared renderer, publishes
 * a noise snapshot to the sessions, and computes the expected mix by itself for comparison. The
 * first tests call playRegions directly, with varying blocks, a stopped transport, a released
 * renderer and differing live parameters. The later ones bind a whole processor to the document
 * and run its callback, also while another thread holds the controller's session lock. Regions are
 * added and the renderer is prepared before playback starts.
 */
#include "processor/ara/RegionPlayback.h"

#include "FakeHostDocument.h"
#include "processor/ara/AudioModification.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kelmora::manual
{
/** The player's own refinement, which serves regions the renderer keeps none for. */
struct ManualPlaybackProbe
{
    // Returns the pointer stored at this moment, which can be null, so callers check it before
    // they read the parameters.
    static const ManualPlayback::Refinement* ownRefinement (const ManualPlayback& p) { return p.liveRefinement.load(); }
};
} // namespace kelmora::manual

namespace kelmora::test::region_playback_test
{
namespace
{
constexpr double kRate = 48000.0;

/** Two host sources, three modifications and a region of each: the document of these tests.
    Each session plays a snapshot of noise of its own. */
struct HostDocument
{
    // Ten samples are enough because the sessions play published snapshots and not the sources'
    // own audio. The order of the members matters: the modifications need the controller and the
    // sources, the regions need the modifications, and destruction runs the other way round.
    FakeAudioSource vocal { "vocal", "Vocal", kRate, steppedNoise (1, 10, 1) };
    FakeAudioSource double_ { "double", "Double", kRate, steppedNoise (2, 10, 2) };
    ara::DocumentController controller;
    // The first two modifications share a source but have separate sessions, so playing the wrong
    // session of that source would show as wrong samples.
    ara::AudioModification& lead = controller.addAudioModification (vocal);
    ara::AudioModification& harmony = controller.addAudioModification (vocal);
    ara::AudioModification& doubled = controller.addAudioModification (double_);
    std::vector<juce::AudioBuffer<float>> takes;

    // Start, offset inside the take and length, seconds; the last two overlap.
    FakePlaybackRegion first { lead, 0.10, 0.25, 0.40 };
    // In samples, the first region covers 4800 to 24000 and reads its take from 12000. This one
    // covers 33600 to 48000 and the third 43200 to 60000, so both sound from 43200 up to 48000.
    FakePlaybackRegion second { harmony, 0.70, 0.00, 0.30 };
    FakePlaybackRegion third { doubled, 0.90, 1.00, 0.35 };
    std::vector<FakePlaybackRegion*> regions { &first, &second, &third };

    ara::PlaybackRenderer renderer { controller };

    explicit HostDocument (int renderBlock = 256)
    {
        std::uint32_t seed = 10;
        for (auto* region : regions)
        {
            auto& session = region->getAudioModification().session;
            // The seed goes up by one per region, so a mix-up of takes changes the samples. Three
            // seconds cover the furthest point read, the third region's 1.00 + 0.35 = 1.35
            // seconds.
            takes.push_back (steppedNoise (2, (int) (3.0 * kRate), seed++));
            session.playback.publish (snapshotOf (takes.back(), kRate));
            // The region is added inside an edit, which holds the controller's session lock for
            // writing.
            controller.beginEditing();
            renderer.addPlaybackRegion (*region);
            controller.endEditing();
        }
        renderer.prepareToPlay (kRate, renderBlock, 2, juce::AudioProcessor::singlePrecision, false);
    }

    /** What the regions play at host sample t on channel c, summed in region order. */
    float expected (int channel, std::int64_t t) const
    {
        // Start and end are rounded separately and the end is exclusive. At t = 45000 the second
        // region gives take sample 45000 - 33600 = 11400, and the third gives 48000 + 45000 -
        // 43200 = 49800. Outside the regions the sum stays 0.
        float sum = 0.0f;
        for (size_t r = 0; r < regions.size(); ++r)
        {
            const auto* region = regions[r];
            const auto start = std::llround (region->getStartInPlaybackTime() * kRate);
            const auto end = std::llround ((region->getStartInPlaybackTime() + region->getDurationInPlaybackTime()) * kRate);
            if (t >= start && t < end)
                sum += takes[r].getSample (channel, (int) (std::llround (region->getStartInAudioModificationTime() * kRate) + t - start));
        }
        return sum;
    }
};

TEST (HostRegionPlayback, EveryRegionPlaysItsSessionSampleExactlyAtItsHostPosition)
{
    // The render buffer holds 256 samples, so a block of 700 needs at least three chunks, and
    // region edges can fall anywhere within one.
    HostDocument document (256);
    std::mt19937 random (77);
    std::uniform_int_distribution<int> blockSize (1, 700); // longer blocks go in render-buffer chunks
    std::printf ("seed 77\n");

    // No block parameters are set here, so live playback has to give the same samples as the
    // recorded one.
    for (const bool live : { false, true })
    {
        SCOPED_TRACE (live ? "live" : "as recorded");
        int mismatches = 0;
        std::int64_t position = 0;
        // Running to 1.4 seconds passes the end of the last region at 1.25, so the silence after
        // it is checked along with the gaps before the first region and between 0.50 and 0.70.
        while (position < (std::int64_t) (1.4 * kRate))
        {
            const int n = blockSize (random);
            auto block = steppedNoise (2, n, (std::uint32_t) position); // the input is replaced
            ara::RegionBlock regionBlock;
            regionBlock.channels = block.getArrayOfWritePointers();
            regionBlock.numChannels = 2;
            regionBlock.numSamples = n;
            regionBlock.runningWithPosition = true;
            regionBlock.hostPosition = position;
            regionBlock.live = live;
            EXPECT_NO_ALLOCATION (ara::playRegions (document.renderer, regionBlock));

            // Counting differences gives one result per pass instead of a failure per sample. The
            // comparison is exact, so a rounding difference counts as well.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    mismatches += block.getSample (c, i) != document.expected (c, position + i);
            position += n;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

TEST (HostRegionPlayback, AStoppedTransportOrAnUnpreparedRendererSilencesTheBlock)
{
    HostDocument document;
    auto block = steppedNoise (2, 512, 3);
    ara::RegionBlock regionBlock;
    regionBlock.channels = block.getArrayOfWritePointers();
    regionBlock.numChannels = 2;
    regionBlock.numSamples = 512;
    // Sample 9600 lies inside the first region, so the silence below comes from the stopped
    // transport or the released renderer and not from a gap between regions.
    regionBlock.hostPosition = (std::int64_t) (0.2 * kRate);

    regionBlock.runningWithPosition = false;
    ara::playRegions (document.renderer, regionBlock);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);

    // The block is silent after the first call, so it gets fresh noise for the second check. Its
    // channel pointers are fetched again because the assignment may have moved the storage.
    block = steppedNoise (2, 512, 4);
    regionBlock.channels = block.getArrayOfWritePointers();
    regionBlock.runningWithPosition = true;
    document.renderer.releaseResources();
    ara::playRegions (document.renderer, regionBlock);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
}

TEST (HostRegionPlayback, RefinedRegionsTakeTheBlockParametersOthersTheirSessionsOwn)
{
    // Returning null for each region forces playback to fall back on the player's own refinement,
    // which takes its parameters from the session.
    struct WithoutRefinements final : ara::PlaybackRenderer
    {
        using ara::PlaybackRenderer::PlaybackRenderer;
        manual::ManualPlayback::Refinement* findRefinement (const ara::PlaybackRegion&) const noexcept override
        {
            return nullptr;
        }
    };

    HostDocument document;
    dsp::CorrectionParams blockParams;
    // The two keys differ, 7 for the block and 3 for the session, so the key found in a refinement
    // tells which parameters reached it.
    blockParams.key = 7;
    blockParams.correctionAmount = 100.0f;
    auto& ownParams = document.lead.session.liveParams;
    ownParams.key = 3;
    ownParams.correctionAmount = 100.0f;
    document.lead.session.liveParamsActive = true;

    auto block = steppedNoise (2, 256, 5);
    ara::RegionBlock regionBlock;
    regionBlock.channels = block.getArrayOfWritePointers();
    regionBlock.numChannels = 2;
    regionBlock.numSamples = 256;
    regionBlock.runningWithPosition = true;
    // Sample 9600 falls within the first region alone, so the session of lead is the one that
    // plays.
    regionBlock.hostPosition = (std::int64_t) (0.2 * kRate);
    regionBlock.live = true;
    regionBlock.blockParams = &blockParams;

    ara::playRegions (document.renderer, regionBlock);
    EXPECT_EQ (document.renderer.findRefinement (document.first)->params.key, 7);

    // The second renderer plays the same region from the same block description, so the missing
    // refinement is what makes the key change from 7 to 3.
    WithoutRefinements plain (document.controller);
    plain.addPlaybackRegion (document.first);
    plain.prepareToPlay (kRate, 256, 2, juce::AudioProcessor::singlePrecision, false);
    ara::playRegions (plain, regionBlock);
    const auto* own = manual::ManualPlaybackProbe::ownRefinement (document.lead.session.playback);
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (own->params.key, 3);
}

/** A bound processor in a realtime host, bypassed so that its output is its
    (region-replaced) input delayed by the latency. */
struct BoundProcessor
{
    // The document comes before the processor so that it is destroyed after it: the processor is
    // bound to the controller and renderer inside.
    HostDocument document { 512 };
    KelmoraAudioProcessor processor;

    BoundProcessor()
    {
        processor.bindToDocument (document.controller, &document.renderer, nullptr);
        setParameter (processor, "bypass", 1.0f);
    }
};

TEST (HostRegionPlayback, AHeldWriteLockMakesTheCallbackSkipTheRegionsWithoutWaiting)
{
    BoundProcessor bound;
    auto& processor = bound.processor;
    FakePlayHead head (kRate);
    processor.setPlayHead (&head);
    processor.setNonRealtime (false);
    processor.prepareToPlay (kRate, 512);
    // The latency is read after prepareToPlay and is used below to line the output up with the
    // input.
    const int latency = processor.getLatencySamples();

    const auto& lock = bound.document.controller.sessionLock;

    // The host's edit holds the lock until the test ends it, or for a minute at most:
    // a callback that waited for the lock would get on only then.
    juce::WaitableEvent editing, release;
    // A plain bool is enough: the editor thread writes it, and this thread reads it after the
    // join.
    bool gaveUp = false;
    std::thread editor ([&]
                        {
                            bound.document.controller.beginEditing();
                            editing.signal();
                            gaveUp = ! release.wait (60000);
                            bound.document.controller.endEditing();
                        });
    if (! editing.wait (60000))
    {
        // The editor must be released and joined before FAIL leaves the function, because
        // destroying a thread that is still joinable ends the program.
        release.signal();
        editor.join();
        FAIL() << "the host's edit never took the lock";
    }

    // Every block tries the lock exactly once: a block that kept trying while it was
    // held (for however short a time) tried it more often.
    const int blocks = 16;
    std::vector<int> triesPerBlock;
    juce::AudioBuffer<float> input = steppedNoise (2, 512 * blocks, 8), output (2, 512 * blocks);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // The join finishes before block 8 is processed, so blocks 0 to 7 meet a held lock and
        // blocks 8 to 15 a free one, with no race at the border.
        if (b == blocks / 2)
        {
            release.signal(); // the host ends its edit: the regions play again
            editor.join();
            EXPECT_FALSE (gaveUp) << "a block waited for the host's edit to end";
        }
        juce::AudioBuffer<float> block (2, 512);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, b * 512, 512);
        head.beginBlock();
        const int triesBefore = lock.getReadTries();
        EXPECT_NO_ALLOCATION (processor.processBlock (block, midi));
        triesPerBlock.push_back (lock.getReadTries() - triesBefore);
        head.endBlock (512);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, b * 512, block, c, 0, 512);
    }
    EXPECT_EQ (triesPerBlock, std::vector<int> (blocks, 1)) << "tries of the lock in each block; the first half held";
    // The play head is declared after the processor and is destroyed first, so the processor must
    // let go of it here.
    processor.setPlayHead (nullptr);

    // While the lock was held the block kept its input; afterwards it carries the regions.
    double heldError = 0.0, releasedError = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < 512 * blocks; ++i)
        {
            // Output sample i carries input sample i - latency, and the halves meet at source
            // sample 4096. No region starts before 4800, so regions played in the held half would
            // have given silence instead of the input. The second half holds silence first and
            // then the start of the first region.
            const int source = i - latency;
            if (source < 512 * blocks / 2)
                heldError = std::max (heldError, (double) std::abs (output.getSample (c, i) - input.getSample (c, source)));
            else
                releasedError = std::max (releasedError, (double) std::abs (output.getSample (c, i) - bound.document.expected (c, source)));
        }
    EXPECT_LT (heldError, 1.0e-6);
    EXPECT_LT (releasedError, 1.0e-6);
}

TEST (HostRegionPlayback, BindingPutsTheOwnSessionInHostRegionModeAndTurnsLiveModeOff)
{
    BoundProcessor bound;
    auto& processor = bound.processor;
    auto& session = processor.manualSession;
    EXPECT_TRUE (processor.isBoundToARA());
    EXPECT_TRUE (session.hostRegionMode);
    EXPECT_TRUE (session.takeExpected.load());
    EXPECT_EQ (session.getStatusText(), "Select a region in your DAW to edit its notes");

    // Live mode is requested after the binding and before preparing, and it must still stay off,
    // with the latency equal to the shifter's own.
    setParameter (processor, "liveMode", 1.0f);
    processor.prepareToPlay (kRate, 512);
    EXPECT_FALSE (ProcessorProbe::liveActive (processor));
    EXPECT_EQ (processor.getLatencySamples(), ProcessorProbe::shifter (processor).latency);
    EXPECT_TRUE (ProcessorProbe::detector (processor).medianOfThree);

    // The renderer is prepared with the processor and hands the rate to the regions' sessions.
    EXPECT_EQ (bound.document.renderer.getSampleRate(), kRate);
    EXPECT_EQ (bound.document.renderer.getRenderBuffer().getNumSamples(), 512);
    EXPECT_EQ (bound.document.lead.session.processingRate.load(), kRate);
    // Releasing the processor must also release the bound renderer, which shows as an empty render
    // buffer.
    processor.releaseResources();
    EXPECT_EQ (bound.document.renderer.getRenderBuffer().getNumSamples(), 0);
}
} // namespace
} // namespace kelmora::test
