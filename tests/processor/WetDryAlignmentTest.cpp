#include "processor/ProcessorFixtures.h"
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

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

namespace
{
constexpr int kCMajor[] = { 0, 2, 4, 5, 7, 9, 11 };

bool inCMajor (int midi)
{
    for (const int degree : kCMajor)
        if ((midi % 12 + 12) % 12 == degree)
            return true;
    return false;
}

/** The processor set up as a singer would for hard correction to C major. */
void hardTuneToCMajor (KelmoraAudioProcessor& processor, bool live)
{
    setParameter (processor, "key", 0.0f);
    setParameter (processor, "scale", 1.0f);
    setParameter (processor, "mode", 2.0f);
    setParameter (processor, "retuneSpeed", 200.0f);
    setParameter (processor, "humanize", 0.0f);
    setParameter (processor, "liveMode", live ? 1.0f : 0.0f);
}

struct PitchAccuracy
{
    std::vector<double> errors; ///< |cents| of the output against the note it should sit on
    double percentile (double p) const
    {
        auto sorted = errors;
        std::sort (sorted.begin(), sorted.end());
        return sorted[(size_t) (p * (double) (sorted.size() - 1))];
    }
    double mean() const { return std::accumulate (errors.begin(), errors.end(), 0.0) / (double) errors.size(); }
};

/** Output pitch every 10 ms of the held part of each note (onsets, glides and
    releases left out) against the note, which the correction must hold. */
void measureAgainstNotes (const juce::AudioBuffer<float>& output, const SyntheticVoiceClip& voice, int latency,
                          PitchAccuracy& accuracy)
{
    const std::vector<float> samples (output.getReadPointer (0), output.getReadPointer (0) + output.getNumSamples());
    double lowest = 1e9, highest = 0.0;
    for (const auto& note : voice.notes)
    {
        lowest = std::min (lowest, SyntheticVoice::midiToHz (note.midiPitch));
        highest = std::max (highest, SyntheticVoice::midiToHz (note.midiPitch));
    }
    for (const auto& frame : ReferencePitchTracker (0.25).track (samples, voice.sampleRate, 0.7 * lowest, 1.4 * highest, 0.01))
    {
        const double inputTime = frame.timeSeconds - latency / voice.sampleRate;
        for (const auto& note : voice.notes)
            if (inputTime > note.startSeconds + 0.08 && inputTime < note.endSeconds - 0.06 && frame.f0Hz > 0.0)
                accuracy.errors.push_back (std::abs (1200.0 * std::log2 (frame.f0Hz / SyntheticVoice::midiToHz (note.midiPitch))));
    }
}
} // namespace

TEST (WetDryAlignmentMeasurement, HardCorrectionHoldsInTuneNotesWithVibratoAndDrift)
{
    // Notes of C major sung in tune with vibrato and a slow drift: the ratio
    // passes through 1 twice per vibrato cycle, and lingers near 1 where only the
    // drift moves the voice, so whatever keeps the voice in step with the dry
    // path there must not bend its pitch.
    struct Singer
    {
        SyntheticVoiceSettings settings;
        std::vector<double> notes;
    };
    const Singer singers[] = {
        { SyntheticVoice::lowMale(), { 43, 45, 47, 48, 45 } },
        { SyntheticVoice::tenor(), { 57, 59, 60, 64, 62 } },
        { SyntheticVoice::alto(), { 62, 64, 65, 69, 67 } },
        { SyntheticVoice::soprano(), { 72, 74, 76, 79, 77 } },
    };

    PitchAccuracy all;
    for (const auto& singer : singers)
        for (const bool vibrato : { true, false })
        {
            auto settings = singer.settings;
            for (size_t i = 0; i < settings.notes.size(); ++i)
            {
                ASSERT_TRUE (inCMajor ((int) singer.notes[i]));
                settings.notes[i].midiPitch = singer.notes[i];
            }
            if (! vibrato)
                settings.vibratoDepthCents = 0.0; // only the slow drift: the ratio lingers near 1
            const auto voice = SyntheticVoice::render (settings);

            KelmoraAudioProcessor processor;
            hardTuneToCMajor (processor, false);
            const auto output = OfflineProcessorRunner::run (processor, voice.toBuffer (2), voice.sampleRate).output;
            PitchAccuracy accuracy;
            measureAgainstNotes (output, voice, processor.getLatencySamples(), accuracy);
            std::printf ("voice from %3.0f Hz, %-12s p95 %5.2f cents, mean %5.2f cents over %zu frames\n",
                         SyntheticVoice::midiToHz (singer.notes[0]), vibrato ? "vibrato:" : "drift only:",
                         accuracy.percentile (0.95), accuracy.mean(), accuracy.errors.size());
            ASSERT_GT (accuracy.errors.size(), 150u);
            all.errors.insert (all.errors.end(), accuracy.errors.begin(), accuracy.errors.end());
        }
    std::printf ("all voices: p95 %.2f cents, mean %.2f cents\n", all.percentile (0.95), all.mean());
    // Measured: p95 0.83 cents, mean 0.23 cents (a lean of 1 % of a period per
    // grain measured 3.05 and 0.91, 17 cents on the drifting notes).
    EXPECT_LT (all.percentile (0.95), 1.2);
    EXPECT_LT (all.mean(), 0.35);
}

TEST (WetDryAlignment, LiveModeLagsByItsReportedLatency)
{
    // An in-tune A3 in four bursts: each burst must come out as late as the
    // processor reports, or mixing it with the dry path comb-filters.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto settings = SyntheticVoice::tenor (rate);
        settings.notes = { { 57.0, 0.5, 0.25 }, { 57.0, 0.4, 0.3 }, { 57.0, 0.7, 0.2 }, { 57.0, 0.6, 0.3 } };
        settings.vibratoDepthCents = settings.driftCents = 0.0;
        settings.breathLevel = settings.restBreathLevel = 0.0;
        settings.leadInSeconds = 0.1;
        const auto voice = SyntheticVoice::render (settings);

        KelmoraAudioProcessor processor;
        hardTuneToCMajor (processor, true);
        const auto output = OfflineProcessorRunner::run (processor, voice.toBuffer (2), rate).output;
        const int reported = processor.getLatencySamples();
        const int period = (int) (rate / 220.0);

        for (const auto& note : voice.notes)
        {
            const auto from = (int) ((note.startSeconds + 0.05) * rate);
            const auto to = (int) ((note.endSeconds - 0.05) * rate);
            const auto a = alignmentOf (output, voice.samples, 0, from, to, period);
            const int lag = a.lag;
            std::printf ("Live at %6.0f Hz: burst at %.2f s lags %d samples, reported %d\n", rate, note.startSeconds, lag,
                         reported);
            EXPECT_LE (std::abs (lag - reported), 2) << rate << " Hz, burst at " << note.startSeconds << " s";
        }
    }
}
