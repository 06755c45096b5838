#include "manual/render/StretchAlong.h"

#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

namespace kelmora::bench::stretch_along_bench
{
namespace
{
constexpr double kRate = 48000.0;
constexpr double kTakeSeconds = 180.0;

/**
    A 3-minute stereo take at 48 kHz warped to a tempo 0.8 times the recorded one (the result
    lasts 225 s). The counter "x_realtime" is how many seconds of take one second of one core
    warps, counted on the recorded 180 s.
*/
void stretchAlongATake (benchmark::State& state)
{
    static const auto take = []
    {
        const auto clip = kelmora::test::SyntheticVoice::render (kelmora::test::SyntheticVoice::tenor (kRate));
        const auto length = (int) (kTakeSeconds * kRate);
        juce::AudioBuffer<float> buffer (2, length);
        for (int i = 0; i < length; ++i)
        {
            const auto v = clip.samples[(size_t) i % clip.samples.size()];
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, 0.7f * v);
        }
        return buffer;
    }();

    const kelmora::manual::TimeMap map { { 0.0, 0.0 }, { kTakeSeconds / 0.8, kTakeSeconds } };
    for (auto _ : state)
    {
        auto warped = kelmora::manual::stretchAlong (take, kRate, map, nullptr);
        benchmark::DoNotOptimize (warped->getReadPointer (0));
    }
    state.counters["x_realtime"] = benchmark::Counter (kTakeSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (stretchAlongATake)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
} // namespace kelmora::bench::stretch_along_bench
