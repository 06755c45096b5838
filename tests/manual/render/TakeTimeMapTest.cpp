/*
 * Checks how edited notes become a list of (playback time, source time) points, how such a list is
 * read at one playback time, and how region edits merge into analysed regions. The map tests
 * compare whole point lists through expectMap, so a missing, extra or reordered point fails as
 * surely as a wrong value. The read-back test uses hand-made maps and does not depend on how a map
 * is built.
 */
#include "manual/render/EffectiveUnvoiced.h"
#include "manual/render/TakeTimeMap.h"

#include <gtest/gtest.h>

#include <cmath>

using kelmora::manual::effectiveUnvoiced;
using kelmora::manual::mapToSource;
using kelmora::manual::takeTimeMap;
using kelmora::manual::TimeMap;
using kelmora::manual::UnvoicedAnalysis;
using kelmora::manual::UnvoicedRegion;
using Note = kelmora::manual::ManualDocument::Note;
using RegionEdit = kelmora::manual::ManualDocument::RegionEdit;

namespace
{
Note note (double start, double end, double offset = 0.0, double scale = 1.0)
{
    Note n;
    n.start = start;
    n.end = end;
    n.timeOffset = offset;
    n.durationScale = scale;
    return n;
}

// Confidence 0.5 and level -40 dB differ from the 1.0 and -120 dB expected of a region added by an
// edit, so the merge test can tell the two origins apart.
UnvoicedRegion region (double start, double end, std::uint8_t kind)
{
    UnvoicedRegion r;
    r.start = start;
    r.end = end;
    r.kind = kind;
    r.confidence = 0.5f;
    r.levelDb = -40.0f;
    return r;
}

void expectMap (const TimeMap& actual, const TimeMap& expected, const char* name)
{
    // When the sizes differ the assertion leaves this helper before the loop, so no index runs
    // past the end; the calling test still carries on.
    ASSERT_EQ (actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (actual[i].first, expected[i].first, 1.0e-12) << name << " point " << i;
        EXPECT_NEAR (actual[i].second, expected[i].second, 1.0e-12) << name << " point " << i;
    }
}
} // namespace

TEST (TakeTimeMap, NotesWithoutTimingEditsGiveTheIdentity)
{
    const auto map = takeTimeMap ({ note (0.5, 1.0), note (1.2, 2.0) }, nullptr, 3.0);
    expectMap (map, { { 0, 0 }, { 0.5, 0.5 }, { 1, 1 }, { 1.2, 1.2 }, { 2, 2 }, { 3, 3 } }, "identity");
    for (const double t : { -1.0, 0.0, 0.7, 2.5, 4.0 })
        EXPECT_DOUBLE_EQ (mapToSource (map, t), t);
}

TEST (TakeTimeMap, NotesContributeTheirPlaybackSpanAndHandles)
{
    auto held = note (1.0, 2.0, 0.0, 2.0);
    held.handles = { { 0.5, 0.25 } };
    const auto map = takeTimeMap ({ note (0.2, 0.6, 0.5), held }, nullptr, 4.0);
    // The second note plays 1 s of source over 2 s, and its handle gives the point (1.5, 1.5), a
    // quarter through the playback and half through the source. Points stay in note order even
    // though the moved note ends at 1.1, after the next one starts at 1.
    expectMap (map, { { 0, 0 }, { 0.7, 0.2 }, { 1.1, 0.6 }, { 1, 1 }, { 1.5, 1.5 }, { 3, 2 }, { 4, 4 } }, "moved and held");
}

TEST (TakeTimeMap, RegionsMoveWithTheirNoteOnlyWhenTheMapStaysUsable)
{
    // One note at 1..2 s moved by `offset`, after a note at 0..0.5 s that is not moved.
    struct Case
    {
        const char* name;
        UnvoicedRegion breath;
        double offset;
        TimeMap gap; // points expected between (0.5, 0.5) and the moved note's start
    };
    // Shifted by the offset, the third region would start at 0.42, before the first note's end at
    // 0.5. The fourth would squeeze 0.36 s of source into 0.01 s, the fifth would stretch 0.1 s
    // over 1 s, and the sixth would put a speed change on 0.01 s of source. The last one lies 0.16
    // s and 0.2 s from its neighbours.
    const std::vector<Case> cases {
        { "breath before the moved note follows it", region (0.87, 0.95, 2), 0.5, { { 1.37, 0.87 }, { 1.45, 0.95 } } },
        { "ambiguous regions never move", region (0.87, 0.95, 4), 0.5, {} },
        { "refused: would run backwards", region (0.87, 0.95, 2), -0.45, {} },
        { "refused: speeds up more than 4 times", region (0.86, 0.95, 2), -0.35, {} },
        { "refused: slows down more than 4 times", region (0.6, 0.9, 2), 0.9, {} },
        { "refused: speed change over less than 20 ms of source", region (0.51, 0.9, 2), 0.01, {} },
        { "region too far from both notes stays", region (0.66, 0.8, 2), 0.5, {} },
    };

    for (const auto& c : cases)
    {
        UnvoicedAnalysis unvoiced;
        unvoiced.regions = { c.breath };
        const auto map = takeTimeMap ({ note (0.0, 0.5), note (1.0, 2.0, c.offset) }, &unvoiced, 3.0);

        // The first note starts at 0, so its start repeats the map's opening point; both are kept.
        TimeMap expected { { 0, 0 }, { 0, 0 }, { 0.5, 0.5 } };
        expected.insert (expected.end(), c.gap.begin(), c.gap.end());
        expected.insert (expected.end(), { { 1.0 + c.offset, 1.0 }, { 2.0 + c.offset, 2.0 }, { 3, 3 } });
        expectMap (map, expected, c.name);
    }
}

