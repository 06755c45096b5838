#include "manual/analysis/TempoLearner.h"
#include "manual/analysis/TempoMap.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using kelmora::manual::TempoLearner;
using kelmora::manual::TempoMap;

/** A map of count points whose tempo wanders between 80 and 160 bpm, one point every 0.5 s,
    with a signature change every 32 beats. */
TempoMap wanderingMap (int count)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> tempo (80.0, 160.0);
    TempoMap map;
    double time = 0.0, beat = 0.0;
    for (int i = 0; i < count; ++i)
    {
        map.points.push_back ({ time, beat });
        time += 0.5;
        beat += 0.5 * tempo (random) / 60.0;
    }
    for (int bar = 0; bar < 64; ++bar)
        map.signatures.push_back ({ bar * 32.0, bar % 2 == 0 ? 4 : 3, 4 });
    return map;
}

/** Query times spread over the map and a little beyond, so each lookup hits another segment. */
std::vector<double> queryTimes (const TempoMap& map)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<double> time (-5.0, map.points.back().time + 5.0);
    std::vector<double> times (1024);
    for (auto& t : times)
        t = time (random);
    return times;
}

void BM_TempoMapBeatAt (benchmark::State& state)
{
    const auto map = wanderingMap (static_cast<int> (state.range (0)));
    const auto times = queryTimes (map);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (map.beatAt (times[i++ & 1023]));
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_TempoMapBeatAt)->RangeMultiplier (16)->Range (16, 1 << 16);

void BM_TempoMapBpmAt (benchmark::State& state)
{
    const auto map = wanderingMap (static_cast<int> (state.range (0)));
    const auto times = queryTimes (map);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (map.bpmAt (times[i++ & 1023]));
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_TempoMapBpmAt)->RangeMultiplier (16)->Range (16, 1 << 16);

// nearestLine also walks the 64 signatures (bar lookup and bar end).
void BM_TempoMapNearestLine (benchmark::State& state)
{
    const auto map = wanderingMap (static_cast<int> (state.range (0)));
    const auto times = queryTimes (map);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (map.nearestLine (times[i++ & 1023], 0.25));
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_TempoMapNearestLine)->RangeMultiplier (16)->Range (16, 1 << 16);

// The usual case while the host plays steadily: the sample lies on the learned line.
void BM_TempoLearnerPredictedSample (benchmark::State& state)
{
    TempoLearner learner;
    const int anchors = static_cast<int> (state.range (0));
    for (int a = 0; a < anchors; ++a)
        learner.add (a * 1.0, a * 2.0 + (a % 2) * 0.1, 120.0, 0.0, 4, 4);

    const double time = anchors + 0.25;
    const double beat = learner.map.beatAt (time);
    for (auto _ : state)
    {
        learner.add (time, beat, 120.0, 0.0, 4, 4);
        benchmark::ClobberMemory();
    }
    if (learner.anchors.size() != static_cast<size_t> (anchors))
        state.SkipWithError ("the sample was not predicted");
}
BENCHMARK (BM_TempoLearnerPredictedSample)->Arg (1)->Arg (64)->Arg (4096);
} // namespace
