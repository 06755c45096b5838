#include "manual/analysis/KeyFinder.h"
#include "manual/analysis/PitchAnalysis.h"

#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kelmora::manual
{
namespace
{
    using test::SyntheticVoice;

    const char* const keyNames[24] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B",
                                       "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm" };

    /** A sung melody in a key: two phrases that wander over the scale in small
        steps, lean on the tonic triad and end on the tonic with a rest. */
    test::SyntheticVoiceSettings melodyInKey (int key, std::int64_t seed, double rate)
    {
        static constexpr int major[] = { 0, 2, 4, 5, 7, 9, 11 };
        static constexpr int minor[] = { 0, 2, 3, 5, 7, 8, 10 };
        const int* scale = key < 12 ? major : minor;
        const int tonic = key % 12;
        const double base = 48.0 + (tonic >= 7 ? tonic - 12 : tonic); // tonic between F#2 and F#3, sung an octave up

        juce::Random random (seed);
        auto settings = SyntheticVoice::tenor (rate);
        settings.notes.clear();
        settings.seed = (std::uint32_t) seed;
        for (int phrase = 0; phrase < 3; ++phrase)
        {
            int degree = random.nextBool() ? 7 : 4; // start on the upper tonic or the fifth
            for (int i = 0; i < 7; ++i)
            {
                const int step = random.nextInt (5) - 2; // -2 .. +2 scale steps
                degree = std::clamp (degree + (step == 0 ? 1 : step), 0, 11);
                const int octave = degree / 7;
                const double pitch = base + 12.0 + 12.0 * octave + scale[degree % 7];
                const bool triad = degree % 7 == 0 || degree % 7 == 2 || degree % 7 == 4;
                settings.notes.push_back ({ pitch, (triad ? 0.35 : 0.22) + 0.1 * random.nextDouble(), random.nextBool() ? 0.0 : 0.06, 1.0f });
            }
            // cadence: the second or seventh degree, then the tonic held
            settings.notes.push_back ({ base + 12.0 + scale[random.nextBool() ? 1 : 4], 0.3, 0.0, 1.0f });
            settings.notes.push_back ({ base + 12.0, 0.8, 0.45, 1.0f });
        }
        return settings;
    }
} // namespace

// Prints how often the key finder names the key of synthetic sung melodies in
// all 24 keys (pitch analysis included). Measured: 24 of 24.
TEST (KeyFinderMeasurement, KeysOfSyntheticMelodies)
{
    constexpr double rate = 22050.0; // the voice stays under 5 kHz; halves the analysis time
    constexpr std::int64_t seed = 2024;
    std::printf ("melody seed %lld\n", (long long) seed);

    key::Settings settings;
    int correct = 0, relative = 0, enough = 0;
    for (int k = 0; k < 24; ++k)
    {
        const auto clip = SyntheticVoice::render (melodyInKey (k, seed + k, rate));
        const auto analysis = analysePitch (clip.samples.data(), (std::int64_t) clip.samples.size(), rate, {}, {});
        ASSERT_NE (analysis, nullptr);
        const auto result = key::findKey (key::buildInput (analysis->frames, analysis->hopSeconds, settings), settings);
        const bool right = result.key == k;
        const int relativeKey = k < 12 ? 12 + (k + 9) % 12 : (k - 12 + 3) % 12;
        correct += right ? 1 : 0;
        relative += result.key == relativeKey ? 1 : 0;
        enough += result.status == 0 ? 1 : 0;
        std::printf ("%-4s -> %-4s (second %-4s) confidence %.2f agreement %d status %d tuning %+5.1f cents%s\n", keyNames[k],
                     result.key >= 0 ? keyNames[result.key] : "-", result.secondKey >= 0 ? keyNames[result.secondKey] : "-",
                     result.confidence, result.agreement, result.status, result.input.tuningCents, right ? "" : "  <- wrong");
    }
    std::printf ("correct %d of 24 (relative key instead: %d); enough material in %d\n", correct, relative, enough);
    EXPECT_GE (correct, 22);
}
} // namespace kelmora::manual