TEST (TakeTimeMap, ARegionAfterANoteFollowsItsEnd)
{
    UnvoicedAnalysis unvoiced;
    unvoiced.regions = { region (0.55, 0.65, 2) };
    // The first note now ends 0.25 s later; the next note is more than 0.15 s away.
    const auto map = takeTimeMap ({ note (0.0, 0.5, 0.0, 1.5), note (1.5, 2.0) }, &unvoiced, 3.0);
    expectMap (map, { { 0, 0 }, { 0, 0 }, { 0.75, 0.5 }, { 0.8, 0.55 }, { 0.9, 0.65 }, { 1.5, 1.5 }, { 2, 2 }, { 3, 3 } },
               "previous note's region");
}

TEST (TakeTimeMap, MapToSourceContinuesWithSlopeOneAndSurvivesVerticalSteps)
{
    // Two points share playback time 2, where the source jumps from 4 to 5. Times past the jump
    // interpolate from the later point: 2.5 gives 5 + 0.5 × 0.5 = 5.25.
    const TimeMap map { { 1.0, 2.0 }, { 2.0, 4.0 }, { 2.0, 5.0 }, { 3.0, 5.5 } };
    EXPECT_DOUBLE_EQ (mapToSource (map, 0.0), 1.0);  // before the first point
    EXPECT_DOUBLE_EQ (mapToSource (map, 1.5), 3.0);
    EXPECT_DOUBLE_EQ (mapToSource (map, 2.5), 5.25);
    EXPECT_DOUBLE_EQ (mapToSource (map, 5.0), 7.5);  // after the last
    EXPECT_DOUBLE_EQ (mapToSource ({}, 1.25), 1.25); // empty map
    EXPECT_TRUE (std::isfinite (mapToSource ({ { 1.0, 0.0 }, { 1.0, 3.0 } }, 1.0)));
}

TEST (EffectiveUnvoiced, EditsReplaceTheRegionsTheyTouch)
{
    UnvoicedAnalysis analysis;
    analysis.sampleRate = 44100.0;
    analysis.voiceLevelDb = -18.0f;
    analysis.floorLevelDb = -70.0f;
    analysis.regions = { region (0.1, 0.2, 0), region (0.5, 0.6, 2), region (0.9, 1.0, 1) };

    EXPECT_EQ (effectiveUnvoiced (nullptr, {}, true), nullptr);
    EXPECT_EQ (effectiveUnvoiced (&analysis, {}, false), nullptr);

    // The first edit overlaps the region at 0.5 and has its flag off, so that region goes and
    // nothing replaces it. The edits are out of time order, yet the result is expected sorted by
    // start.
    const std::vector<RegionEdit> edits { { 0.55, 0.58, 2, false }, { 0.3, 0.35, 0, true }, { 0.95, 1.1, 3, true } };
    const auto result = effectiveUnvoiced (&analysis, edits, true);
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->sampleRate, 44100.0);
    EXPECT_EQ (result->voiceLevelDb, -18.0f);
    EXPECT_EQ (result->floorLevelDb, -70.0f);

    ASSERT_EQ (result->regions.size(), 3u);
    EXPECT_EQ (result->regions[0].start, 0.1); // untouched analysed region
    EXPECT_EQ (result->regions[0].confidence, 0.5f);
    EXPECT_EQ (result->regions[1].start, 0.3); // added by the edit
    EXPECT_EQ (result->regions[1].kind, 0);
    EXPECT_EQ (result->regions[1].confidence, 1.0f);
    EXPECT_EQ (result->regions[1].levelDb, -120.0f);
    EXPECT_EQ (result->regions[2].start, 0.95); // replaces the analysed fricative
    EXPECT_EQ (result->regions[2].kind, 3);
}
