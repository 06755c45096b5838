/*
 * Feeds a TempoLearner with host samples of time, beat, tempo, bar start and signature, and checks
 * the anchors it keeps and the TempoMap it builds from them. A sample the map already predicts
 * leaves the points alone; another one becomes an anchor, replaces one close by, or removes those
 * that contradict it. The map's points are the anchors, a point one second beyond each end, and a
 * corner where the tempo lines of two neighbours cross between them. Signatures follow rules of
 * their own and can change while the anchors stay. A long random run at the end checks that times
 * and beats keep rising.
 */
#include "manual/analysis/TempoLearner.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
using kelmora::manual::TempoLearner;
using kelmora::manual::TempoMap;

constexpr double kTolerance = 1e-9;
// Wider than the tolerance for points, because a tempo comes from a small beat difference divided
// by a short time, which magnifies rounding.
constexpr double kBpmTolerance = 1e-6;

// The size is asserted first because the loop indexes both lists. A failed assertion leaves only
// this helper, and the calling test goes on.
void expectPoints (const TempoMap& map, const std::vector<TempoMap::Point>& expected)
{
    ASSERT_EQ (map.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (map.points[i].time, expected[i].time, kTolerance) << "point " << i;
        EXPECT_NEAR (map.points[i].beat, expected[i].beat, kTolerance) << "point " << i;
    }
}

