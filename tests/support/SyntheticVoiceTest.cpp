#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kelmora::test::synthetic_voice_test
{
namespace
{
double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

/** Inside a note, clear of its attack, release and legato glides. */
bool isSteady (const SyntheticVoiceClip& clip, double t)
{
    return std::any_of (clip.notes.begin(), clip.notes.end(),
                        [t] (const RenderedNote& n) { return t > n.startSeconds + 0.06 && t < n.endSeconds - 0.06; });
}

struct PresetCase
{
    const char* name;
    SyntheticVoiceSettings (*preset) (double);
    double sampleRate;
};
} // namespace

TEST (SyntheticVoice, GroundTruthAgreesWithTheReferenceTracker)
{
    // Vibrato (up to 50 cents at 5.5 Hz), drift and breath are all on: the
    // ground truth must still be the pitch a plain tracker hears.
    const PresetCase cases[] = {
        { "lowMale", &SyntheticVoice::lowMale, 44100.0 },
        { "tenor", &SyntheticVoice::tenor, 48000.0 },
        { "alto", &SyntheticVoice::alto, 96000.0 },
        { "soprano", &SyntheticVoice::soprano, 44100.0 },
        { "soprano", &SyntheticVoice::soprano, 96000.0 },
    };
    const ReferencePitchTracker tracker;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " at " << c.sampleRate << " Hz");
        const auto settings = c.preset (c.sampleRate);
        const auto clip = SyntheticVoice::render (settings);
        ASSERT_EQ (clip.sampleRate, c.sampleRate);

        double lowest = 1.0e9, highest = 0.0;
        for (const auto& note : clip.notes)
        {
            lowest = std::min (lowest, SyntheticVoice::midiToHz (note.midiPitch));
            highest = std::max (highest, SyntheticVoice::midiToHz (note.midiPitch));
        }

        int compared = 0;
        double sumOfErrors = 0.0;
        for (size_t k = 0; k < clip.frames.size(); k += 3)
        {
            const auto& truth = clip.frames[k];
            if (! isSteady (clip, truth.timeSeconds))
                continue;
            ASSERT_TRUE (truth.voiced);
            const auto heard = tracker.analyseFrame (clip.samples, c.sampleRate, 0.7 * lowest, 1.4 * highest, truth.timeSeconds);
            ASSERT_GT (heard.f0Hz, 0.0) << "unvoiced at " << truth.timeSeconds << " s";
            const double error = centsBetween (heard.f0Hz, truth.f0Hz);
            EXPECT_NEAR (error, 0.0, 4.0) << "at " << truth.timeSeconds << " s";
            sumOfErrors += std::abs (error);
            EXPECT_NEAR (truth.midiPitch, SyntheticVoice::hzToMidi (truth.f0Hz, settings.a4Hz), 1.0e-9);
            ++compared;
        }
        EXPECT_GT (compared, 60);
        // The tracker's window (up to 26 ms for the low voice) averages over
        // vibrato crests, which costs single frames a few cents; on average
        // the two must agree closely. Measured: 0.3 to 1.0 cents.
        EXPECT_LT (sumOfErrors / compared, 1.5);
    }
}

