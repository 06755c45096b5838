#include "manual/analysis/KeyFinder.h"

#include "manual/analysis/AnalysisFrameFixtures.h"
#include "manual/analysis/WorkMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace kelmora::manual::key::key_finder_test
{
namespace
{
    using test::FrameBuilder;
    constexpr double hop = FrameBuilder::hop;

    /** One sung note: a pitch held for some seconds, then a rest. */
    struct Sung
    {
        float pitch;
        double seconds;
        double restAfter = 0.05; // three or more unvoiced frames keep notes apart
    };

    FrameBuilder sing (const std::vector<Sung>& melody)
    {
        FrameBuilder b;
        for (const auto& note : melody)
            b.add (note.pitch, (int) std::lround (note.seconds / hop)).add (0.0f, (int) std::lround (note.restAfter / hop));
        return b;
    }

    /** A C major line: every scale degree, ending on the tonic. */
    std::vector<Sung> cMajorLine (float offset = 0.0f, double seconds = 0.4)
    {
        std::vector<Sung> melody;
        for (const float pitch : { 60.0f, 62.0f, 64.0f, 65.0f, 67.0f, 69.0f, 71.0f, 72.0f, 67.0f, 64.0f, 62.0f, 60.0f })
            melody.push_back ({ pitch + offset, seconds });
        return melody;
    }

    Result run (const FrameBuilder& b, const Settings& settings = {})
    {
        return findKey (buildInput (b.frames, hop, settings), settings);
    }

    void expectEmpty (const Result& result)
    {
        EXPECT_EQ (result.status, 1);
        EXPECT_EQ (result.key, -1);
        EXPECT_EQ (result.secondKey, -1);
        EXPECT_EQ (result.confidence, 0.0f);
        EXPECT_EQ (result.agreement, 0);
        EXPECT_EQ (result.candidates, 0);
        for (float value : result.combined)
            EXPECT_EQ (value, 0.0f);
        for (const auto& row : result.scores)
            for (float value : row)
                EXPECT_EQ (value, 0.0f);
        EXPECT_TRUE (result.input.notes.empty());
    }

    /** An Input whose notes sit exactly on the given pitch classes (no split). */
    Input inputOf (const std::vector<std::pair<int, double>>& notesAndWeights)
    {
        Input input;
        double start = 0.0;
        for (const auto& [note, weight] : notesAndWeights)
        {
            SungNote sung;
            sung.start = start;
            sung.duration = weight;
            sung.weight = weight;
            sung.pitch = (float) note;
            sung.note = note;
            sung.share = 1.0f;
            input.notes.push_back (sung);
            input.weights[(std::size_t) (note % 12)] += weight;
            input.totalWeight += weight;
            start += weight + 0.1;
        }
        for (double w : input.weights)
            input.pitchClassCount += w >= 0.02 * input.totalWeight ? 1 : 0;
        return input;
    }
} // namespace

TEST (KeyFinder, NoMaterialGivesTheEmptyResult)
{
    expectEmpty (findKey (buildInput ({}, hop, {}), {}));

    const auto melody = sing (cMajorLine());
    expectEmpty (findKey (buildInput (melody.frames, 0.0, {}), {}));

    // unvoiced frames and frames below the clarity limit hold no note
    FrameBuilder unclear;
    unclear.add (60.0f, 400, 0.49f).add (0.0f, 100);
    expectEmpty (run (unclear));
}

TEST (KeyFinder, FindsCMajorAndItsRelativeMinorApart)
{
    const auto major = run (sing (cMajorLine()));
    EXPECT_EQ (major.key, 0);
    EXPECT_GT (major.confidence, 0.0f);
    EXPECT_GE (major.agreement, 3);

    // A natural minor: the same pitch classes, resting on A
    std::vector<Sung> minor;
    for (const float pitch : { 57.0f, 60.0f, 64.0f, 62.0f, 60.0f, 59.0f, 57.0f, 64.0f, 65.0f, 64.0f, 62.0f, 59.0f, 57.0f })
        minor.push_back ({ pitch, pitch == 57.0f ? 0.9 : 0.35, pitch == 57.0f ? 0.4 : 0.05 });
    EXPECT_EQ (run (sing (minor)).key, 21);
}

TEST (KeyFinder, StatusSaysWhetherThereWasEnoughMaterial)
{
    // 12 notes of 0.4 s: 4.8 s of singing is under 6 s, yet the result is filled
    const auto tooShort = run (sing (cMajorLine()));
    EXPECT_LT (tooShort.input.totalWeight, 6.0);
    EXPECT_EQ (tooShort.status, 1);
    EXPECT_GE (tooShort.key, 0);

    // 12 notes of 0.6 s on 7 classes: enough
    EXPECT_EQ (run (sing (cMajorLine (0.0f, 0.6))).status, 0);

    // 7 notes over more than 6 s
    std::vector<Sung> seven;
    for (const float pitch : { 60.0f, 62.0f, 64.0f, 65.0f, 67.0f, 69.0f, 71.0f })
        seven.push_back ({ pitch, 1.0 });
    const auto fewNotes = run (sing (seven));
    EXPECT_EQ (fewNotes.input.notes.size(), 7u);
    EXPECT_EQ (fewNotes.status, 2);

    // 8 notes on only 4 prominent classes
    std::vector<Sung> fourClasses;
    for (const float pitch : { 60.0f, 64.0f, 67.0f, 72.0f, 60.0f, 64.0f, 67.0f, 72.0f })
        fourClasses.push_back ({ pitch, 1.0 });
    const auto fewClasses = run (sing (fourClasses));
    EXPECT_EQ (fewClasses.input.pitchClassCount, 3);
    EXPECT_EQ (fewClasses.status, 2);
    EXPECT_EQ (fewClasses.key, 0);
}

TEST (KeyFinder, ConsistentDetuningIsRemovedByTheCircularMean)
{
    const auto result = run (sing (cMajorLine (0.3f, 0.6)));
    EXPECT_FALSE (result.input.tuningFromScaleFit);
    EXPECT_GT (result.input.coherence, 0.99f);
    EXPECT_NEAR (result.input.tuningCents, 30.0f, 0.5f);
    for (const auto& note : result.input.notes)
    {
        EXPECT_NEAR (note.pitch, (float) note.note, 0.005f);
        EXPECT_GT (note.share, 0.999f);
    }
    EXPECT_EQ (result.key, 0);
}

TEST (KeyFinder, ScaleFitTuningPrefersTheOffsetNearestZeroAmongNearlyBestFits)
{
    Settings forceScaleFit;
    forceScaleFit.minCoherence = 1.1f; // never trust the circular mean

    struct Case
    {
        float offset;
        float expectedCents;
    };
    // 10 cents sharp: 0 cents loses under 0.005 of fit, so it wins over the exact +10.
    // 30 cents sharp: +30 fits best, but +15 loses under 0.005 (+10 more) and is nearest 0.
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 0.1f, 0.0f }, Case { 0.3f, 15.0f } })
    {
        SCOPED_TRACE (c.offset);
        const auto input = buildInput (sing (cMajorLine (c.offset, 0.6)).frames, hop, forceScaleFit);
        EXPECT_TRUE (input.tuningFromScaleFit);
        EXPECT_EQ (input.tuningCents, c.expectedCents);
    }

    // Offsets scattered round the circle: the coherence is low and the search decides.
    std::vector<Sung> scattered;
    const float offsets[] = { 0.0f, 0.25f, -0.5f, -0.25f };
    int i = 0;
    for (const auto& note : cMajorLine (0.0f, 0.6))
        scattered.push_back ({ note.pitch + offsets[i++ % 4], note.seconds });
    const auto input = buildInput (sing (scattered).frames, hop, Settings {});
    EXPECT_LT (input.coherence, 0.25f);
    EXPECT_TRUE (input.tuningFromScaleFit);
    EXPECT_GE (input.tuningCents, -50.0f);
    EXPECT_LE (input.tuningCents, 45.0f);
    EXPECT_EQ (std::fmod (input.tuningCents, 5.0f), 0.0f);

    Settings noSearch;
    noSearch.scaleFitTuning = false;
    const auto plain = buildInput (sing (scattered).frames, hop, noSearch);
    EXPECT_FALSE (plain.tuningFromScaleFit);
    EXPECT_EQ (plain.tuningCents, 0.0f);
}