// Compares exactly: an anchor keeps the time of its sample as it came, with no arithmetic in
// between.
void expectAnchorTimes (const TempoLearner& learner, const std::vector<double>& times)
{
    ASSERT_EQ (learner.anchors.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ (learner.anchors[i].time, times[i]) << "anchor " << i;
}

void expectSignatures (const TempoLearner& learner, const std::vector<TempoMap::Signature>& expected)
{
    const auto& signatures = learner.map.signatures;
    ASSERT_EQ (signatures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (signatures[i].beat, expected[i].beat) << "signature " << i;
        EXPECT_EQ (signatures[i].numerator, expected[i].numerator) << "signature " << i;
        EXPECT_EQ (signatures[i].denominator, expected[i].denominator) << "signature " << i;
    }
}

TEST (TempoLearner, FirstSampleGivesOneTempoEverywhere)
{
    TempoLearner learner;
    learner.add (10.0, 20.0, 120.0, 20.0, 4, 4);

    expectAnchorTimes (learner, { 10.0 });
    // At 120 bpm a second holds 2 beats, so the outer points lie at beats 18 and 22. They give the
    // single anchor a slope, which the map continues in both directions.
    expectPoints (learner.map, { { 9.0, 18.0 }, { 10.0, 20.0 }, { 11.0, 22.0 } });
    expectSignatures (learner, { { 20.0, 4, 4 } });
    for (const double t : { -1000.0, 9.5, 10.0, 5000.0 })
        EXPECT_NEAR (learner.map.bpmAt (t), 120.0, kBpmTolerance) << t;
}

TEST (TempoLearner, TempoStepsWhereTheTwoTempoLinesCross)
{
    TempoLearner learner;
    learner.add (0.0, 0.0, 120.0, 0.0, 4, 4);
    learner.add (10.0, 22.0, 150.0, 20.0, 4, 4);

    expectAnchorTimes (learner, { 0.0, 10.0 });
    // The first line is beat = 2t, the second 22 + 2.5 (t - 10) = 2.5t - 3. They are equal at t =
    // 6, beat 12, which becomes the corner between the anchors.
    expectPoints (learner.map, { { -1.0, -2.0 }, { 0.0, 0.0 }, { 6.0, 12.0 }, { 10.0, 22.0 }, { 11.0, 24.5 } });
    EXPECT_NEAR (learner.map.bpmAt (5.0), 120.0, kBpmTolerance);
    EXPECT_NEAR (learner.map.bpmAt (7.0), 150.0, kBpmTolerance);
}

TEST (TempoLearner, RunsStraightWhenTheTempoLinesMeetOutsideTheAnchors)
{
    TempoLearner learner;
    learner.add (0.0, 0.0, 120.0, 0.0, 4, 4);
    learner.add (10.0, 30.0, 150.0, 28.0, 4, 4); // the lines meet at -10 s

    // With no corner between them the anchors are joined directly: 30 beats in 10 s, or 180 bpm,
    // which is neither sample's tempo. Both anchors stay exactly on the map, and the reported
    // tempos appear only beyond them.
    expectPoints (learner.map, { { -1.0, -2.0 }, { 0.0, 0.0 }, { 10.0, 30.0 }, { 11.0, 32.5 } });
}

TEST (TempoLearner, PredictedSampleChangesNothingAndDoesNotAllocate)
{
    TempoLearner learner;
    learner.add (10.0, 20.0, 120.0, 20.0, 4, 4);
    const auto pointsBefore = learner.map.points;

    // The map predicts beat 21 at 10.5 s. Being off by 0.005 beat and 0.04 bpm is within both
    // tolerances, so the call must return without touching the lists or the heap.
    EXPECT_NO_ALLOCATION (learner.add (10.5, 21.005, 120.04, 20.0, 4, 4));

    expectAnchorTimes (learner, { 10.0 });
    expectPoints (learner.map, pointsBefore);
    expectSignatures (learner, { { 20.0, 4, 4 } });
}

TEST (TempoLearner, SampleOffTheLineBecomesANewAnchor)
{
    TempoLearner learner;
    learner.add (10.0, 20.0, 120.0, 20.0, 4, 4);
    // The line predicts beat 24 here, and 0.02 beat is too far off. The tempo is the same, so the
    // two tempo lines are parallel and no corner is added.
    learner.add (12.0, 24.02, 120.0, 24.0, 4, 4);

    expectAnchorTimes (learner, { 10.0, 12.0 });
    expectPoints (learner.map, { { 9.0, 18.0 }, { 10.0, 20.0 }, { 12.0, 24.02 }, { 13.0, 26.02 } });
    expectSignatures (learner, { { 20.0, 4, 4 } }); // 24 lies on a bar line of the 4/4 at 20
}

TEST (TempoLearner, SampleOffInTempoOnlyBecomesANewAnchor)
{
    TempoLearner learner;
    learner.add (10.0, 20.0, 120.0, 20.0, 4, 4);
    // The beat is exactly as predicted. The 0.06 bpm alone makes the difference, where 0.04 was
    // still accepted.
    learner.add (12.0, 24.0, 120.06, 24.0, 4, 4);

    expectAnchorTimes (learner, { 10.0, 12.0 });
}

TEST (TempoLearner, NearbySampleReplacesTheAnchor)
{
    TempoLearner learner;
    learner.add (10.0, 20.0, 120.0, 20.0, 4, 4);
    // Only 0.03 s from the anchor but 0.14 beat off its line, which gives 20.06. Keeping both
    // would put a very steep segment between them, so the newer sample takes the place of the
    // older.
    learner.add (10.03, 20.2, 120.0, 20.0, 4, 4);

    expectAnchorTimes (learner, { 10.03 });
    expectPoints (learner.map, { { 9.03, 18.2 }, { 10.03, 20.2 }, { 11.03, 22.2 } });

    learner.add (10.09, 20.5, 120.0, 20.0, 4, 4); // 0.06 s away: kept beside it
    expectAnchorTimes (learner, { 10.03, 10.09 });
}

TEST (TempoLearner, HostJumpRemovesAnchorsOutOfOrder)
{
    TempoLearner learner;
    learner.add (0.0, 0.0, 120.0, 0.0, 4, 4);
    learner.add (10.0, 22.0, 150.0, 20.0, 4, 4);
    learner.add (20.0, 48.0, 150.0, 48.0, 4, 4);
    expectAnchorTimes (learner, { 0.0, 10.0, 20.0 });

    // Later than the anchor at 10 s but at an earlier beat: that anchor goes, the others agree.
    learner.add (15.0, 10.0, 120.0, 8.0, 4, 4);
    // The anchor at 10 s held beat 22, which cannot come before beat 10 at 15 s. The one at 20 s
    // holds beat 48, later in both time and beat, so it stays.
    expectAnchorTimes (learner, { 0.0, 15.0, 20.0 });
    expectPoints (learner.map,
                  { { -1.0, -2.0 }, { 0.0, 0.0 }, { 15.0, 10.0 }, { 20.0, 48.0 }, { 21.0, 50.5 } });

    // A jump back before every learned beat: every anchor disagrees.
    learner.add (30.0, -1.0, 120.0, -4.0, 4, 4);
    // The old anchors all lie earlier in time but at beats of 0 or more, so none can stand before
    // beat -1 and learning starts afresh.
    expectAnchorTimes (learner, { 30.0 });
    expectPoints (learner.map, { { 29.0, -3.0 }, { 30.0, -1.0 }, { 31.0, 1.0 } });
}

TEST (TempoLearner, IgnoresUnusableSamples)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double time, beat, bpm, barStart;
    };
    // Each row spoils one value and keeps the others usable, so a failure names the check that is
    // missing.
    const Case cases[] = {
        { 1.0, 2.0, 0.0, 0.0 },  { 1.0, 2.0, 1000.0, 0.0 }, { 1.0, 2.0, -120.0, 0.0 },
        { 1.0, 2.0, nan, 0.0 },  { 1.0, 2.0, inf, 0.0 },    { nan, 2.0, 120.0, 0.0 },
        { inf, 2.0, 120.0, 0.0 }, { 1.0, nan, 120.0, 0.0 }, { 1.0, -inf, 120.0, 0.0 },
        { 1.0, 2.0, 120.0, nan }, { 1.0, 2.0, 120.0, inf },
    };

    for (const auto& c : cases)
    {
        // A fresh learner per row, so a sample accepted by mistake cannot hide behind an earlier
        // one.
        TempoLearner learner;
        learner.add (c.time, c.beat, c.bpm, c.barStart, 4, 4);
        EXPECT_TRUE (learner.anchors.empty()) << c.time << ' ' << c.beat << ' ' << c.bpm << ' ' << c.barStart;
        EXPECT_TRUE (learner.map.points.empty());
        EXPECT_TRUE (learner.map.signatures.empty());
    }

    TempoLearner learner;
    // Just under 1000 bpm is still accepted, so the limit itself is the first value refused.
    learner.add (1.0, 2.0, 999.9, 0.0, 4, 4);
    EXPECT_EQ (learner.anchors.size(), 1u);
}

