#include "stretch/TimeStretcher.h"

#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;

/**
    One second of stereo 44.1 kHz voice through the stretcher, driven as the renderers drive it:
    256-sample output calls fed exactly the input the ratio asks for. Arguments: block, interval,
    stretch in percent, transposition in semitones. Real time is 1 s per iteration, so the
    "x_realtime" counter is how many times faster than real time one core runs.
*/
void stretchOneSecond (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    const auto interval = (int) state.range (1);
    const auto stretch = (double) state.range (2) / 100.0;
    const auto semitones = (float) state.range (3);

    const auto clip = kelmora::test::SyntheticVoice::render (kelmora::test::SyntheticVoice::tenor (sampleRate));
    const std::vector<std::vector<float>> input { clip.samples, clip.samples };
    const auto outputLength = (std::int64_t) sampleRate;

    kelmora::stretch::TimeStretcher stretcher;
    stretcher.configure (2, block, interval, false);
    stretcher.setTransposeSemitones (semitones, 0.0f);

    std::vector<std::vector<float>> out (2, std::vector<float> (256));
    float* outputs[] = { out[0].data(), out[1].data() };

    for (auto _ : state)
    {
        const float* history[] = { input[0].data(), input[1].data() };
        stretcher.seek (history, stretcher.inputLatency(), 1.0 / stretch);
        std::int64_t nextInput = stretcher.inputLatency();

        for (std::int64_t done = 0; done < outputLength; done += 256)
        {
            const auto count = (int) std::min<std::int64_t> (256, outputLength - done);
            const auto wanted = std::llround ((double) (done + count) / stretch) + stretcher.inputLatency();
            const auto inputEnd = std::min<std::int64_t> ((std::int64_t) clip.samples.size(), std::max<std::int64_t> (nextInput, wanted));
            const float* inputs[] = { input[0].data() + nextInput, input[1].data() + nextInput };
            stretcher.process (inputs, (int) (inputEnd - nextInput), outputs, count);
            nextInput = inputEnd;
        }
        benchmark::DoNotOptimize (out[0].data());
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

// Take warp and time pass (60 ms blocks, 10 ms interval) at a slowed and a sped-up take.
BENCHMARK (stretchOneSecond)->Args ({ 2646, 441, 100, 0 })->Args ({ 2646, 441, 150, 0 })->Args ({ 2646, 441, 70, 0 })
    ->Unit (benchmark::kMillisecond);
// Stretched segments (120 ms blocks, 30 ms interval) with a transposition.
BENCHMARK (stretchOneSecond)->Args ({ 5292, 1323, 100, 5 })->Args ({ 5292, 1323, 150, -7 })->Args ({ 5292, 1323, 100, 0 })
    ->Unit (benchmark::kMillisecond);