TEST (KeyFinder, SoftSplitSharesANoteBetweenNeighbouringClasses)
{
    Settings settings;
    settings.minCoherence = 1.1f;
    settings.scaleFitTuning = false; // keep the tuning at 0 so the offset shows in the split
    const auto input = buildInput (sing ({ { 60.5f, 1.0 } }).frames, hop, settings);
    ASSERT_EQ (input.notes.size(), 1u);
    EXPECT_EQ (input.notes[0].note, 61); // halves away from zero
    EXPECT_NEAR (input.notes[0].share, 0.5f, 1e-6f);
    EXPECT_NEAR (input.weights[0], input.weights[1], 1e-9); // the neighbour on the side of the pitch is C

    const auto onGrid = buildInput (sing ({ { 60.0f, 1.0 } }).frames, hop, settings);
    EXPECT_NEAR (onGrid.notes[0].share, 0.99966f, 1e-5f);
    EXPECT_NEAR (onGrid.totalWeight, input.totalWeight, 1e-9);
}

TEST (KeyFinder, EqualCombinedValuesRankTheLowerKeyFirst)
{
    // Only the scale fit counts: C major and A minor share their scale exactly.
    Settings settings;
    settings.scoringWeights = { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f };
    const auto result = findKey (inputOf ({ { 60, 1.0 }, { 62, 1.0 }, { 64, 1.0 }, { 65, 1.0 }, { 67, 1.0 }, { 69, 1.0 }, { 71, 1.0 }, { 72, 1.0 } }),
                                 settings);
    EXPECT_EQ (result.key, 0);
    EXPECT_EQ (result.secondKey, 21);
    EXPECT_EQ (result.confidence, 0.0f);
    EXPECT_EQ (result.candidates, 2);
    EXPECT_EQ (topKeys (result.scores[scaleFit]), (std::vector<int> { 0, 21 }));
}

