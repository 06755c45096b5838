#include "manual/render/ManualPlayback.h"
#include "support/AllocationGuard.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>

using kelmora::dsp::CorrectionParams;
using kelmora::manual::ManualPlayback;
using kelmora::manual::PlaybackRegion;
using kelmora::manual::RenderSnapshot;
using kelmora::test::SyntheticVoice;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kFadeLength = 240; // 5 ms
// Shifter latency at 48 kHz is 2 * ceil(48000 / 65) = 1478 samples; after a reset
// the refinement feeds 2 * 1478 samples ahead, a quarter of them per block from
// the second block on, so the first 512 + 474 samples play unrefined.
constexpr int kUnrefinedAfterReset = 512 + 474;

double midiToHz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

/** A stereo sine snapshot (right channel at half level), optionally with tuning
    frames claiming pitch `pitchMidi` and asking for `targetNote` throughout. */
std::shared_ptr<const RenderSnapshot> makeSineSnapshot (double pitchMidi, double seconds, bool withFrames,
                                                        float targetNote = -1.0f)
{
    const auto clip = SyntheticVoice::sine (midiToHz (pitchMidi), seconds, kRate, 0.5f);
    auto base = std::make_shared<juce::AudioBuffer<float>> (2, static_cast<int> (clip.samples.size()));
    for (int i = 0; i < base->getNumSamples(); ++i)
    {
        base->setSample (0, i, clip.samples[static_cast<size_t> (i)]);
        base->setSample (1, i, 0.5f * clip.samples[static_cast<size_t> (i)]);
    }

    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = base;
    snapshot->sampleRate = kRate;
    if (withFrames)
        for (double t = 0.0; t < seconds; t += 0.005)
            snapshot->frames.push_back ({ t, t + 0.005, static_cast<float> (pitchMidi), targetNote, 0.95f });
    return snapshot;
}

CorrectionParams hardTuning()
{
    CorrectionParams params;
    params.retuneMs = 0.0f;
    params.humanize = 0.0f;
    params.mode = 2;
    return params;
}

/** Renders consecutive blocks of one region and keeps everything heard. */
struct Player
{
    ManualPlayback playback;
    PlaybackRegion whole;
    std::int64_t position = 0;
    std::vector<float> left, right;

    explicit Player (std::shared_ptr<const RenderSnapshot> snapshot)
    {
        whole.duration = 100.0;
        playback.prepare (kRate);
        playback.publish (std::move (snapshot));
    }

    void play (int blocks, const CorrectionParams* params, bool live = true)
    {
        std::vector<float> l (kBlock), r (kBlock);
        float* out[] = { l.data(), r.data() };
        for (int b = 0; b < blocks; ++b)
        {
            ASSERT_TRUE (playback.render (out, 2, kBlock, position, kRate, whole, live, params, nullptr));
            left.insert (left.end(), l.begin(), l.end());
            right.insert (right.end(), r.begin(), r.end());
            position += kBlock;
        }
    }
};

/** Mean frequency from interpolated rising zero crossings. */
double measureFrequency (const std::vector<float>& x, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int periods = -1;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const auto crossing = static_cast<double> (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = crossing;
            last = crossing;
            ++periods;
        }
    return periods > 0 ? periods * kRate / (last - first) : 0.0;
}
} // namespace

TEST (ManualPlaybackRefinement, PullsTheRenderedPitchToTheFramesTarget)
{
    // The rendered audio sings 30 cents above A3; its frames ask for A#3, which
    // only the forced target reaches (the nearest note of the scale is A3).
    const double sungMidi = 57.3;
    Player player (makeSineSnapshot (sungMidi, 1.0, true, 58.0f));
    const auto params = hardTuning();
    player.play (80, &params); // 0.85 s

    const auto settled = static_cast<size_t> (0.3 * kRate);
    const auto end = player.left.size();
    EXPECT_NEAR (measureFrequency (player.left, settled, end), midiToHz (58.0), 0.5);
    EXPECT_NEAR (measureFrequency (player.right, settled, end), midiToHz (58.0), 0.5);
    EXPECT_NEAR (measureFrequency (player.left, 0, kUnrefinedAfterReset), midiToHz (sungMidi), 0.5);
}

// The refinement reaches as high as the live path's detector: notes a little
// above 1 kHz, sung a third of a semitone sharp, land on their note.
TEST (ManualPlaybackRefinement, TunesNotesAboveOneKilohertzUnderHardTuning)
{
    for (const double sungHz : { 1065.0, 1195.0, 1342.0 })
    {
        const double sungMidi = 69.0 + 12.0 * std::log2 (sungHz / 440.0);
        const double target = std::round (sungMidi);
        Player player (makeSineSnapshot (sungMidi, 1.0, true, static_cast<float> (target)));
        const auto params = hardTuning();
        player.play (80, &params);

        const auto settled = static_cast<size_t> (0.3 * kRate);
        const double heard = measureFrequency (player.left, settled, player.left.size());
        EXPECT_NEAR (1200.0 * std::log2 (heard / midiToHz (target)), 0.0, 3.0) << sungHz << " Hz";
    }
}

