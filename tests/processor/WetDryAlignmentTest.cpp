#include "processor/ProcessorFixtures.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace kelmora::test;

namespace
{
/** How the corrected signal of one note sits against the dry path. */
struct Alignment
{
    int lag = 0;              ///< samples the wet path is late against the dry path
    double mixLossDb = 0.0;   ///< level of the 50 % mix against the quieter of the two paths alone
};

double rmsOf (const std::vector<double>& v)
{
    double sum = 0.0;
    for (const double x : v)
        sum += x * x;
    return std::sqrt (sum / (double) v.size());
}

/** Compares the wet output (mix 100 %, ratio ~1) over [from, to) of the input
    time with the input itself, as the dry path plays it. */
Alignment alignmentOf (const juce::AudioBuffer<float>& wet, const std::vector<float>& input, int latency, int from,
                       int to, int period)
{
    const auto wetAt = [&] (int inputTime) { return (double) wet.getSample (0, inputTime + latency); };
    Alignment result;
    double bestCorrelation = -2.0;
    for (int lag = -period / 2; lag <= period / 2; ++lag)
    {
        double cross = 0.0, energyDry = 0.0, energyWet = 0.0;
        for (int i = from; i < to; ++i)
        {
            cross += wetAt (i + lag) * input[(size_t) i];
            energyDry += (double) input[(size_t) i] * input[(size_t) i];
            energyWet += wetAt (i + lag) * wetAt (i + lag);
        }
        const double correlation = cross / std::sqrt (energyDry * energyWet + 1e-20);
        if (correlation > bestCorrelation)
        {
            bestCorrelation = correlation;
            result.lag = lag;
        }
    }

    std::vector<double> dry, corrected, mix;
    for (int i = from; i < to; ++i)
    {
        dry.push_back (input[(size_t) i]);
        corrected.push_back (wetAt (i));
        mix.push_back (0.5 * (dry.back() + corrected.back()));
    }
    result.mixLossDb = 20.0 * std::log10 (rmsOf (mix) / std::min (rmsOf (dry), rmsOf (corrected)));
    return result;
}
} // namespace

TEST (WetDryAlignment, TheCorrectedVoiceLinesUpWithTheDryPath)
{
    // In-tune notes from 110 to 880 Hz with the correction running: mixing the
    // two paths must not comb-filter the voice.
    auto settings = SyntheticVoice::tenor();
    settings.notes = { { 45.0, 0.8, 0.2 }, { 52.0, 0.8, 0.2 }, { 57.0, 0.8, 0.2 }, { 64.0, 0.8, 0.2 },
                       { 69.0, 0.8, 0.2 }, { 76.0, 0.8, 0.2 }, { 81.0, 0.8, 0.2 } };
    settings.vibratoDepthCents = 0.0;
    settings.driftCents = 0.0;
    settings.breathLevel = 0.0;
    settings.restBreathLevel = 0.0;
    settings.leadInSeconds = 0.1;
    const auto voice = SyntheticVoice::render (settings);

    for (const bool live : { false, true })
    {
        KelmoraAudioProcessor processor;
        setParameter (processor, "retuneSpeed", 200.0f);
        setParameter (processor, "liveMode", live ? 1.0f : 0.0f);
        const auto wet = OfflineProcessorRunner::run (processor, voice.toBuffer (2), voice.sampleRate).output;
        const int latency = processor.getLatencySamples();

        for (const auto& note : voice.notes)
        {
            const auto from = (int) ((note.startSeconds + 0.2) * voice.sampleRate);
            const auto to = (int) ((note.endSeconds - 0.05) * voice.sampleRate);
            const auto period = (int) (voice.sampleRate / SyntheticVoice::midiToHz (note.midiPitch));
            const auto a = alignmentOf (wet, voice.samples, latency, from, to, period);
            std::printf ("%-6s note %4.0f Hz: wet %+3d samples against dry, 50 %% mix %+.2f dB\n", live ? "Live" : "normal",
                         SyntheticVoice::midiToHz (note.midiPitch), a.lag, a.mixLossDb);
            EXPECT_LE (std::abs (a.lag), 2) << note.midiPitch << (live ? " Live" : " normal");
            EXPECT_GT (a.mixLossDb, -0.5) << note.midiPitch << (live ? " Live" : " normal");
        }
    }
}
