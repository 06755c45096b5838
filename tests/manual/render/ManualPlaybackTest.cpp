#include "manual/render/ManualPlayback.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace kelmora::manual
{
/** Holds reader slots from the test the way concurrent renders do. */
struct ManualPlaybackProbe
{
    using Slot = ManualPlayback::Slot;

    static ManualPlayback::Slot* holdCurrent (ManualPlayback& playback)
    {
        auto* slot = playback.claimSlot();
        if (slot != nullptr)
            ManualPlayback::loadInto (*slot, playback.current);
        return slot;
    }

    static void release (ManualPlayback::Slot* slot) { slot->store (nullptr); }
};
} // namespace kelmora::manual

namespace kelmora::test::manual_playback_test
{
using kelmora::manual::ManualPlayback;
using kelmora::manual::ManualPlaybackProbe;
using kelmora::manual::PlaybackRegion;
using kelmora::manual::RenderSnapshot;
using kelmora::manual::RenderTile;

namespace
{
constexpr double kRate = 48000.0;
constexpr float kUntouched = -777.0f;
constexpr int kFadeLength = 240; // 5 ms at 48 kHz

// Base sample i of channel c holds c + i / 65536, tile samples are negative:
// every sample tells which take position and source it came from.
float baseValue (int channel, std::int64_t index) { return static_cast<float> (channel) + static_cast<float> (index) / 65536.0f; }

std::shared_ptr<const RenderSnapshot> makeRampSnapshot (int length, std::int64_t tileStart, int tileLength,
                                                        double rate = kRate)
{
    auto base = std::make_shared<juce::AudioBuffer<float>> (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            base->setSample (c, i, baseValue (c, i));

    auto tile = std::make_shared<RenderTile>();
    tile->start = tileStart;
    tile->audio.setSize (2, tileLength);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tileLength; ++i)
            tile->audio.setSample (c, i, -baseValue (c, tileStart + i));

    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = base;
    snapshot->tiles.push_back (tile);
    snapshot->sampleRate = rate;
    return snapshot;
}

std::shared_ptr<const RenderSnapshot> makeConstantSnapshot (float value, int length = 48000, double rate = kRate)
{
    auto base = std::make_shared<juce::AudioBuffer<float>> (1, length);
    juce::FloatVectorOperations::fill (base->getWritePointer (0), value, length);
    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = base;
    snapshot->sampleRate = rate;
    return snapshot;
}

/** An output block of a few channels, pre-filled with a sentinel. */
struct Block
{
    explicit Block (int samples, int channels = 2)
        : data (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (samples), kUntouched))
    {
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    float* const* out() { return pointers.data(); }
    int channels() const { return static_cast<int> (data.size()); }
    int samples() const { return static_cast<int> (data[0].size()); }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

PlaybackRegion region (double start, double offset, double duration)
{
    PlaybackRegion r;
    r.start = start;
    r.offset = offset;
    r.duration = duration;
    return r;
}

bool renderInto (ManualPlayback& playback, Block& block, std::int64_t hostPosition, const PlaybackRegion& where,
                 bool live = true, double rate = kRate)
{
    return playback.render (block.out(), block.channels(), block.samples(), hostPosition, rate, where, live, nullptr,
                            nullptr);
}

struct RegionCase
{
    const char* name;
    double start, offset, duration; // seconds
    std::int64_t hostPosition;
    bool live;
    // expected, worked out by hand at 48 kHz
    int firstWritten;            // block index of the first written sample
    int count;                   // samples written
    std::int64_t firstTakeSample; // take sample heard at firstWritten
};

class PlaybackRegionTest : public testing::TestWithParam<RegionCase>
{
};
} // namespace

TEST_P (PlaybackRegionTest, PlaysTheCoveredSamplesExactlyAndLeavesTheRest)
{
    const auto& param = GetParam();
    ManualPlayback playback;
    // Base of 2 s; one tile over take samples [24100, 24300).
    playback.publish (makeRampSnapshot (96000, 24100, 200));

    Block block (512);
    const auto wrote = renderInto (playback, block, param.hostPosition,
                                   region (param.start, param.offset, param.duration), param.live);
    EXPECT_EQ (wrote, param.count > 0);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.samples(); ++i)
        {
            float expected = kUntouched;
            if (i >= param.firstWritten && i < param.firstWritten + param.count)
            {
                const auto take = param.firstTakeSample + (i - param.firstWritten);
                const bool inTile = param.live && take >= 24100 && take < 24300;
                expected = inTile ? -baseValue (c, take) : baseValue (c, take);
            }
            ASSERT_EQ (block.data[c][i], expected) << param.name << " channel " << c << " sample " << i;
        }
}

INSTANTIATE_TEST_SUITE_P (
    HostTimeline, PlaybackRegionTest,
    testing::Values (
        // region [480, 1440) on the host, take from 24000; block [400, 912)
        RegionCase { "starts inside block", 0.01, 0.5, 0.02, 400, true, 80, 432, 24000 },
        RegionCase { "starts inside block as recorded", 0.01, 0.5, 0.02, 400, false, 80, 432, 24000 },
        // same region; block [1200, 1712): region ends at 1440
        RegionCase { "ends inside block", 0.01, 0.5, 0.02, 1200, true, 0, 240, 24720 },
        // block [1440, 1952) starts exactly at the region end
        RegionCase { "block after region", 0.01, 0.5, 0.02, 1440, true, 0, 0, 0 },
        // block [-32, 480) ends exactly at the region start
        RegionCase { "block before region", 0.01, 0.5, 0.02, -32, true, 0, 0, 0 },
        // 100.5 samples rounds away from zero to 101: region [101, 613) from take 24051
        RegionCase { "half sample start rounds up", 100.5 / 48000.0, 24051.0 / 48000.0, 512.0 / 48000.0, 0, true, 101,
                     411, 24051 },
        // a region that started long ago: the take position continues from the offset
        RegionCase { "continues past start", 0.0, 0.0, 10.0, 24000, true, 0, 512, 24000 }),
    [] (const auto& info)
    {
        std::string name = info.param.name;
        std::replace (name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST (ManualPlayback, WritesNothingWithoutAPlayableSnapshot)
{
    const auto whole = region (0.0, 0.0, 1.0);
    ManualPlayback playback;
    Block block (64);

    EXPECT_FALSE (renderInto (playback, block, 0, whole)) << "nothing published";

    playback.publish (makeConstantSnapshot (0.5f, 4800, 44100.0));
    EXPECT_FALSE (renderInto (playback, block, 0, whole)) << "snapshot at another rate";
    EXPECT_EQ (playback.currentRate.load(), 44100.0);

    playback.publish (makeConstantSnapshot (0.5f));
    EXPECT_TRUE (renderInto (playback, block, 0, whole));
    EXPECT_EQ (block.data[0][10], 0.5f);

    playback.publish (nullptr);
    Block after (64);
    EXPECT_FALSE (renderInto (playback, after, 0, whole)) << "playback stopped";
    EXPECT_EQ (playback.currentRate.load(), 0.0);
    for (const auto& channel : after.data)
        for (auto v : channel)
            ASSERT_EQ (v, kUntouched);
}

TEST (ManualPlayback, AllReaderSlotsBusyReturnsFalseWithoutWriting)
{
    ManualPlayback playback;
    playback.publish (makeConstantSnapshot (0.5f));

    std::vector<ManualPlaybackProbe::Slot*> held;
    for (int i = 0; i < ManualPlayback::numReaderSlots; ++i)
        held.push_back (ManualPlaybackProbe::holdCurrent (playback));
    ASSERT_EQ (ManualPlaybackProbe::holdCurrent (playback), nullptr);

    Block block (64);
    EXPECT_FALSE (renderInto (playback, block, 0, region (0.0, 0.0, 1.0))) << "17th concurrent render";
    for (auto v : block.data[0])
        ASSERT_EQ (v, kUntouched);

    ManualPlaybackProbe::release (held.back());
    EXPECT_TRUE (renderInto (playback, block, 0, region (0.0, 0.0, 1.0)));

    for (auto* slot : held)
        ManualPlaybackProbe::release (slot);
}

TEST (ManualPlayback, ReplacedSnapshotsLiveUntilNoSlotHoldsThem)
{
    ManualPlayback playback;
    auto first = makeConstantSnapshot (0.1f);
    const std::weak_ptr<const RenderSnapshot> firstWatch = first;
    playback.publish (std::move (first));

    // A render in progress holds the first snapshot while two newer ones arrive.
    auto* slot = ManualPlaybackProbe::holdCurrent (playback);
    playback.publish (makeConstantSnapshot (0.2f));
    playback.publish (makeConstantSnapshot (0.3f));
    playback.collectGarbage();
    EXPECT_FALSE (firstWatch.expired());

    ManualPlaybackProbe::release (slot);
    playback.collectGarbage();
    EXPECT_TRUE (firstWatch.expired());
}

//==============================================================================
namespace
{
/** Plays constant snapshots in consecutive blocks; lets a test publish in between. */
struct FadeRig
{
    ManualPlayback playback;
    std::int64_t position = 0;
    const PlaybackRegion whole = region (0.0, 0.0, 1.0);

    Block next (int samples, int channels = 3, bool live = true)
    {
        Block block (samples, channels);
        EXPECT_TRUE (playback.render (block.out(), channels, samples, position, kRate, whole, live, nullptr, nullptr));
        position += samples;
        return block;
    }
};

constexpr float kOld = 0.25f;
constexpr float kNew = 1.0f;

void expectAll (const Block& block, float value, int channel = 0)
{
    for (int i = 0; i < block.samples(); ++i)
        ASSERT_FLOAT_EQ (block.data[channel][i], value) << "sample " << i;
}
} // namespace

TEST (ManualPlaybackCrossFade, PublishingWhilePlayingFadesLinearlyOverFiveMilliseconds)
{
    FadeRig rig;
    rig.playback.publish (makeConstantSnapshot (kOld));
    expectAll (rig.next (512), kOld);

    rig.playback.publish (makeConstantSnapshot (kNew));

    // Blocks of 100 samples: the fade spans three of them.
    std::vector<float> heard;
    for (int b = 0; b < 4; ++b)
    {
        const auto block = rig.next (100);
        for (int i = 0; i < 100; ++i)
        {
            heard.push_back (block.data[0][i]);
            ASSERT_EQ (block.data[1][i], block.data[0][i]) << "second channel fades alike";
            ASSERT_EQ (block.data[2][i], kNew) << "channels past two carry the new snapshot only";
        }
    }

    for (int j = 0; j < static_cast<int> (heard.size()); ++j)
    {
        const auto weight = std::min (1.0f, static_cast<float> (j) / kFadeLength);
        ASSERT_NEAR (heard[j], kOld + (kNew - kOld) * weight, 1.0e-6f) << "sample " << j << " of the fade";
    }
}

TEST (ManualPlaybackCrossFade, SwitchesAtOnceWhenNotPlayingLive)
{
    {
        FadeRig rig; // first publication: nothing to fade from
        rig.playback.publish (makeConstantSnapshot (kNew));
        expectAll (rig.next (64), kNew);
    }
    {
        FadeRig rig; // only "as recorded" renders: they never arm a fade
        rig.playback.publish (makeConstantSnapshot (kOld));
        rig.next (64, 2, false);
        rig.playback.publish (makeConstantSnapshot (kNew));
        expectAll (rig.next (64), kNew);
    }
    {
        FadeRig rig; // transport stopped for longer than the live window
        rig.playback.publish (makeConstantSnapshot (kOld));
        rig.next (64);
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        rig.playback.publish (makeConstantSnapshot (kNew));
        expectAll (rig.next (64), kNew);
    }
}

TEST (ManualPlaybackCrossFade, ArmedFadeIsDroppedWhenTheTimelineJumpsOrItGoesStale)
{
    {
        FadeRig rig;
        rig.playback.publish (makeConstantSnapshot (kOld));
        rig.next (64);
        rig.playback.publish (makeConstantSnapshot (kNew));
        rig.position += 1000; // playhead moved
        expectAll (rig.next (64), kNew);
    }
    {
        FadeRig rig;
        rig.playback.publish (makeConstantSnapshot (kOld));
        rig.next (64);
        rig.playback.publish (makeConstantSnapshot (kNew));
        const auto midFade = rig.next (64);
        EXPECT_LT (midFade.data[0][63], kNew);
        rig.position += 1; // a jump during a running fade cancels its rest
        expectAll (rig.next (64), kNew);
    }
    {
        FadeRig rig;
        rig.playback.publish (makeConstantSnapshot (kOld));
        rig.next (64);
        rig.playback.publish (makeConstantSnapshot (kNew));
        std::this_thread::sleep_for (std::chrono::milliseconds (120)); // armed more than 100 ms ago
        expectAll (rig.next (64), kNew);
    }
}

TEST (ManualPlaybackCrossFade, AsRecordedPlaybackIgnoresAnArmedFade)
{
    FadeRig rig;
    rig.playback.publish (makeConstantSnapshot (kOld));
    rig.next (64);
    rig.playback.publish (makeConstantSnapshot (kNew));
    expectAll (rig.next (64, 2, false), kNew);
}

TEST (ManualPlaybackCrossFade, NoSlotForThePreviousSnapshotPlaysWithoutFade)
{
    FadeRig rig;
    rig.playback.publish (makeConstantSnapshot (kOld));
    rig.next (64);
    rig.playback.publish (makeConstantSnapshot (kNew));

    std::vector<ManualPlaybackProbe::Slot*> held;
    for (int i = 0; i < ManualPlayback::numReaderSlots - 1; ++i)
        held.push_back (ManualPlaybackProbe::holdCurrent (rig.playback));

    expectAll (rig.next (64), kNew);

    for (auto* slot : held)
        ManualPlaybackProbe::release (slot);
}

//==============================================================================
TEST (ManualPlaybackStress, PublishingWhileRenderingNeverAllocatesOnTheAudioThreadOrFreesAReadSnapshot)
{
    constexpr unsigned seed = 20240611;
    std::printf ("seed %u\n", seed);

    ManualPlayback playback;
    playback.prepare (kRate);
    constexpr int numSnapshots = 64; // distinct values
    constexpr int length = 4096;

    // Every publication is a fresh snapshot that only the playback owns, so a
    // snapshot freed while the audio thread reads it would be caught (by the
    // sanitizer or as garbage samples). Snapshot k plays the constant k, so every
    // heard sample must lie within the published values (a cross-fade mixes two).
    std::vector<std::weak_ptr<const RenderSnapshot>> watches;
    auto publishFresh = [&] (int k)
    {
        auto snapshot = makeConstantSnapshot (static_cast<float> (k), length);
        watches.push_back (snapshot);
        playback.publish (std::move (snapshot));
    };
    publishFresh (1);

    std::atomic<bool> stop { false };
    std::atomic<int> blocksRendered { 0 };
    std::size_t audioThreadAllocations = 0;
    int badSamples = 0;
    int fadedSamples = 0;

    std::thread audio (
        [&]
        {
            const auto whole = region (0.0, 0.0, 1.0e6);
            std::vector<float> left (512), right (512);
            float* out[] = { left.data(), right.data() };
            std::int64_t position = 0;
            std::mt19937 random (seed);
            const kelmora::dsp::CorrectionParams liveParams;

            kelmora::test::AllocationGuard guard;
            while (! stop.load())
            {
                const auto samples = 1 + static_cast<int> (random() % 512);
                // live refinement on and off in runs, so it starts, ramps and stops
                const auto* params = (blocksRendered.load() / 64) % 2 == 0 ? &liveParams : nullptr;
                if (playback.render (out, 2, samples, position, kRate, whole, true, params, nullptr))
                    for (int i = 0; i < samples; ++i)
                    {
                        if (! (left[i] >= 1.0f && left[i] <= numSnapshots && right[i] == left[i]))
                            ++badSamples;
                        if (left[i] != std::floor (left[i]))
                            ++fadedSamples; // a mix of two snapshots
                    }
                ++blocksRendered;
                // contiguous blocks, so fades run; loop within the short take now and then
                position += samples;
                if (position + 512 > length)
                    position = 0;
            }
            audioThreadAllocations = guard.count();
        });

    // Counted rather than timed, so that a busy machine runs the same mix: publications go on
    // until the audio thread has rendered enough blocks (the minute is a hang guard only).
    std::mt19937 random (seed + 1);
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    int publications = 0;
    while ((publications < 2000 || blocksRendered.load() < 2000) && std::chrono::steady_clock::now() < giveUpAt)
    {
        publishFresh (1 + static_cast<int> (random() % numSnapshots));
        if (publications++ % 50 == 0)
            playback.prepare (kRate); // retire refinements while the audio thread runs
        playback.collectGarbage();
        std::this_thread::sleep_for (std::chrono::microseconds (random() % 300));
    }
    stop = true;
    audio.join();

    EXPECT_EQ (audioThreadAllocations, 0u);
    EXPECT_EQ (badSamples, 0);
    EXPECT_GE (blocksRendered.load(), 2000);
    EXPECT_GT (fadedSamples, 0) << "the cross-fade path never ran";
    std::printf ("%d publications, %d blocks, %d faded samples\n", publications, blocksRendered.load(), fadedSamples);

    // Stopping playback frees everything.
    playback.publish (nullptr);
    playback.collectGarbage();
    for (const auto& watch : watches)
        EXPECT_TRUE (watch.expired());
}

// The processor restarts the live refinement on the audio thread after a bad block, while the
// message thread may prepare a new one and free the one retired. The restart holds a reader
// slot as a render does, so that the refinement it touches is never freed under it (caught by
// ThreadSanitizer, which sees the free unordered after the restart's write otherwise).
TEST (ManualPlaybackStress, RestartingTheRefinementWhilePrepareRetiresItTouchesNoFreedOne)
{
    ManualPlayback playback;
    playback.prepare (kRate);

    std::atomic<bool> stop { false };
    std::atomic<int> restarts { 0 };
    std::thread audio (
        [&]
        {
            while (! stop.load())
            {
                playback.restartRefinement();
                restarts.fetch_add (1, std::memory_order_relaxed);
            }
        });

    // Counted, not timed (the minute is a hang guard only).
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    int preparations = 0;
    while ((preparations < 200 || restarts.load (std::memory_order_relaxed) < 20000)
           && std::chrono::steady_clock::now() < giveUpAt)
    {
        playback.prepare (kRate); // retires the refinement in use and frees those no slot holds
        ++preparations;
    }
    stop = true;
    audio.join();

    EXPECT_GE (preparations, 200);
    EXPECT_GE (restarts.load(), 20000);
}
} // namespace kelmora::test::manual_playback_test
