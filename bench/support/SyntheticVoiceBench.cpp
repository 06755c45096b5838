/*
 * Times the rendering of two synthetic voice presets at several sample rates: thin cases hand a
 * preset function to one shared loop, which builds the settings once, untimed, and renders them
 * anew per iteration.
 */
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

namespace
{
using kelmora::test::SyntheticVoice;

// Cost of generating test material; "audio_s_per_s" is how many seconds of
// voice one second of CPU renders.
void renderPreset (benchmark::State& state, kelmora::test::SyntheticVoiceSettings (*preset) (double))
{
    const auto sampleRate = (double) state.range (0);
    auto settings = preset (sampleRate);
    double renderedSeconds = 0.0;
    for (auto _ : state)
    {
        const auto clip = SyntheticVoice::render (settings);
        benchmark::DoNotOptimize (clip.samples.data());
        // Summed over all iterations because the rate counter divides the total by CPU time: 100
        // clips of 3 s in 2 s of CPU give 150.
        renderedSeconds += clip.durationSeconds();
    }
    state.counters["audio_s_per_s"] = benchmark::Counter (renderedSeconds, benchmark::Counter::kIsRate);
}

void BM_SyntheticVoiceLowMale (benchmark::State& state) { renderPreset (state, &SyntheticVoice::lowMale); }
void BM_SyntheticVoiceSoprano (benchmark::State& state) { renderPreset (state, &SyntheticVoice::soprano); }

BENCHMARK (BM_SyntheticVoiceLowMale)->Arg (44100)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SyntheticVoiceSoprano)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond);
} // namespace