TEST (TempoLearner, CountsBelowOneAreStoredAsOne)
{
    struct Case
    {
        int numerator, denominator, storedNumerator, storedDenominator;
    };
    // The two counts are raised independently: 0/8 becomes 1/8 and 7/-3 becomes 7/1.
    const Case cases[] = { { 0, 0, 1, 1 }, { 0, 8, 1, 8 }, { 7, -3, 7, 1 } };

    for (const auto& c : cases)
    {
        TempoLearner learner;
        learner.add (0.0, 0.0, 120.0, 0.0, c.numerator, c.denominator);
        expectSignatures (learner, { { 0.0, c.storedNumerator, c.storedDenominator } });
    }
}

TEST (TempoLearner, SignatureRules)
{
    TempoLearner learner;
    // All samples in this test lie on the line of 2 beats per second through zero. The tempo map
    // has nothing to learn from them, so any change must come from the signature.
    learner.add (0.0, 0.0, 120.0, 0.0, 4, 4);
    const auto pointsBefore = learner.map.points;

    // On a bar line (within 0.001 beat) with the same signature: nothing new.
    learner.add (2.0, 4.0, 120.0, 4.0005, 4, 4);
    expectSignatures (learner, { { 0.0, 4, 4 } });
    expectPoints (learner.map, pointsBefore);

    // The same signature off the bar lines starts a new one.
    learner.add (1.0, 2.0, 120.0, 2.0, 4, 4);
    // Beat 2 is halfway through the bar that starts at 0, so the bars have shifted although the
    // signature reads the same.
    expectSignatures (learner, { { 0.0, 4, 4 }, { 2.0, 4, 4 } });

    // Another numerator where a signature starts replaces it.
    learner.add (1.0, 2.0, 120.0, 2.0, 3, 4);
    expectSignatures (learner, { { 0.0, 4, 4 }, { 2.0, 3, 4 } });

    // A bar line of the 3/4 section keeps the list; a signature before all others goes first.
    learner.add (4.0, 8.0, 120.0, 8.0, 3, 4);
    // Beat 8 is two bars of three beats after 2. Counted from the 4/4 at 0 it would be a bar line
    // too, but the section in force is the one that starts at 2.
    expectSignatures (learner, { { 0.0, 4, 4 }, { 2.0, 3, 4 } });
    learner.add (-4.0, -8.0, 120.0, -6.0, 6, 8);
    expectSignatures (learner, { { -6.0, 6, 8 }, { 0.0, 4, 4 }, { 2.0, 3, 4 } });

    // The map itself never loses its anchors to signature changes.
    expectAnchorTimes (learner, { 0.0 });
}