TEST (KeyFinder, WithAllScoringWeightsZeroTheResultIsCMajorWithoutConfidence)
{
    Settings settings;
    settings.scoringWeights = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const auto result = findKey (inputOf ({ { 62, 1.0 }, { 66, 1.0 }, { 69, 1.0 } }), settings);
    for (float value : result.combined)
        EXPECT_EQ (value, 0.0f);
    EXPECT_EQ (result.key, 0);
    EXPECT_EQ (result.confidence, 0.0f);
}

TEST (KeyFinder, EvenHistogramGivesNoCorrelationAndFlatProbabilities)
{
    std::vector<std::pair<int, double>> chromatic;
    for (int n = 60; n < 72; ++n)
        chromatic.push_back ({ n, 1.0 });
    const auto result = findKey (inputOf (chromatic), {});
    for (const auto scoring : { krumhanslKessler, temperleyKostkaPayne, aardenEssen, scaleFit })
        for (std::size_t k = 0; k < 24; ++k)
        {
            if (scoring != scaleFit)
            {
                EXPECT_EQ (result.scores[scoring][k], 0.0f);
            }
            EXPECT_NEAR (result.probabilities[scoring][k], 1.0f / 24.0f, 1e-7f); // equal scores
        }
}

TEST (KeyFinder, ProfilesPeakOnTheTonicOfTheirOwnScale)
{
    // A G major melody weighted on tonic, third and fifth: every profile names it.
    const auto result = findKey (inputOf ({ { 67, 2.0 }, { 69, 1.0 }, { 71, 1.5 }, { 72, 1.0 }, { 74, 1.5 }, { 76, 1.0 }, { 78, 1.0 } }), {});
    EXPECT_EQ (result.key, 7); // G major
    for (const auto scoring : { krumhanslKessler, temperleyKostkaPayne, aardenEssen })
    {
        const auto top = topKeys (result.scores[scoring]);
        ASSERT_FALSE (top.empty());
        EXPECT_EQ (top.front(), 7) << "scoring " << scoring;
    }
}

TEST (KeyFinder, HeaviestNotesAddToTheTonalCentre)
{
    // The heaviest notes sit on C, E, G and A; all others on D. Three of them
    // count for fewer than 40 notes, a tenth of the notes from 40 on.
    const auto tonalCentreOfA = [] (int notes) {
        std::vector<std::pair<int, double>> material { { 60, 1.0 }, { 64, 0.99 }, { 67, 0.98 }, { 69, 0.97 } };
        while ((int) material.size() < notes)
            material.push_back ({ 62, 0.5 });
        const auto result = findKey (inputOf (material), {});
        const auto& x = result.input.weights;
        const double third = (x[1] - x[0]) / result.input.totalWeight; // A major: x[A + 4] − x[A + 3]
        return result.scores[tonalCentre][9] - 0.25 * third;
    };
    EXPECT_NEAR (tonalCentreOfA (39), 0.0, 1e-6);
    EXPECT_NEAR (tonalCentreOfA (40), 0.97 / (1.0 + 0.99 + 0.98 + 0.97), 1e-6);

    // 100 notes add ten: the four above and six of the equal D notes
    std::vector<std::pair<int, double>> hundred { { 60, 1.0 }, { 64, 1.0 }, { 67, 1.0 }, { 69, 1.0 } };
    while (hundred.size() < 100)
        hundred.push_back ({ 62, 0.5 });
    const auto result = findKey (inputOf (hundred), {});
    const auto& x = result.input.weights;
    const double third = (x[6] - x[5]) / result.input.totalWeight; // D major: x[F#] − x[F]
    EXPECT_NEAR (result.scores[tonalCentre][2] - 0.25 * third, 3.0 / 7.0, 1e-6);

    // a single note adds itself once
    const auto single = findKey (inputOf ({ { 65, 0.5 } }), {});
    EXPECT_NEAR (single.scores[tonalCentre][5], 1.0, 1e-6); // F major: E over F only, third term 0
}

