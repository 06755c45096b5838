#include "manual/analysis/PitchAnalysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "support/SyntheticVoice.h"
#include "support/ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>

namespace kelmora::bench::pitch_analysis_bench
{
namespace
{
using kelmora::test::SyntheticVoice;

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
    take.reserve (oneMinute.size() * (std::size_t) minutes);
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

double heapInUseMiB()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

/** CPU time of the calling thread: unlike the wall clock it does not count the
    time the thread waits for a core on a busy machine. */
/** Times one analysis and records
    - the longest stretch of work between two questions to the progress
      callback (thread CPU time): how late a cancel can take effect;
    - the heap the analysis held at its peak, above what was in use before,
      sampled at most once per millisecond of work and once with the result. */
template <typename Analyse>
void runTimed (benchmark::State& state, const std::vector<float>& take, Analyse&& analyse)
{
    double longestGapMs = 0.0, peakHeapMiB = 0.0;
    const double heapBefore = heapInUseMiB();
    for (auto _ : state)
    {
        double last = kelmora::bench::threadCpuMs(), lastHeapSample = last;
        const auto progress = [&] (float) {
            const double now = kelmora::bench::threadCpuMs();
            longestGapMs = std::max (longestGapMs, now - last);
            if (now - lastHeapSample >= 1.0)
            {
                peakHeapMiB = std::max (peakHeapMiB, heapInUseMiB() - heapBefore);
                lastHeapSample = kelmora::bench::threadCpuMs();
            }
            last = kelmora::bench::threadCpuMs(); // the sampling itself is not the analysis's work
            return true;
        };
        auto result = analyse (progress);
        longestGapMs = std::max (longestGapMs, kelmora::bench::threadCpuMs() - last);
        peakHeapMiB = std::max (peakHeapMiB, heapInUseMiB() - heapBefore);
        benchmark::DoNotOptimize (result);
    }
    state.counters["audio_s"] = (double) take.size() / rate;
    state.counters["longest_progress_gap_ms"] = longestGapMs;
    state.counters["analysis_heap_MiB"] = peakHeapMiB;
    state.counters["process_peak_rss_MiB"] = peakResidentMiB();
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
} // namespace kelmora::bench::pitch_analysis_bench