TEST (TempoLearner, RandomSamplesKeepAnchorsAndPointsConsistent)
{
    // Fixed and added to each failure message. The engine's sequence is the same everywhere, but
    // the distributions may turn it into different values on another standard library.
    const unsigned seed = 90210;
    std::mt19937 random (seed);
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::uniform_real_distribution<double> advance (0.0, 0.2);
    std::uniform_real_distribution<double> tempo (60.0, 200.0);
    std::uniform_int_distribution<int> event (0, 19);

    TempoLearner learner;
    double time = 0.0, beat = 0.0, bpm = 120.0;
    for (int i = 0; i < 2000; ++i)
    {
        const int what = event (random);
        // One draw in 0 to 19 allows at most one event per sample, so a tempo change, a loop and a
        // clock jump each come up about once in 20 samples.
        if (what == 0)
            bpm = tempo (random);      // tempo change
        if (what == 1)
            beat = std::max (0.0, beat - 16.0); // loop back
        // The beat runs on while the time goes back, so earlier anchors now lie later in time at
        // lower beats and must be removed.
        if (what == 2)
            time -= 1.0;               // host clock jumps back

        // The step follows the event, so the beat already advances at the new tempo in the sample
        // that reports it.
        const double step = advance (random);
        time += step;
        beat += step * bpm / 60.0;
        // The bar start is the last multiple of 4 at or before the beat: beat 9.3 gives 8.
        learner.add (time, beat, bpm, std::floor (beat / 4.0) * 4.0, 4, 4);

        const auto& anchors = learner.anchors;
        ASSERT_FALSE (anchors.empty());
        for (size_t a = 1; a < anchors.size(); ++a)
        {
            // The same 0.05 s below which a new sample replaces its neighbour.
            ASSERT_GT (anchors[a].time - anchors[a - 1].time, 0.05) << "sample " << i;
            ASSERT_GT (anchors[a].beat, anchors[a - 1].beat) << "sample " << i;
        }
        const auto& points = learner.map.points;
        // Even a single anchor gives three points: itself and one on each side.
        ASSERT_GE (points.size(), 3u);
        for (size_t p = 1; p < points.size(); ++p)
        {
            // Both must rise strictly. A repeated time would divide by zero in a lookup, and a
            // repeated beat would leave timeAt without a single answer.
            ASSERT_GT (points[p].time, points[p - 1].time) << "sample " << i;
            ASSERT_GT (points[p].beat, points[p - 1].beat) << "sample " << i;
        }
        // Every accepted sample is on the learned line, within the prediction tolerance.
        ASSERT_NEAR (learner.map.beatAt (time), beat, 0.01) << "sample " << i;
    }
}
} // namespace