TEST (KeyFinder, OnlyTheEndOfTheMaterialDecidesTheLastNotesPhraseEnd)
{
    // A kept note, then within 0.1 s a detected note too light to keep
    // (70 ms), then 0.5 s of unvoiced frames to the end of the material.
    FrameBuilder b;
    b.add (60.0f, 200).add (0.0f, 20).add (64.0f, 14).add (0.0f, 100);
    const auto input = buildInput (b.frames, hop, {});
    ASSERT_EQ (input.notes.size(), 1u);
    EXPECT_FALSE (input.notes[0].phraseEnd);
    EXPECT_TRUE (input.finalPhraseEnd);

    const auto result = findKey (input, {});
    // the final phrase end adds min(3, 2 × duration) = 2 and the heaviest note min(2, 1) = 1, both on C
    // (all of it on C but for the 0.03 % that the split gives C sharp)
    EXPECT_NEAR (result.scores[tonalCentre][0], 0.99966f, 1e-5f);
}

TEST (KeyFinder, TopKeysHoldEveryKeyWithinAMillionthOfTheBestAndNeverNaN)
{
    std::array<float, 24> scores {};
    scores.fill (0.1f);
    scores[3] = 0.5f;
    scores[17] = 0.5f - 5e-7f;
    scores[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (topKeys (scores), (std::vector<int> { 3, 17 }));
    scores.fill (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (topKeys (scores).empty());
}
} // namespace kelmora::manual::key

namespace kelmora::manual::key::key_finder_test
{
TEST (KeyFinder, ACancelledBuildStopsAtItsNextQuestion)
{
    // Ten lines, so that every stage asks more than once on the way.
    std::vector<Sung> lines;
    for (int i = 0; i < 10; ++i)
    {
        const auto line = cMajorLine();
        lines.insert (lines.end(), line.begin(), line.end());
    }
    const auto melody = sing (lines);
    const auto whole = buildInput (melody.frames, hop, {});
    ASSERT_EQ (whole.notes.size(), 120u);

    int questions = 0;
    const auto kept = buildInput (melody.frames, hop, {}, [&] { return ++questions > 0; });
    EXPECT_EQ (kept.notes.size(), whole.notes.size());
    EXPECT_EQ (kept.weights, whole.weights);
    ASSERT_GE (questions, 3) << "the copy, the segmentation as it goes and the end";

    // Refused at any of them, the build comes back unfinished after one more question at most.
    // A stage that worked on past the refusal would ask nothing more (its pace has stopped), so
    // the frames and notes the stages handle after it are counted: a block of the segmentation
    // (64 frames) at most, as it steps to the end of a pass (62 measured).
    std::int64_t mostAfter = 0;
    for (int allowed = 0; allowed < questions; ++allowed)
    {
        SCOPED_TRACE (allowed);
        WorkMeter meter;
        const WorkMeter::Installed installed (meter);
        WorkMeter atRefusal;
        int asked = 0;
        const auto cut = buildInput (melody.frames, hop, {},
                                     [&]
                                     {
                                         if (++asked == allowed + 1)
                                             atRefusal = meter;
                                         return asked <= allowed;
                                     });
        EXPECT_LE (asked, allowed + 2) << "one more question at most after the first refusal";
        EXPECT_LT (cut.notes.size(), whole.notes.size());
        const auto after = (meter.frames - atRefusal.frames) + (meter.notes - atRefusal.notes);
        mostAfter = std::max (mostAfter, after);
        EXPECT_LE (after, 64) << "frames and notes handled after the refusal";
    }
    std::cout << "[ measured ] " << questions << " questions; at most " << mostAfter << " frames and notes after a refusal\n";

    // A long silence is copied in pieces of 8192 frames, with a question for each, and
    // the segmentation asks after every 512 frames it looks at, and once at its end.
    FrameBuilder silence;
    silence.add (0.0f, 20000);
    int asked = 0;
    buildInput (silence.frames, hop, {}, [&] { return ++asked > 0; });
    EXPECT_EQ (asked, 3 + 20000 / 512 + 1);
}
} // namespace kelmora::manual::key
