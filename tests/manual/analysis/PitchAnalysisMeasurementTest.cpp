/*
 * Measures analysePitch on audio whose notes are known: four synthetic singers, each rendered once
 * with its preset phrase and once with a random melody from a fixed seed. compare pairs the
 * rendered notes with the detected ones and adds counts and absolute errors to an Errors, which is
 * printed as one row per singer and then pooled. Only the pooled figures are held to bounds; the
 * rows are there to be read.
 */
#include "manual/analysis/PitchAnalysis.h"

#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace kelmora::manual
{
namespace
{
    using test::SyntheticVoice;
    using test::SyntheticVoiceSettings;

    // The three lists grow together, one entry per found note, so each holds `found` values.
    // compare leaves `detected` alone; the test adds it from the whole analysis.
    struct Errors
    {
        int rendered = 0, found = 0, detected = 0;
        std::vector<double> onsetMs, offsetMs, pitchCents;
    };

    // Takes a copy because sorting would disorder the caller's list. The index is cut down to a
    // whole number: 84 values at 0.5 give 41.5 and so index 41, the lower of the two middle ones.
    // `fraction` must stay within 0 to 1.
    double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        return values[(std::size_t) (fraction * (double) (values.size() - 1))];
    }

    /** A rendered note is found when one detected note covers more than half of
        it within half a semitone; the errors are those of that note. */
    void compare (const test::SyntheticVoiceClip& clip, const Analysis& analysis, Errors& errors)
    {
        for (const auto& truth : clip.notes)
        {
            ++errors.rendered;
            const DetectedNote* best = nullptr;
            double bestOverlap = 0.0;
            for (const auto& note : analysis.notes)
            {
                // Negative when the notes lie apart, so such a note cannot replace the starting 0.
                // A truth of 1.0 to 1.4 s and a note of 1.1 to 1.5 s give 1.4 - 1.1 = 0.3 s, more
                // than the 0.2 s needed below.
                const double overlap = std::min (note.end, truth.endSeconds) - std::max (note.start, truth.startSeconds);
                if (overlap > bestOverlap)
                {
                    bestOverlap = overlap;
                    best = &note;
                }
            }
            if (best == nullptr || bestOverlap <= 0.5 * (truth.endSeconds - truth.startSeconds)
                || std::abs (best->centre - truth.midiPitch) >= 0.5)
                continue;
            ++errors.found;
            errors.onsetMs.push_back (1000.0 * std::abs (best->start - truth.startSeconds));
            errors.offsetMs.push_back (1000.0 * std::abs (best->end - truth.endSeconds));
            errors.pitchCents.push_back (100.0 * std::abs (best->centre - truth.midiPitch));
        }
    }

    /** A random melody of detached and legato notes in a singer's range. */
    SyntheticVoiceSettings randomMelody (SyntheticVoiceSettings settings, std::int64_t seed, double lowest)
    {
        juce::Random random (seed);
        settings.notes.clear();
        for (int i = 0; i < 16; ++i)
        {
            test::SyntheticNote note;
            // 0 to 12 semitones are added, so a lowest of 40 gives 40 to 52.
            note.midiPitch = lowest + random.nextInt (13);
            note.durationSeconds = 0.15 + 0.45 * random.nextDouble();
            note.restAfterSeconds = random.nextBool() ? 0.0 : 0.05 + 0.25 * random.nextDouble();
            settings.notes.push_back (note);
        }
        settings.seed = (std::uint32_t) seed;
        return settings;
    }
} // namespace

// Prints how well the analysis finds the notes of synthetic singers. Measured
// (seed 7331): 84 of 84 notes found, 85 detected; onset median 2.9 ms, offset
// median 11.7 ms, pitch median 5.3 cents. The bounds fail at twice those errors.
TEST (PitchAnalysisMeasurement, NotesOfSyntheticSingers)
{
    constexpr double rate = 48000.0;
    constexpr std::int64_t seed = 7331;
    std::printf ("melody seed %lld\n", (long long) seed);

    struct Singer
    {
        const char* name;
        SyntheticVoiceSettings settings;
        double lowest;
    };
    const Singer singers[] = { { "low male", SyntheticVoice::lowMale (rate), 40.0 },
                               { "tenor", SyntheticVoice::tenor (rate), 50.0 },
                               { "alto", SyntheticVoice::alto (rate), 55.0 },
                               { "soprano", SyntheticVoice::soprano (rate), 64.0 } };

    Errors all;
    for (const auto& singer : singers)
    {
        Errors errors;
        for (const auto& settings : { singer.settings, randomMelody (singer.settings, seed, singer.lowest) })
        {
            const auto clip = SyntheticVoice::render (settings);
            const auto analysis = analysePitch (clip.samples.data(), (std::int64_t) clip.samples.size(), rate, {}, {});
            ASSERT_NE (analysis, nullptr);
            compare (clip, *analysis, errors);
            errors.detected += (int) analysis->notes.size();
        }
        std::printf ("%-9s found %2d of %2d (%2d detected); onset median %5.1f ms, p90 %5.1f; offset median %5.1f ms, p90 %5.1f; "
                     "pitch median %4.1f cents, max %4.1f\n",
                     singer.name, errors.found, errors.rendered, errors.detected,
                     percentile (errors.onsetMs, 0.5), percentile (errors.onsetMs, 0.9),
                     percentile (errors.offsetMs, 0.5), percentile (errors.offsetMs, 0.9),
                     percentile (errors.pitchCents, 0.5), percentile (errors.pitchCents, 1.0));
        all.rendered += errors.rendered;
        all.found += errors.found;
        all.detected += errors.detected;
        // Single errors are pooled, not the singers' medians, so each found note weighs the same.
        all.onsetMs.insert (all.onsetMs.end(), errors.onsetMs.begin(), errors.onsetMs.end());
        all.offsetMs.insert (all.offsetMs.end(), errors.offsetMs.begin(), errors.offsetMs.end());
        all.pitchCents.insert (all.pitchCents.end(), errors.pitchCents.begin(), errors.pitchCents.end());
    }

    const double share = (double) all.found / (double) all.rendered;
    std::printf ("all       found %.0f %% of %d notes (%d detected); onset median %.1f ms; offset median %.1f ms; pitch median %.1f cents\n",
                 100.0 * share, all.rendered, all.detected, percentile (all.onsetMs, 0.5), percentile (all.offsetMs, 0.5),
                 percentile (all.pitchCents, 0.5));
    // With 84 notes at least 80 must be found: 80 / 84 is 0.952, 79 / 84 only 0.940.
    EXPECT_GE (share, 0.95);
    // Integer division makes 84 / 20 = 4, so up to 88 detected notes pass. This catches split or
    // invented notes, which the share does not see.
    EXPECT_LE (all.detected, all.rendered + all.rendered / 20);
    EXPECT_LT (percentile (all.onsetMs, 0.5), 5.5);
    EXPECT_LT (percentile (all.offsetMs, 0.5), 20.0);
    EXPECT_LT (percentile (all.pitchCents, 0.5), 10.0);
}
} // namespace kelmora::manual