TEST (SyntheticVoice, HighVoicesDoNotAlias)
{
    // A steady tone, no vibrato or noise: every component must sit on a
    // harmonic of f0. Folded-back partials would land between harmonics.
    struct Case
    {
        double sampleRate, f0;
    };
    for (const auto c : { Case { 44100.0, 1400.0 }, Case { 48000.0, 1318.5 }, Case { 8000.0, 1400.0 }, Case { 96000.0, 1400.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.f0 << " Hz at " << c.sampleRate << " Hz");
        SyntheticVoiceSettings settings;
        settings.sampleRate = c.sampleRate;
        settings.voiceType = VoiceType::soprano;
        settings.notes = { { SyntheticVoice::hzToMidi (c.f0), 1.5 } }; // longer than the FFT at 8 kHz too
        const auto clip = SyntheticVoice::render (settings);

        constexpr int order = 13, size = 1 << order;
        std::vector<float> spectrum (2 * size, 0.0f);
        const auto middle = clip.samples.size() / 2 - size / 2;
        std::copy_n (clip.samples.begin() + (long) middle, size, spectrum.begin());
        // Kaiser with beta 14: sidelobes near -136 dB, main lobe within 12 bins.
        juce::dsp::WindowingFunction<float> (size, juce::dsp::WindowingFunction<float>::kaiser, false, 14.0f)
            .multiplyWithWindowingTable (spectrum.data(), size);
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data());

        const double binHz = c.sampleRate / size;
        const float peak = *std::max_element (spectrum.begin(), spectrum.begin() + size / 2);
        auto decibels = [peak] (float magnitude) { return juce::Decibels::gainToDecibels (magnitude / peak, -200.0f); };
        const double ceiling = SyntheticVoice::harmonicCeilingHz (c.sampleRate);
        float betweenHarmonics = 0.0f, aboveCeiling = 0.0f, topHarmonics = 0.0f;
        for (int bin = 1; bin < size / 2; ++bin)
        {
            const double hz = bin * binHz;
            const bool clearOfHarmonics = std::abs (hz - c.f0 * std::round (hz / c.f0)) > 12.0 * binHz;
            if (clearOfHarmonics)
                betweenHarmonics = std::max (betweenHarmonics, spectrum[(size_t) bin]);
            if (hz > ceiling + 12.0 * binHz)
                aboveCeiling = std::max (aboveCeiling, spectrum[(size_t) bin]);
            else if (hz > ceiling - 3.0 * c.f0)
                topHarmonics = std::max (topHarmonics, spectrum[(size_t) bin]);
        }
        // The highest harmonics are there (so the checks below are not vacuous);
        // a pulse train that was not band-limited would leave partials above the
        // ceiling or fold them back between the harmonics at -70 to -100 dB.
        EXPECT_GT (decibels (topHarmonics), -90.0f);
        EXPECT_LT (decibels (betweenHarmonics), -115.0f);
        EXPECT_LT (decibels (aboveCeiling), -115.0f);
    }
}

TEST (SyntheticVoice, SameSeedSameClipOtherSeedOtherDetails)
{
    auto settings = SyntheticVoice::tenor (44100.0);
    settings.seed = 7;
    const auto first = SyntheticVoice::render (settings);
    const auto again = SyntheticVoice::render (settings);
    EXPECT_EQ (first.samples, again.samples);

    settings.seed = 8;
    const auto other = SyntheticVoice::render (settings);
    ASSERT_EQ (other.samples.size(), first.samples.size());
    EXPECT_NE (other.samples, first.samples);
    ASSERT_EQ (other.frames.size(), first.frames.size());
    bool driftDiffers = false;
    for (size_t k = 0; k < first.frames.size(); ++k)
    {
        EXPECT_EQ (other.frames[k].voiced, first.frames[k].voiced);
        driftDiffers = driftDiffers || std::abs (other.frames[k].f0Hz - first.frames[k].f0Hz) > 1.0e-6;
    }
    EXPECT_TRUE (driftDiffers);
}

