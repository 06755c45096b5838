#include "manual/analysis/EngineEventAnalysis.h"
#include "manual/analysis/KeyFinder.h"
#include "manual/analysis/PitchAnalysis.h"
#include "manual/analysis/SourceClassification.h"
#include "support/SyntheticVoice.h"
#include "support/ThreadCpuTime.h"

#include <benchmark/benchmark.h>


#include <algorithm>
#include <cmath>

namespace kelmora::bench::classification_events_key_bench
{
// Cost per minute of audio of the classification, each engine's event analysis
// and the key finder, with the longest stretch of work between two questions
// to the cancel callback (thread CPU time): how late a cancel can take effect.
namespace
{
using kelmora::manual::AlgorithmKind;
using kelmora::test::SyntheticVoice;

constexpr double rate = 48000.0;

/** Repeats one minute of material to the given number of minutes. */
std::vector<float> repeated (const std::vector<float>& oneMinute, int minutes)
{
    std::vector<float> take;
    take.reserve (oneMinute.size() * (std::size_t) minutes);
    for (int m = 0; m < minutes; ++m)
        take.insert (take.end(), oneMinute.begin(), oneMinute.end());
    return take;
}

/** One minute of sung phrases. */
const std::vector<float>& sungMinute()
{
    static const std::vector<float> minute = [] {
        auto settings = SyntheticVoice::tenor (rate);
        const auto phrase = settings.notes;
        const auto repeats = (int) (60.0 / SyntheticVoice::render (settings).durationSeconds()) + 1;
        for (int i = 1; i < repeats; ++i)
            settings.notes.insert (settings.notes.end(), phrase.begin(), phrase.end());
        auto samples = SyntheticVoice::render (settings).samples;
        samples.resize ((std::size_t) (60.0 * rate));
        return samples;
    }();
    return minute;
}

/** One minute of decaying noise and tone hits, four per second. */
const std::vector<float>& hitMinute()
{
    static const std::vector<float> minute = [] {
        std::vector<float> samples ((std::size_t) (60.0 * rate), 0.0f);
        juce::Random random (11);
        const auto spacing = (std::size_t) (0.25 * rate);
        for (std::size_t start = 0, hit = 0; start < samples.size(); start += spacing, ++hit)
        {
            const double hz = 80.0 * (1.0 + (double) (hit % 5));
            for (std::size_t i = 0; i < spacing && start + i < samples.size(); ++i)
            {
                const double t = (double) i / rate;
                samples[start + i] = (float) (std::exp (-t / 0.05) * (0.4 * (random.nextFloat() * 2.0 - 1.0)
                                                                      + 0.4 * std::sin (juce::MathConstants<double>::twoPi * hz * t)));
            }
        }
        return samples;
    }();
    return minute;
}

/** Times `analyse`, handing it a cancel question that records the longest gap between questions. */
template <typename Analyse>
void runTimed (benchmark::State& state, double audioSeconds, Analyse&& analyse)
{
    double longestGapMs = 0.0;
    for (auto _ : state)
    {
        double last = kelmora::bench::threadCpuMs();
        const auto ask = [&] {
            const double now = kelmora::bench::threadCpuMs();
            longestGapMs = std::max (longestGapMs, now - last);
            last = now;
            return true;
        };
        auto result = analyse (ask);
        longestGapMs = std::max (longestGapMs, kelmora::bench::threadCpuMs() - last);
        benchmark::DoNotOptimize (result);
    }
    state.counters["audio_s"] = audioSeconds;
    state.counters["longest_cancel_gap_ms"] = longestGapMs;
}

void BM_ClassifySource (benchmark::State& state)
{
    const auto take = repeated (sungMinute(), (int) state.range (0));
    const auto count = (std::int64_t) take.size();
    const auto analysis = kelmora::manual::analysePitch (take.data(), count, rate, {}, {});
    runTimed (state, (double) count / rate, [&] (const auto& ask) {
        return kelmora::manual::classifyFeatures (take.data(), count, rate, *analysis, [&] (float) { return ask(); });
    });
}

/** The events of range(1)'s kind on range(0) minutes of the sung take (range(2) = 0) or of hits (1). */
void BM_EngineEvents (benchmark::State& state)
{
    const auto kind = (AlgorithmKind) state.range (1);
    const auto take = repeated (state.range (2) == 0 ? sungMinute() : hitMinute(), (int) state.range (0));
    const auto count = (std::int64_t) take.size();
    const auto analysis = kelmora::manual::analysePitch (take.data(), count, rate, {}, {});
    std::size_t events = 0;
    runTimed (state, (double) count / rate, [&] (const auto& ask) {
        auto result = kelmora::manual::analyseForEngine (kind, take.data(), count, rate, analysis, ask);
        events = result->notes.size();
        return result;
    });
    state.SetLabel (kelmora::manual::algorithmInfo (kind).name);
    state.counters["events"] = (double) events;
}

/** Building the key finder's input and scoring the keys over the frames of range(0) minutes of singing. */
void BM_FindKey (benchmark::State& state)
{
    const auto take = repeated (sungMinute(), (int) state.range (0));
    const auto analysis = kelmora::manual::analysePitch (take.data(), (std::int64_t) take.size(), rate, {}, {});
    const kelmora::manual::key::Settings settings;
    for (auto _ : state)
    {
        auto result = kelmora::manual::key::findKey (kelmora::manual::key::buildInput (analysis->frames, analysis->hopSeconds, settings), settings);
        benchmark::DoNotOptimize (result);
    }
    state.counters["audio_s"] = (double) take.size() / rate;
}
} // namespace

BENCHMARK (BM_ClassifySource)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_EngineEvents)
    ->ArgsProduct ({ { 1 }, { (int) AlgorithmKind::general, (int) AlgorithmKind::rhythmic, (int) AlgorithmKind::tunedRhythm,
                              (int) AlgorithmKind::polySustain, (int) AlgorithmKind::polyAttack }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);
BENCHMARK (BM_FindKey)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (5);
// A 30-minute take, the longest the import accepts: the cancel gaps of the
// passes that scale with the take (level envelopes) show here.
BENCHMARK (BM_ClassifySource)->Name ("BM_ClassifySource30")->Arg (30)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_EngineEvents)
    ->Name ("BM_EngineEvents30")
    ->ArgsProduct ({ { 30 }, { (int) AlgorithmKind::general, (int) AlgorithmKind::rhythmic, (int) AlgorithmKind::polyAttack }, { 1 } })
    ->Unit (benchmark::kSecond)
    ->Iterations (1);
} // namespace kelmora::bench::classification_events_key_bench
