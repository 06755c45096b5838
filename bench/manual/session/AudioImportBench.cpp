#include "manual/analysis/PitchAnalysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/session/AudioFileImport.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/PlayableAudio.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <benchmark/benchmark.h>

#include <map>

namespace kelmora::bench::audio_import_bench
{
namespace
{
using namespace kelmora::manual;
using kelmora::test::SyntheticVoice;

constexpr double rate = 48000.0;

/** A 5-minute 48 kHz stereo WAV of sung phrases (one phrase repeated) at 16 or 24 bits, written once. */
const juce::File& fiveMinuteWav (int bits)
{
    static std::map<int, juce::File> files;
    auto& file = files[bits];
    if (file == juce::File())
    {
        const auto phrase = SyntheticVoice::render (SyntheticVoice::tenor (rate)).samples;
        const int length = (int) (300.0 * rate);
        juce::AudioBuffer<float> audio (2, length);
        for (int i = 0; i < length; ++i)
        {
            const float s = phrase[(size_t) i % phrase.size()];
            audio.setSample (0, i, s);
            audio.setSample (1, i, 0.8f * s);
        }
        file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("tallowmere-bench-5min-" + juce::String (bits) + ".wav");
        if (kelmora::test::WavFiles::write (file, audio, rate, bits).failed())
            std::abort();
    }
    return file;
}

/** Decode, checks, analysis signal, overview and hash: everything before the analyses. Aim: under 1 s. */
void BM_ImportFiveMinuteWav (benchmark::State& state)
{
    const auto& file = fiveMinuteWav ((int) state.range (0));
    for (auto _ : state)
    {
        std::shared_ptr<const ImportedAudio> take;
        if (importAudioFile (file, nullptr, take).failed())
            state.SkipWithError ("import failed");
        benchmark::DoNotOptimize (take);
    }
}
BENCHMARK (BM_ImportFiveMinuteWav)->Arg (16)->Arg (24)->Unit (benchmark::kMillisecond)->Iterations (3);

/** Each part of the import on the decoded take. */
void BM_ImportStages (benchmark::State& state)
{
    std::shared_ptr<const ImportedAudio> take;
    importAudioFile (fiveMinuteWav (24), nullptr, take);
    for (auto _ : state)
    {
        switch (state.range (0))
        {
            case 0: benchmark::DoNotOptimize (hashAudio (take->audio)); break;
            case 1: benchmark::DoNotOptimize (analysisMono (take->audio)); break;
            default: benchmark::DoNotOptimize (makeOverview (take->mono)); break;
        }
    }
    state.SetLabel (state.range (0) == 0 ? "hash" : state.range (0) == 1 ? "mono" : "overview");
}
BENCHMARK (BM_ImportStages)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (3);

/** The analysis chain after decoding, up to a take playable at the file's own rate. */
void BM_AnalysisChainFiveMinutes (benchmark::State& state)
{
    std::shared_ptr<const ImportedAudio> take;
    importAudioFile (fiveMinuteWav (24), nullptr, take);
    const auto count = (std::int64_t) take->mono.size();
    for (auto _ : state)
    {
        ManualSession::Loaded loaded;
        loaded.analysis = analysePitch (take->mono.data(), count, rate, AnalysisSettings {}, nullptr);
        loaded.unvoiced = analyseUnvoiced (take->mono.data(), count, rate, *loaded.analysis, nullptr);
        ManualSession::resolveEngine (loaded, *take, nullptr);
        loaded.playable = playableAt (take, rate, nullptr);
        benchmark::DoNotOptimize (loaded);
    }
}
BENCHMARK (BM_AnalysisChainFiveMinutes)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
} // namespace kelmora::bench::audio_import_bench