TEST (SyntheticVoice, NotesRestsAndGroundTruthFollowTheSettings)
{
    SyntheticVoiceSettings settings;
    settings.sampleRate = 48000.0;
    settings.leadInSeconds = 0.1;
    settings.a4Hz = 442.0;
    settings.notes = { { 60.0, 0.3, 0.0 }, { 64.0, 0.3, 0.2 }, { 67.0, 0.4, 0.1 } };
    settings.glideSeconds = 0.08;
    const auto clip = SyntheticVoice::render (settings);

    ASSERT_EQ (clip.notes.size(), 3u);
    const double expectedStarts[] = { 0.1, 0.4, 0.9 }, expectedEnds[] = { 0.4, 0.7, 1.3 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_DOUBLE_EQ (clip.notes[i].startSeconds, expectedStarts[i]);
        EXPECT_NEAR (clip.notes[i].endSeconds, expectedEnds[i], 1.0e-12);
        EXPECT_EQ (clip.notes[i].midiPitch, settings.notes[i].midiPitch);
    }
    EXPECT_NEAR (clip.durationSeconds(), 1.4, 1.0 / settings.sampleRate);
    EXPECT_EQ (clip.frames.size(), (size_t) std::ceil (clip.durationSeconds() / SyntheticVoiceClip::frameSeconds));

    auto frameAt = [&] (double t) { return clip.frames[(size_t) std::lround (t / SyntheticVoiceClip::frameSeconds)]; };
    for (double t : { 0.0, 0.05, 0.72, 0.8, 0.88, 1.35 }) // lead-in, rest, tail
    {
        EXPECT_FALSE (frameAt (t).voiced) << t;
        EXPECT_EQ (frameAt (t).f0Hz, 0.0) << t;
    }
    // Steady parts sit on the notes at the A4 reference; the legato boundary glides halfway.
    EXPECT_NEAR (frameAt (0.2).f0Hz, SyntheticVoice::midiToHz (60.0, 442.0), 1.0e-9);
    EXPECT_NEAR (frameAt (0.6).midiPitch, 64.0, 1.0e-9);
    EXPECT_NEAR (frameAt (0.4).midiPitch, 62.0, 1.0e-9);
    EXPECT_NEAR (frameAt (1.1).f0Hz, SyntheticVoice::midiToHz (67.0, 442.0), 1.0e-9);

    // Without breath the rests are digital silence; the level is the voiced peak.
    const auto peakOf = [] (const SyntheticVoiceClip& voice, double from, double to)
    {
        float peak = 0.0f;
        for (auto n = (size_t) (from * voice.sampleRate); n < (size_t) (to * voice.sampleRate); ++n)
            peak = std::max (peak, std::abs (voice.samples[n]));
        return peak;
    };
    const auto peakBetween = [&] (double from, double to) { return peakOf (clip, from, to); };
    EXPECT_EQ (peakBetween (0.0, 0.1), 0.0f);
    EXPECT_EQ (peakBetween (0.7 + 1.0e-3, 0.9), 0.0f);
    EXPECT_NEAR (peakBetween (0.0, 1.4), settings.level, 1.0e-6);

    // Rest aspiration fills the gap between notes, nowhere else.
    settings.restBreathLevel = 0.2;
    const auto breathing = SyntheticVoice::render (settings);
    const auto breathPeak = [&] (double from, double to) { return peakOf (breathing, from, to); };
    EXPECT_GT (breathPeak (0.75, 0.85), 0.005f);
    EXPECT_EQ (breathPeak (0.0, 0.1), 0.0f);
    EXPECT_EQ (breathing.frames[160].voiced, false);
}

TEST (SyntheticVoice, SineHelpersCarryTheirOwnGroundTruth)
{
    const auto sine = SyntheticVoice::sine (1000.0, 0.1, 8000.0, 0.25f);
    ASSERT_EQ (sine.samples.size(), 800u);
    EXPECT_NEAR (sine.samples[2], 0.25f, 1.0e-6f); // a quarter period in
    EXPECT_TRUE (std::all_of (sine.frames.begin(), sine.frames.end(), [] (auto& f) { return f.voiced && f.f0Hz == 1000.0; }));

    const auto sweep = SyntheticVoice::sineSweep (100.0, 1600.0, 2.0, 16000.0);
    EXPECT_DOUBLE_EQ (sweep.frames.front().f0Hz, 100.0);
    EXPECT_NEAR (sweep.frames[200].f0Hz, 400.0, 1.0e-9); // two octaves after one second
}
} // namespace kelmora::test
