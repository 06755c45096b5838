#include "dsp/CorrectionEngine.h"
#include "dsp/MpmPitchDetector.h"
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
using kelmora::dsp::CorrectionEngine;
using kelmora::dsp::CorrectionParams;
using kelmora::dsp::MpmPitchDetector;
using kelmora::test::SyntheticVoice;

/** Cost of the live analysis: one second of a sung phrase through the detector
    (set up as the processor does) and the correction engine, in 512-sample
    pieces that end on the detector's hops, so that every frame reaches the
    engine. The time per iteration is the cost per second of mono audio. */
void detectorAndCorrection (benchmark::State& state, bool periodDomain)
{
    const double rate = static_cast<double> (state.range (0));
    auto clip = SyntheticVoice::render (SyntheticVoice::tenor (rate));
    clip.samples.resize (static_cast<size_t> (rate)); // exactly one second

    MpmPitchDetector detector;
    detector.maxFrequency = 1400.0f;
    detector.prepare (rate, 512);
    CorrectionEngine engine;
    engine.sampleRate = rate;
    engine.frameSeconds = detector.getHopSize() / rate;
    engine.holdFrames = std::max (2, static_cast<int> (std::lround (0.02 / engine.frameSeconds)));
    CorrectionParams params;
    params.scaleType = 1;
    params.reconstructed = periodDomain;

    for (auto _ : state)
    {
        float ratioSum = 0.0f;
        for (size_t pos = 0; pos < clip.samples.size();)
        {
            const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (detector.getHopSize() - detector.getHopCounter()),
                                                              clip.samples.size() - pos));
            detector.pushSamples (clip.samples.data() + pos, n);
            pos += static_cast<size_t> (n);
            if (detector.hasNewFrame)
            {
                detector.hasNewFrame = false;
                engine.setParams (params);
                ratioSum += engine.process (detector.frame).ratio;
            }
        }
        benchmark::DoNotOptimize (ratioSum);
    }
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void noteDomain (benchmark::State& state) { detectorAndCorrection (state, false); }
void periodDomain (benchmark::State& state) { detectorAndCorrection (state, true); }
} // namespace

BENCHMARK (noteDomain)->Name ("PitchDetectorPlusCorrection/noteDomain/rate")->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (periodDomain)->Name ("PitchDetectorPlusCorrection/periodDomain/rate")->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
