#include "manual/PitchAnalysis.h"
#include "manual/UnvoicedAnalysis.h"
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

namespace
{
using kelmora::test::SyntheticVoice;
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000.0;

/** `minutes` of sung phrases at 48 kHz: one minute is rendered and repeated. */
const std::vector<float>& takeOfMinutes (int minutes)
{
    static std::vector<float> oneMinute;
    if (oneMinute.empty())
    {
        auto settings = SyntheticVoice::tenor (rate);
        const auto phrase = settings.notes;
        const auto repeats = (int) (60.0 / SyntheticVoice::render (settings).durationSeconds()) + 1;
        for (int i = 1; i < repeats; ++i)
            settings.notes.insert (settings.notes.end(), phrase.begin(), phrase.end());
        oneMinute = SyntheticVoice::render (settings).samples;
        oneMinute.resize ((std::size_t) (60.0 * rate));
    }
    static std::vector<float> take;
    take.clear();
    take.shrink_to_fit();
    for (int m = 0; m < minutes; ++m)
        take.insert (take.end(), oneMinute.begin(), oneMinute.end());
    return take;
}

double peakResidentMiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // kB on Linux
}

/** Times one analysis and records how long the longest stretch between two
    questions to the progress callback took: the worst delay of a cancel. */
template <typename Analyse>
void runTimed (benchmark::State& state, const std::vector<float>& take, Analyse&& analyse)
{
    double longestGapMs = 0.0;
    for (auto _ : state)
    {
        auto last = Clock::now();
        const auto progress = [&] (float) {
            const auto now = Clock::now();
            longestGapMs = std::max (longestGapMs, std::chrono::duration<double, std::milli> (now - last).count());
            last = now;
            return true;
        };
        auto result = analyse (progress);
        longestGapMs = std::max (longestGapMs, std::chrono::duration<double, std::milli> (Clock::now() - last).count());
        benchmark::DoNotOptimize (result);
    }
    state.counters["audio_s"] = (double) take.size() / rate;
    state.counters["longest_progress_gap_ms"] = longestGapMs;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

/** The offline pitch analysis of a take of range(0) minutes. */
void BM_AnalysePitch (benchmark::State& state)
{
    const auto& take = takeOfMinutes ((int) state.range (0));
    runTimed (state, take, [&] (const auto& progress) {
        return kelmora::manual::analysePitch (take.data(), (std::int64_t) take.size(), rate, {}, progress);
    });
    auto analysis = kelmora::manual::analysePitch (take.data(), (std::int64_t) take.size(), rate, {}, {});
    state.counters["frames"] = (double) analysis->frames.size();
    state.counters["notes"] = (double) analysis->notes.size();
}

/** The unvoiced analysis that follows it on the same take. */
void BM_AnalyseUnvoiced (benchmark::State& state)
{
    const auto& take = takeOfMinutes ((int) state.range (0));
    const auto analysis = kelmora::manual::analysePitch (take.data(), (std::int64_t) take.size(), rate, {}, {});
    runTimed (state, take, [&] (const auto& progress) {
        return kelmora::manual::analyseUnvoiced (take.data(), (std::int64_t) take.size(), rate, *analysis, progress);
    });
}
} // namespace

BENCHMARK (BM_AnalysePitch)->Arg (1)->Arg (5)->Unit (benchmark::kSecond)->Iterations (2);
BENCHMARK (BM_AnalyseUnvoiced)->Arg (1)->Arg (5)->Unit (benchmark::kSecond)->Iterations (2);
// A 30-minute take, the longest the import accepts: once is enough.
BENCHMARK (BM_AnalysePitch)->Name ("BM_AnalysePitch30")->Arg (30)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_AnalyseUnvoiced)->Name ("BM_AnalyseUnvoiced30")->Arg (30)->Unit (benchmark::kSecond)->Iterations (1);
