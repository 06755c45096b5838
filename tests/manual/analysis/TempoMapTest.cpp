/*
 * Checks a TempoMap on small hand-built maps: time to beat and back, tempo, bar counting, snapping
 * to lines, comparing two maps and freezing one tempo. The points form a line with corners, beat
 * over time, whose first and last segments continue without end; the signatures divide the beats
 * into bars independently of it. Tempo needs at least two points, so the maps with none or one pin
 * down what each query returns without it. A linear search written out here serves as the
 * reference for the library's own segment lookup.
 */
#include "manual/analysis/TempoMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace kelmora::test::tempo_map_test
{
namespace
{
using kelmora::manual::TempoMap;

constexpr double kTolerance = 1e-9;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// bpmAt differentiates over 2 ms, so its value carries rounding of beat / 0.002.
constexpr double kBpmTolerance = 1e-6;

// Two points are enough, since the segment continues both ways: 120 bpm gives beat 2 at 1 s and
// beat -2 at -1 s. Without signatures, bars count as 4/4 from beat 0.
TempoMap constantMap (double bpm)
{
    TempoMap map;
    map.points = { { 0.0, 0.0 }, { 1.0, bpm / 60.0 } };
    return map;
}

/** 120 bpm up to 6 s, 150 bpm after, as learned from two host samples. */
TempoMap tempoStepMap()
{
    TempoMap map;
    map.points = { { -1.0, -2.0 }, { 0.0, 0.0 }, { 6.0, 12.0 }, { 10.0, 22.0 }, { 11.0, 24.5 } };
    return map;
}

/** Rule of the segment lookup written out as a linear search. */
double referenceBeatAt (const TempoMap& map, double time)
{
    const auto& points = map.points;
    // Starts with the last segment, which covers times after all points. The loop tries the inner
    // points alone, so a time before the first point gets the first segment, and a time exactly on
    // an inner point belongs to the segment that begins there. Needs at least two points.
    size_t later = points.size() - 1;
    for (size_t i = 1; i + 1 < points.size(); ++i)
    {
        if (points[i].time > time)
        {
            later = i;
            break;
        }
    }
    const auto& a = points[later - 1];
    const auto& b = points[later];
    // Written as a negation so that a NaN time counts as no duration too. Either way the division
    // below is avoided.
    if (! (b.time > a.time))
        return a.beat;
    return a.beat + (b.beat - a.beat) * (time - a.time) / (b.time - a.time);
}

TEST (TempoMap, MapWithoutPointsHasNoTempoAndCountsBarsInFourFour)
{
    const TempoMap empty;
    // A tempo of 0 means there is none. The snap on the next line then hands the time back
    // unchanged, as beats cannot be converted to times.
    EXPECT_EQ (empty.bpmAt (2.0), 0.0);
    EXPECT_EQ (empty.nearestLine (3.7, 1.0), 3.7);
    EXPECT_EQ (empty.barAt (9.0), std::make_pair (std::int64_t { 2 }, 8.0));
    // Bars are numbered from 0 and rounded downwards, so beat -1 is in bar -1, which starts at -4.
    // Truncating towards zero would put it in bar 0.
    EXPECT_EQ (empty.barAt (-1.0), std::make_pair (std::int64_t { -1 }, -4.0));
    EXPECT_EQ (empty.beatAt (5.0), 0.0);
    EXPECT_EQ (empty.timeAt (5.0), 0.0);
    EXPECT_FALSE (TempoMap::firstDifference (empty, constantMap (120.0), 0.0, 10.0).has_value());
    EXPECT_FALSE (TempoMap::firstDifference (constantMap (120.0), empty, 0.0, 10.0).has_value());
}

TEST (TempoMap, SinglePointMapHasNoTempo)
{
    TempoMap map;
    map.points = { { 2.0, 5.0 } };
    map.signatures = { { 0.0, 3, 4 } };

    EXPECT_EQ (map.bpmAt (2.0), 0.0);
    // With no slope to follow, the lone point answers for any time, and likewise for any beat in
    // the other direction.
    EXPECT_EQ (map.beatAt (7.0), 5.0);
    EXPECT_EQ (map.timeAt (9.0), 2.0);
    EXPECT_EQ (map.nearestLine (1.3, 0.0), 1.3);

    // No tempo to hold gives an entirely empty map: the signatures are dropped as well, although
    // the source has one.
    const auto constant = TempoMap::constantFrom (map, 2.0);
    EXPECT_TRUE (constant.points.empty());
    EXPECT_TRUE (constant.signatures.empty());
}

TEST (TempoMap, LookupsFollowTheSegmentsAndContinueTheEndSegments)
{
    const auto map = tempoStepMap();
    struct Case
    {
        double time;
        double beat;
        double bpm;
    };
    // The row at 6 s shows how the tempo is measured: 1 ms before the step covers 0.002 beat and 1
    // ms after it 0.0025, together 2.25 beats per second or 135 bpm, the mean of both sides.
    const Case cases[] = {
        { -5.0, -10.0, 120.0 }, // before the first point: first segment continued
        { 3.0, 6.0, 120.0 },    { 6.0, 12.0, 135.0 }, // the 2 ms probe straddles the tempo step
        { 8.0, 17.0, 150.0 },   { 10.5, 23.25, 150.0 },
        { 20.0, 47.0, 150.0 }, // after the last point: last segment continued
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.time);
        EXPECT_NEAR (map.beatAt (c.time), c.beat, kTolerance);
        // The same row read backwards. This works because the beats rise in every segment of this
        // map, so a beat has one time.
        EXPECT_NEAR (map.timeAt (c.beat), c.time, kTolerance);
        EXPECT_NEAR (map.bpmAt (c.time), c.bpm, kBpmTolerance);
    }
}

TEST (TempoMap, SegmentWithoutDurationGivesItsFirstBeat)
{
    TempoMap map;
    map.points = { { 0.0, 0.0 }, { 1.0, 2.0 }, { 1.0, 3.0 } };
    // At 1.5 s the last segment applies. It starts and ends at 1 s, so its first beat, 2, is
    // returned instead of a division by zero.
    EXPECT_EQ (map.beatAt (1.5), 2.0);
    EXPECT_NEAR (map.beatAt (0.5), 1.0, kTolerance);
}

TEST (TempoMap, BisectionAgreesWithALinearSearch)
{
    const unsigned seed = 20240611;
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> step (0.05, 2.0);
    std::uniform_real_distribution<double> speed (0.5, 4.0);
    SCOPED_TRACE ("seed " + std::to_string (seed));

    TempoMap map;
    double time = -3.0, beat = -6.0;
    // Steps of at least 0.05 s and speeds of 0.5 to 4 beats per second keep times and beats
    // strictly rising. Without that the way back through timeAt would not be unique, and very flat
    // segments would magnify its rounding error.
    for (int i = 0; i < 300; ++i)
    {
        map.points.push_back ({ time, beat });
        const double duration = step (random);
        time += duration;
        beat += duration * speed (random);
    }

    // Reaches well past both ends, so the continued end segments are compared as well.
    std::uniform_real_distribution<double> anyTime (-20.0, time + 20.0);
    for (int i = 0; i < 2000; ++i)
    {
        const double t = anyTime (random);
        ASSERT_NEAR (map.beatAt (t), referenceBeatAt (map, t), 1e-9) << "time " << t;
        ASSERT_NEAR (map.timeAt (map.beatAt (t)), t, 1e-9) << "time " << t;
    }
    // Random times hardly ever hit a point exactly, so the places where one segment hands over to
    // the next are checked separately.
    for (const auto& point : map.points)
        ASSERT_NEAR (map.beatAt (point.time), point.beat, 1e-9);
}

TEST (TempoMap, BarAtCountsSectionsOfEachSignature)
{
    struct Case
    {
        std::vector<TempoMap::Signature> signatures;
        double beat;
        std::int64_t bar;
        double barStart;
    };
    // Six beats are one and a half bars of 4/4. The cut bar still counts, so the 3/4 section
    // begins with bar 2, and beat 9, one bar later, is in bar 3.
    const std::vector<TempoMap::Signature> fourThenThree { { 0.0, 4, 4 }, { 6.0, 3, 4 } };
    // A bar lasts numerator x 4 / denominator quarter notes: 3 for 6/8, 3.5 for 7/8, 16 for 4/1.
    // Seven beats of 7/8 are therefore exactly two bars, where rounding up after an inexact
    // division could give three. Beats before the first signature count backwards from it in its
    // own bar length.
    const Case cases[] = {
        { fourThenThree, 7.0, 2, 6.0 }, // 6 beats of 4/4 count two bars
        { fourThenThree, 5.0, 1, 4.0 },
        { fourThenThree, 6.0, 2, 6.0 },
        { fourThenThree, 9.0, 3, 9.0 },
        { fourThenThree, -1.0, -1, -4.0 },
        { { { 2.0, 3, 4 } }, 1.0, -1, -1.0 },                      // before a lone signature
        { { { 0.0, 6, 8 } }, 7.0, 2, 6.0 },                        // 6/8 bars are 3 quarter notes
        { { { 0.0, 7, 8 }, { 7.0, 4, 4 } }, 7.0, 2, 7.0 },         // exact sections need no rounding up
        { { { 0.0, 4, 4 }, { 6.0, 3, 4 }, { 12.0, 6, 8 } }, 13.0, 4, 12.0 },
        { { { 4.0, 4, 4 }, { 8.0, 3, 4 } }, 2.0, -1, 0.0 },        // before the first of several
        { { { 0.0, 0, 4 } }, 2.5, 2, 2.0 },                        // zero count read as 1/4
        { { { 0.0, 4, 0 } }, 20.0, 1, 16.0 },                      // zero note value read as 4/1
    };

    for (const auto& c : cases)
    {
        TempoMap map;
        map.signatures = c.signatures;
        const auto [bar, start] = map.barAt (c.beat);
        EXPECT_EQ (bar, c.bar) << "beat " << c.beat;
        EXPECT_NEAR (start, c.barStart, kTolerance) << "beat " << c.beat;
    }
}

TEST (TempoMap, NearestLineSnapsToGridInsideTheBar)
{
    // 120 bpm: beat = 2 × time.
    auto fourFour = constantMap (120.0);
    auto withChange = constantMap (120.0);
    withChange.signatures = { { 0.0, 4, 4 }, { 6.0, 3, 4 } };

    struct Case
    {
        // Points to one of the two maps above, which live until the end of the test.
        const TempoMap* map;
        double beat;
        double grid;
        double lineBeat;
    };
    // The candidates are the grid lines counted from the bar's start and the bar's end. With the
    // change at 6, beat 5.6 is in a bar from 4 to 6, so a grid of 1.5 offers 5.5, which is nearer
    // than 6. A grid of 0 or less leaves just the bar's start and end.
    const Case cases[] = {
        { &fourFour, 2.4, 1.0, 2.0 },
        { &fourFour, 2.6, 1.0, 3.0 },
        { &fourFour, 2.5, 1.0, 3.0 },  // halves go away from zero
        { &fourFour, 3.9, 1.0, 4.0 },
        { &fourFour, 3.9, 1.5, 4.0 },  // the grid line at 4.5 lies beyond the bar's end
        { &fourFour, 3.2, 1.5, 3.0 },
        { &fourFour, 3.6, 1.5, 4.0 },  // the bar's end is nearer than the grid line at 3
        { &fourFour, 1.9, 0.0, 0.0 },  // grid 0: bar lines only
        { &fourFour, 2.0, 0.0, 4.0 },  // a tie goes to the bar's end
        { &fourFour, 2.1, 0.0, 4.0 },
        { &fourFour, 5.0, -1.0, 4.0 },
        { &withChange, 5.1, 0.0, 6.0 }, // a signature change ends the bar early
        { &withChange, 4.9, 0.0, 4.0 },
        { &withChange, 5.0, 0.0, 6.0 },
        { &withChange, 5.6, 1.5, 5.5 },
        { &withChange, 8.4, 1.0, 8.0 },
        { &withChange, 10.4, 2.0, 11.0 }, // grid restarts at the 3/4 bar start 9
    };

    // nearestLine takes and returns times, so the beats of the table are halved for 120 bpm.
    for (const auto& c : cases)
        EXPECT_NEAR (c.map->nearestLine (c.beat / 2.0, c.grid), c.lineBeat / 2.0, kTolerance)
            << "beat " << c.beat << ", grid " << c.grid;
}

TEST (TempoMap, FirstDifferenceIgnoresTinyTempoGaps)
{
    // A gap of 0.04 bpm is the same size as the one the learner accepts as predicted; a full 1 bpm
    // must be reported.
    EXPECT_FALSE (TempoMap::firstDifference (constantMap (120.0), constantMap (120.04), 0.0, 10.0).has_value());

    const auto difference = TempoMap::firstDifference (constantMap (120.0), constantMap (121.0), 2.0, 10.0);
    ASSERT_TRUE (difference.has_value());
    // The start of the range is the first place looked at, so it comes back exactly.
    EXPECT_EQ (difference->time, 2.0);
    EXPECT_NEAR (difference->bpmA, 120.0, kBpmTolerance);
    EXPECT_NEAR (difference->bpmB, 121.0, kBpmTolerance);
}

TEST (TempoMap, FirstDifferenceProbesAroundThePointsOfEitherMap)
{
    // The even samples fall at 5.9375 and 6.015625; the probe 10 ms after the second
    // map's point at 6 s finds the step first.
    for (const bool swapped : { false, true })
    {
        const auto constant = constantMap (120.0);
        const auto stepped = tempoStepMap();
        const auto difference = swapped ? TempoMap::firstDifference (stepped, constant, 0.0, 10.0)
                                        : TempoMap::firstDifference (constant, stepped, 0.0, 10.0);
        ASSERT_TRUE (difference.has_value());
        // The even samples are 10 / 128 = 0.078125 s apart and would report 6.015625. At 6.01 the
        // 2 ms tempo probe lies wholly after the step, so the full 150 bpm is read and not a
        // mixture.
        EXPECT_NEAR (difference->time, 6.01, 1e-12);
        EXPECT_NEAR (swapped ? difference->bpmB : difference->bpmA, 120.0, kBpmTolerance);
        EXPECT_NEAR (swapped ? difference->bpmA : difference->bpmB, 150.0, kBpmTolerance);
    }
}

TEST (TempoMap, FirstDifferenceNeedsARange)
{
    // An empty range, a reversed one and one with a NaN bound find nothing, although the tempos
    // differ by 10 bpm everywhere.
    EXPECT_FALSE (TempoMap::firstDifference (constantMap (120.0), constantMap (130.0), 5.0, 5.0).has_value());
    EXPECT_FALSE (TempoMap::firstDifference (constantMap (120.0), constantMap (130.0), 6.0, 5.0).has_value());
    EXPECT_FALSE (TempoMap::firstDifference (constantMap (120.0), constantMap (130.0), kNaN, 5.0).has_value());
}

TEST (TempoMap, ConstantFromHoldsTheTempoAtOneTime)
{
    auto source = tempoStepMap();
    source.signatures = { { 0.0, 4, 4 }, { 12.0, 3, 4 } };

    // At 8 s the source is at beat 17 and runs at 150 bpm.
    const auto constant = TempoMap::constantFrom (source, 8.0);
    ASSERT_EQ (constant.points.size(), 2u);
    EXPECT_NEAR (constant.points[0].time, 8.0, kTolerance);
    EXPECT_NEAR (constant.points[0].beat, 17.0, kTolerance);
    EXPECT_NEAR (constant.points[1].time, 68.0, kTolerance);
    // The second point lies a minute later, so it is exactly the tempo in beats further on: 17 +
    // 150 = 167. Any error of the measured tempo enters in full, hence the wider tolerance.
    EXPECT_NEAR (constant.points[1].beat, 167.0, kBpmTolerance);
    // Times before 6 s are included, where the source itself still runs at 120.
    for (const double t : { -100.0, 0.0, 8.0, 500.0 })
        EXPECT_NEAR (constant.bpmAt (t), 150.0, kBpmTolerance);
    ASSERT_EQ (constant.signatures.size(), 2u);
    // Signatures are carried over at their old beats, including those before the chosen time.
    EXPECT_EQ (constant.signatures[1].beat, 12.0);
    EXPECT_EQ (constant.signatures[1].numerator, 3);
}

TEST (TempoMap, ConstantFromWithoutPositiveTempoIsEmpty)
{
    TempoMap still;
    // The beat stands still, so the tempo is 0 even though there are two points.
    still.points = { { 0.0, 4.0 }, { 1.0, 4.0 } };
    still.signatures = { { 0.0, 3, 4 } };

    // A NaN time gives no positive tempo either, and must end in the same empty map instead of one
    // with NaN points.
    for (const double t : { 0.5, kNaN })
    {
        const auto constant = TempoMap::constantFrom (still, t);
        EXPECT_TRUE (constant.points.empty());
        EXPECT_TRUE (constant.signatures.empty());
    }
}
} // namespace
} // namespace kelmora::test::tempo_map_test