TEST (ManualPlaybackRefinement, WithoutFramesPassesTheAudioThroughInLine)
{
    // No tuning frames: the engine gets unvoiced frames at zero amount, so the
    // refined signal is the rendered one; a misaligned shifter output would
    // show as a phase error against the plain playback.
    const auto snapshot = makeSineSnapshot (57.3, 0.5, false);
    Player refined (snapshot);
    Player plain (snapshot);
    const auto params = hardTuning();
    refined.play (40, &params);
    plain.play (40, nullptr);

    for (size_t i = 0; i < refined.left.size(); ++i)
    {
        ASSERT_NEAR (refined.left[i], plain.left[i], 1.0e-4f) << "sample " << i;
        ASSERT_NEAR (refined.right[i], plain.right[i], 1.0e-4f) << "sample " << i;
    }
}

TEST (ManualPlaybackRefinement, CatchesUpUnrefinedAfterAResetThenFadesIn)
{
    const auto snapshot = makeSineSnapshot (57.3, 1.0, true, 57.0f);
    Player refined (snapshot);
    Player plain (snapshot);
    const auto params = hardTuning();
    refined.play (20, &params);
    plain.play (20, nullptr);

    for (int i = 0; i < kUnrefinedAfterReset; ++i)
        ASSERT_EQ (refined.left[static_cast<size_t> (i)], plain.left[static_cast<size_t> (i)]) << "sample " << i;

    // The refined share grows over 5 ms: the deviation from the plain take
    // stays small right after the catch-up and is large once the ramp is done.
    auto deviation = [&] (int from, int count)
    {
        double sum = 0.0;
        for (int i = from; i < from + count; ++i)
            sum += std::abs (refined.left[static_cast<size_t> (i)] - plain.left[static_cast<size_t> (i)]);
        return sum / count;
    };
    const auto atRampStart = deviation (kUnrefinedAfterReset, 24);
    const auto later = deviation (kUnrefinedAfterReset + 4 * kFadeLength, 24 * 20);
    EXPECT_LT (atRampStart, 0.25 * later);

    // A jump of the playhead starts over: the next block plays unrefined again.
    refined.position += 48000;
    plain.position += 48000;
    const auto before = refined.left.size();
    refined.play (1, &params);
    plain.play (1, nullptr);
    for (size_t i = before; i < refined.left.size(); ++i)
        ASSERT_EQ (refined.left[i], plain.left[i]) << "sample " << i;
}

TEST (ManualPlaybackRefinement, TurningParametersOffRampsOutOverFiveMilliseconds)
{
    for (const bool zeroAmount : { false, true })
    {
        const auto snapshot = makeSineSnapshot (57.3, 1.0, true, 57.0f);
        Player refined (snapshot);
        Player plain (snapshot);
        auto params = hardTuning();
        refined.play (30, &params);
        plain.play (30, nullptr);

        auto off = params;
        off.correctionAmount = 0.0f;
        const auto* offParams = zeroAmount ? &off : nullptr;
        const auto rampStart = refined.left.size();
        refined.play (3, offParams);
        plain.play (3, nullptr);

        // Not cut: the first samples still carry the refined signal ...
        double early = 0.0;
        for (size_t i = rampStart; i < rampStart + 40; ++i)
            early += std::abs (refined.left[i] - plain.left[i]);
        EXPECT_GT (early / 40.0, 0.01) << "zero amount: " << zeroAmount;

        // ... and from the end of the ramp on, the take plays exactly as rendered.
        for (size_t i = rampStart + kFadeLength; i < refined.left.size(); ++i)
            ASSERT_EQ (refined.left[i], plain.left[i]) << "sample " << i << ", zero amount: " << zeroAmount;
    }
}

TEST (ManualPlaybackRefinement, AsRecordedPlaybackNeverRefines)
{
    const auto snapshot = makeSineSnapshot (57.3, 0.5, true, 57.0f);
    Player asRecorded (snapshot);
    const auto params = hardTuning();
    asRecorded.play (20, &params, false);
    for (size_t i = 0; i < asRecorded.left.size(); ++i)
        ASSERT_EQ (asRecorded.left[i], snapshot->base->getSample (0, static_cast<int> (i))) << "sample " << i;
}

TEST (ManualPlaybackRefinement, RefinedRenderDoesNotAllocate)
{
    Player player (makeSineSnapshot (57.3, 1.0, true, 57.0f));
    const auto params = hardTuning();
    std::vector<float> l (kBlock), r (kBlock);
    float* out[] = { l.data(), r.data() };

    kelmora::test::AllocationGuard guard;
    for (int b = 0; b < 40; ++b)
        player.playback.render (out, 2, kBlock, b * kBlock, kRate, player.whole, true, b % 10 < 7 ? &params : nullptr,
                                nullptr);
    EXPECT_EQ (guard.count(), 0u);
}
