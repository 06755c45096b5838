#include "manual/render/ManualPlayback.h"
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace kelmora::bench::manual_playback_bench
{
namespace
{
using kelmora::manual::ManualPlayback;
using kelmora::manual::RenderSnapshot;
using kelmora::manual::RenderTile;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** Ten seconds of a stereo tenor phrase with a patch every half second and
    tuning frames over the whole take, like a solo-melody render. */
std::shared_ptr<const RenderSnapshot> makeTake()
{
    auto settings = kelmora::test::SyntheticVoice::tenor (kRate);
    const auto clip = kelmora::test::SyntheticVoice::render (settings);
    const int length = static_cast<int> (10.0 * kRate);

    auto base = std::make_shared<juce::AudioBuffer<float>> (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto v = clip.samples[static_cast<size_t> (i) % clip.samples.size()];
        base->setSample (0, i, v);
        base->setSample (1, i, 0.8f * v);
    }

    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = base;
    snapshot->sampleRate = kRate;
    for (int start = 0; start + 12000 <= length; start += 24000)
    {
        auto tile = std::make_shared<RenderTile>();
        tile->start = start;
        tile->audio.makeCopyOf (*base);
        tile->audio.setSize (2, 12000, true);
        snapshot->tiles.push_back (tile);
    }
    for (double t = 0.0; t < 10.0; t += 0.005)
        snapshot->frames.push_back ({ t, t + 0.005, 57.2f + 0.3f * static_cast<float> (std::sin (t)), 57.0f, 0.9f });
    return snapshot;
}

void playBlocks (benchmark::State& state, bool refine)
{
    ManualPlayback playback;
    playback.prepare (kRate);
    playback.publish (makeTake());

    kelmora::manual::PlaybackRegion region;
    region.duration = 1.0e6;
    const kelmora::dsp::CorrectionParams params;
    juce::AudioBuffer<float> block (2, kBlock);
    const std::int64_t takeLength = static_cast<std::int64_t> (10.0 * kRate) - kBlock;

    std::int64_t position = 0;
    for (auto _ : state)
    {
        playback.render (block.getArrayOfWritePointers(), 2, kBlock, position, kRate, region, true,
                         refine ? &params : nullptr, nullptr);
        benchmark::DoNotOptimize (block.getReadPointer (0)[kBlock - 1]);
        position += kBlock;
        if (position > takeLength)
            position = 0; // one reset per ten seconds, as when a loop wraps
    }

    // Time per block over the block's duration (10.7 ms): the share of real time,
    // shown as a fraction (the "s" unit the inverted rate prints stands for 1).
    state.counters["realtime_fraction"] = benchmark::Counter (
        kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ManualPlaybackPlain (benchmark::State& state) { playBlocks (state, false); }
void BM_ManualPlaybackRefined (benchmark::State& state) { playBlocks (state, true); }
} // namespace

BENCHMARK (BM_ManualPlaybackPlain);
BENCHMARK (BM_ManualPlaybackRefined);
} // namespace kelmora::bench::manual_playback_bench
