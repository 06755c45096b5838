/*
 * Renders five short synthetic takes, runs each through pitch analysis and then feature
 * classification, and holds the resulting kind and confidence to recorded values. The generators
 * return mono float buffers at one sample rate and build them up by mixing sounds into a growing
 * vector. Those that use noise share a single random generator, so the order in which the takes
 * are rendered is part of the expected result. The detected kind then also drives the event
 * analysis, whose note count is printed beside the measures but not checked.
 */
#include "manual/analysis/EngineEventAnalysis.h"
#include "manual/analysis/PitchAnalysis.h"
#include "manual/analysis/SourceClassification.h"

#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace kelmora::manual::source_classification_measurement_test
{
namespace
{
    using test::SyntheticVoice;
    constexpr double rate = 44100.0;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Equal temperament around A4: note 69 gives 440 Hz, and note 60 lies 9 semitones lower at
    // about 261.6 Hz.
    double hz (double midi) { return 440.0 * std::exp2 ((midi - 69.0) / 12.0); }

    // Adds a sound to the buffer from sample `at` on, so overlapping sounds sum. The buffer first
    // grows with zeros where needed: passing its own size as `at` appends, and a later position
    // leaves silence in between.
    void mixInto (std::vector<float>& x, std::size_t at, const std::vector<float>& sound)
    {
        if (x.size() < at + sound.size())
            x.resize (at + sound.size(), 0.0f);
        for (std::size_t i = 0; i < sound.size(); ++i)
            x[at + i] += sound[i];
    }

    /** A drum loop at 120 bpm: kick on the beats, snare on 2 and 4, closed hi-hat on the eighths. */
    std::vector<float> drumLoop (double seconds, juce::Random& random)
    {
        std::vector<float> kick ((std::size_t) (0.3 * rate)), snare ((std::size_t) (0.25 * rate)), hat ((std::size_t) (0.08 * rate));
        double phase = 0.0;
        for (std::size_t i = 0; i < kick.size(); ++i)
        {
            const double t = (double) i / rate;
            // The frequency falls from 150 Hz towards 50 Hz, so the phase is summed sample by
            // sample. Putting the changing frequency straight into sin (2 pi f t) would give a
            // different, wrong sweep.
            phase += twoPi * (50.0 + 100.0 * std::exp (-t / 0.03)) / rate;
            kick[i] = (float) (0.8 * std::exp (-t / 0.08) * std::sin (phase));
        }
        for (std::size_t i = 0; i < snare.size(); ++i)
        {
            const double t = (double) i / rate;
            // Noise over a 190 Hz body, both fading with a 60 ms time constant. Each sample draws
            // one random number, so changing the snare's length also shifts the noise of whatever
            // is rendered after it.
            snare[i] = (float) (std::exp (-t / 0.06) * (0.5 * (random.nextFloat() * 2.0 - 1.0) + 0.3 * std::sin (twoPi * 190.0 * t)));
        }
        float previous = 0.0f;
        for (std::size_t i = 0; i < hat.size(); ++i)
        {
            const float noise = random.nextFloat() * 2.0f - 1.0f;
            hat[i] = (float) (0.3 * std::exp (-(double) i / rate / 0.015)) * (noise - previous); // crude high-pass
            previous = noise;
        }
        std::vector<float> x ((std::size_t) (seconds * rate), 0.0f);
        // An eighth lasts 0.25 s at 120 bpm, so 6 seconds give 24 steps.
        for (int eighth = 0; eighth < (int) (seconds * 4.0); ++eighth)
        {
            const auto at = (std::size_t) (eighth * 0.25 * rate);
            mixInto (x, at, hat);
            // Even eighths are the beats, and half the index is the beat number: eighth 0 is beat
            // 0 and gets the kick, eighth 2 is beat 1 and gets the snare, eighth 4 is a kick
            // again.
            if (eighth % 2 == 0)
                mixInto (x, at, (eighth / 2) % 2 == 0 ? kick : snare);
        }
        // A hit that rings past the end makes mixInto lengthen the buffer, so it is cut back here.
        // At 6 s nothing is lost: the last snare starts at 5.5 s and lasts 0.25 s.
        x.resize ((std::size_t) (seconds * rate));
        return x;
    }

    /** Organ-like triads held for 1.5 s each: six harmonics per note, soft edges. */
    std::vector<float> heldChords()
    {
        const double chords[4][3] = { { 60, 64, 67 }, { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 } };
        std::vector<float> x;
        const auto length = (std::size_t) (1.5 * rate), edge = (std::size_t) (0.02 * rate);
        for (int c = 0; c < 4; ++c)
        {
            // Harmonic h has amplitude 0.08 / h, which sums to about 0.196 per note over six
            // harmonics. Three notes therefore stay below 0.59 even if all peaks coincide.
            std::vector<float> chord (length, 0.0f);
            for (double note : chords[c])
                for (int h = 1; h <= 6; ++h)
                    for (std::size_t i = 0; i < length; ++i)
                        chord[i] += (float) (0.08 / h * std::sin (twoPi * h * hz (note) * (double) i / rate));
            // Ramps both ends over 20 ms. Without the ramp a chord would stop in the middle of a
            // cycle, and that step would put a click into a take meant to have soft edges.
            for (std::size_t i = 0; i < edge; ++i)
            {
                chord[i] *= (float) i / (float) edge;
                chord[length - 1 - i] *= (float) i / (float) edge;
            }
            // Mixing in at the current end appends, so the chords follow one another without a
            // gap.
            mixInto (x, x.size(), chord);
        }
        return x;
    }

    /** A plucked string (Karplus–Strong) of the given pitch and length. */
    std::vector<float> pluck (double midi, double seconds, juce::Random& random, float level = 0.5f)
    {
        // The delay line has a whole number of samples, so the pitch is slightly off: note 69
        // needs 100.2 samples, gets 100 and sounds at 441 Hz.
        const auto period = (std::size_t) std::lround (rate / hz (midi));
        std::vector<float> line (period), out ((std::size_t) (seconds * rate));
        for (auto& s : line)
            s = level * (random.nextFloat() * 2.0f - 1.0f);
        std::size_t index = 0;
        for (auto& s : out)
        {
            const auto next = (index + 1) % period;
            s = line[index];
            // The old value has already gone to the output. Averaging it with its neighbour on
            // each trip round the line dulls the high partials faster than the low ones, and the
            // factor 0.996 makes the whole string die away.
            line[index] = 0.996f * 0.5f * (line[index] + line[next]);
            index = next;
        }
        return out;
    }

    /** A plucked line, each note damped when the next is struck. */
    std::vector<float> pluckedNotes (juce::Random& random)
    {
        std::vector<float> x;
        const double melody[] = { 52, 55, 57, 59, 62, 59, 57, 55, 52, 50, 52, 55 };
        // Notes start 0.33 s apart and last 0.32 s, so they never overlap. The 10 ms between them
        // is silence that mixInto fills in.
        for (std::size_t i = 0; i < std::size (melody); ++i)
            mixInto (x, (std::size_t) ((double) i * 0.33 * rate), pluck (melody[i], 0.32, random));
        return x;
    }

    // Four chords 1.2 s apart whose strings ring for 1.5 s, so each chord still sounds under the
    // start of the next. The three strings of a chord enter 12 ms apart.
    std::vector<float> pluckedChords (juce::Random& random)
    {
        std::vector<float> x;
        const double chords[4][3] = { { 52, 59, 64 }, { 57, 64, 69 }, { 50, 57, 62 }, { 55, 59, 67 } };
        for (int c = 0; c < 4; ++c)
            for (int n = 0; n < 3; ++n) // a quick strum
                mixInto (x, (std::size_t) ((c * 1.2 + n * 0.012) * rate), pluck (chords[c][n], 1.5, random, 0.3f));
        return x;
    }
} // namespace

// Prints the classification of a small synthetic corpus with its reasons and
// measures, and holds each take to the kind and confidence measured (seed 4242).
TEST (SourceClassificationMeasurement, SmallSyntheticCorpus)
{
    constexpr std::int64_t seed = 4242;
    std::printf ("corpus seed %lld\n", (long long) seed);
    // One generator serves all noisy takes. The corpus list is evaluated from left to right, so
    // reordering takes or drawing more numbers in one of them changes the later ones and may move
    // their measured confidence.
    juce::Random random (seed);

    auto singer = SyntheticVoice::tenor (rate);
    // The copy is needed: inserting a vector's own range into itself is not allowed, as growing it
    // can invalidate the source iterators.
    const auto phrase = singer.notes;
    singer.notes.insert (singer.notes.end(), phrase.begin(), phrase.end());

    // Pairs a rendered take with the outcome recorded for it. The last two fields are
    // measurements, so a deliberate change to the generators or the classifier means measuring
    // them again.
    struct Take
    {
        const char* name;
        std::vector<float> samples;
        AlgorithmKind kind;  // as measured
        float confidence;
    };
    // The plucked single-note line reads as general: windows that span a note change
    // count as several pitches, and the noisy attacks as drum-like hits.
    const Take corpus[] = { { "sung melody", SyntheticVoice::render (singer).samples, AlgorithmKind::soloMelody, 0.97f },
                            { "drum loop", drumLoop (6.0, random), AlgorithmKind::rhythmic, 0.94f },
                            { "held chords", heldChords(), AlgorithmKind::polySustain, 0.82f },
                            { "plucked notes", pluckedNotes (random), AlgorithmKind::general, 0.55f },
                            { "plucked chords", pluckedChords (random), AlgorithmKind::polyAttack, 0.65f } };

    for (const auto& take : corpus)
    {
        const auto count = (std::int64_t) take.samples.size();
        const auto analysis = analysePitch (take.samples.data(), count, rate, {}, {});
        // Stops the test here, since the classification below dereferences the analysis.
        ASSERT_NE (analysis, nullptr);
        const auto c = classifyFeatures (take.samples.data(), count, rate, *analysis, {});
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->kind, take.kind) << take.name;
        EXPECT_NEAR (c->confidence, take.confidence, 0.05f) << take.name;
        const auto usable = usableAlgorithm (c->kind);
        // Uses the detected kind, even where usableAlgorithm would put another in its place; the
        // printout marks that case.
        const auto events = analyseForEngine (c->kind, take.samples.data(), count, rate, analysis, {});
        std::printf ("%-14s -> %-12s %.2f  (%zu events)  %s\n", take.name, algorithmInfo (c->kind).name, c->confidence,
                     events->notes.size(), c->reasons.joinIntoString (" / ").toRawUTF8());
        std::printf ("    voiced %.2f tonal %.2f poly %.2f onsets %.1f/s broadband %.2f tailTonal %.2f decay %.1f dB/s attack %.1f ms "
                     "fast %.2f tailSpread %.1f tailDrop %.1f dB drumOverPitch %.2f flatness %.2f inharm %.2f clarity %.2f%s\n",
                     c->voicedShare, c->tonalShare, c->polyShare, c->onsetRate, c->broadbandShare, c->tailTonalShare,
                     c->decayDbPerSecond, c->attackMs, c->fastAttackShare, c->tailSpreadSemitones, c->tailDropDb,
                     c->drumOverPitchShare, c->medianFlatness, c->medianInharmonicity, c->medianClarity,
                     usable != c->kind ? " (not available without the experimental setting)" : "");
    }
}
} // namespace kelmora::manual
