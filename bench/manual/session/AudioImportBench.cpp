#include "manual/analysis/PitchAnalysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/session/AudioFileImport.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/PlayableAudio.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"
#include "support/ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
        // A folder of this process's own: two runs at once never write one file.
        static const kelmora::test::ScratchFolder folder ("bench-import");
        file = folder.file ("5min-" + juce::String (bits) + ".wav");
        if (kelmora::test::WavFiles::write (file, audio, rate, bits).failed())
            std::abort();
    }
    return file;
}

/** Thirty minutes at 8 kHz, mono, a note a second: the longest take the import accepts, cheaply. */
const juce::File& thirtyMinuteWav()
{
    static const kelmora::test::ScratchFolder folder ("bench-load");
    static const juce::File file = []
    {
        const double fileRate = 8000.0;
        const int length = (int) (fileRate * 1800.0);
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / fileRate;
            const double f0 = 220.0 * std::pow (2.0, std::floor (std::fmod (t, 8.0)) / 12.0);
            audio.setSample (0, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * f0 * t)
                                            + 0.1 * std::sin (4.0 * juce::MathConstants<double>::pi * f0 * t)));
        }
        const auto written = folder.file ("thirty-minutes.wav");
        if (kelmora::test::WavFiles::write (written, audio, fileRate, 16).failed())
            std::abort();
        return written;
    }();
    return file;
}

/** The whole load of a 30-minute take (resampled to 11025 Hz) and the longest thread CPU time
    between two of its questions: how late a cancel of the import takes effect. Aim: under
    100 ms; measured 14–15 ms (the segmentation and the octave passes ask as they go). */
void BM_LoadTakeQuestions30 (benchmark::State& state)
{
    const auto& file = thirtyMinuteWav();
    double longestMs = 0.0;
    float longestAt = 0.0f;
    for (auto _ : state)
    {
        double last = kelmora::bench::threadCpuMs();
        const auto loaded = loadTake (file, 11025.0, AlgorithmKind::automatic, std::nullopt, [&] (float p)
        {
            const double now = kelmora::bench::threadCpuMs();
            if (now - last > longestMs)
            {
                longestMs = now - last;
                longestAt = p;
            }
            last = now;
            return true;
        });
        if (loaded == nullptr || loaded->error.isNotEmpty())
            state.SkipWithError ("the load failed");
    }
    state.counters["longest_question_gap_ms"] = longestMs;
    state.counters["at_progress"] = longestAt;
}
BENCHMARK (BM_LoadTakeQuestions30)->Unit (benchmark::kSecond)->Iterations (2);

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
