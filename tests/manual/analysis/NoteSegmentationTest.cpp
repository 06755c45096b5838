#include "manual/analysis/NoteSegmentation.h"

#include "manual/analysis/AnalysisFrameFixtures.h"

#include <gtest/gtest.h>

namespace kelmora::manual::note_segmentation_test
{
namespace
{
    using test::FrameBuilder;
    constexpr double hop = FrameBuilder::hop;
    constexpr double timeTolerance = 1e-9;

    // Step-by-step cases use a three-frame smoothing window so that the frame
    // where a deviation starts can be worked out by hand.
    AnalysisSettings narrowSmoothing()
    {
        AnalysisSettings settings;
        settings.smoothingSeconds = 0.01; // half-width 1 frame
        return settings;
    }

    std::vector<DetectedNote> segment (const FrameBuilder& b, const AnalysisSettings& settings = {})
    {
        return segmentNotes (b.frames, hop, settings);
    }
} // namespace

TEST (NoteSegmentation, NoHopOrNoFramesGivesNoNotes)
{
    FrameBuilder b;
    b.add (60.0f, 50);
    EXPECT_TRUE (segmentNotes (b.frames, 0.0, {}).empty());
    EXPECT_TRUE (segmentNotes (b.frames, -hop, {}).empty());
    EXPECT_TRUE (segmentNotes ({}, hop, {}).empty());
}

TEST (NoteSegmentation, TwoUnvoicedFramesAreBridgedThreeEndTheRun)
{
    for (const int gap : { 1, 2, 3, 4 })
    {
        FrameBuilder b;
        b.add (60.0f, 30).add (0.0f, gap).add (60.0f, 30);
        const auto notes = segment (b);
        SCOPED_TRACE (gap);
        ASSERT_EQ (notes.size(), gap <= 2 ? 1u : 2u);
        if (gap > 2) // runs stay apart: the first ends half a hop after its last voiced frame
        {
            EXPECT_NEAR (notes[0].end, b.time (29) + hop / 2, timeTolerance);
            EXPECT_NEAR (notes[1].start, b.time (30 + (std::size_t) gap) - hop / 2, timeTolerance);
        }
    }
}

TEST (NoteSegmentation, ShortestRunThatMakesANote)
{
    for (const int length : { 11, 12 })
    {
        FrameBuilder b;
        b.add (0.0f, 10).add (62.0f, length).add (0.0f, 10);
        const auto notes = segment (b);
        SCOPED_TRACE (length);
        if (length < 12)
        {
            EXPECT_TRUE (notes.empty());
            continue;
        }
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_NEAR (notes[0].start, b.time (10) - hop / 2, timeTolerance);
        EXPECT_NEAR (notes[0].end, b.time (21) + hop / 2, timeTolerance);
        EXPECT_FLOAT_EQ (notes[0].centre, 62.0f);
        EXPECT_FLOAT_EQ (notes[0].confidence, 0.9f);
    }
}

TEST (NoteSegmentation, BriefExcursionPlacesNoBoundary)
{
    // The smoothed excursion lasts 9 + 2 = 11 frames, one short of the 12 needed.
    auto settings = narrowSmoothing();
    settings.minNoteSeconds = hop;
    FrameBuilder b;
    b.add (60.0f, 40).add (64.0f, 9).add (60.0f, 40);
    const auto notes = segment (b, settings);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_FLOAT_EQ (notes[0].centre, 60.0f);
}

TEST (NoteSegmentation, LastingStepIsCutWhereThePitchCrossesTheMidpoint)
{
    for (const auto& settings : { narrowSmoothing(), AnalysisSettings {} })
    {
        FrameBuilder b;
        b.add (60.0f, 60).add (64.0f, 60);
        const auto notes = segment (b, settings);
        ASSERT_EQ (notes.size(), 2u);
        EXPECT_NEAR (notes[0].end, b.time (60) - hop / 2, timeTolerance);
        EXPECT_EQ (notes[0].end, notes[1].start); // one run: the notes share the boundary
        EXPECT_FLOAT_EQ (notes[0].centre, 60.0f);
        EXPECT_FLOAT_EQ (notes[1].centre, 64.0f);
    }
}

TEST (NoteSegmentation, OnsetFramesDoNotSetTheRunningPitch)
{
    // A 7-frame scoop from above: inside the 8 attack frames, so the note's
    // running mean starts on the sung pitch and no boundary is placed.
    auto settings = narrowSmoothing();
    settings.minNoteSeconds = hop;
    FrameBuilder b;
    b.add (64.0f, 7).add (60.0f, 60);
    const auto notes = segment (b, settings);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_NEAR (notes[0].start, -hop / 2, timeTolerance);
    EXPECT_FLOAT_EQ (notes[0].centre, 60.0f);
}

TEST (NoteSegmentation, NeighboursAtNearlyTheSamePitchAreJoined)
{
    // The second segment starts with 20 frames at 61 that split it off, then
    // holds `held` with full clarity; the unclear start hardly weighs in its centre.
    for (const auto& [held, expectedNotes] : { std::pair { 60.5f, 1u }, std::pair { 60.7f, 2u } })
    {
        FrameBuilder b;
        b.add (60.0f, 40).add (61.0f, 20, 0.0f).add (held, 40);
        const auto notes = segment (b, narrowSmoothing());
        SCOPED_TRACE (held);
        EXPECT_EQ (notes.size(), expectedNotes);
    }
}

TEST (NoteSegmentation, ShortSegmentJoinsTheNeighbourNearestInPitch)
{
    // 19 frames between notes at 60 and 64; notes need 20 frames here.
    AnalysisSettings settings = narrowSmoothing();
    settings.minNoteSeconds = 0.1;
    struct Case
    {
        float middle;
        std::size_t boundary; // frame where the second note starts
    };
    for (const auto& c : { Case { 61.0f, 59 }, Case { 62.0f, 59 }, Case { 63.0f, 40 } })
    {
        FrameBuilder b;
        b.add (60.0f, 40).add (c.middle, 19).add (64.0f, 40);
        const auto notes = segment (b, settings);
        SCOPED_TRACE (c.middle);
        ASSERT_EQ (notes.size(), 2u);
        EXPECT_NEAR (notes[0].end, b.time (c.boundary) - hop / 2, timeTolerance);
        EXPECT_NEAR (notes[1].start, b.time (c.boundary) - hop / 2, timeTolerance);
    }
}

TEST (NoteSegmentation, ShortFirstSegmentJoinsTheSecond)
{
    AnalysisSettings settings = narrowSmoothing();
    settings.minNoteSeconds = 0.1;
    FrameBuilder b;
    b.add (60.0f, 19).add (64.0f, 40);
    const auto notes = segment (b, settings);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_NEAR (notes[0].start, -hop / 2, timeTolerance);
    EXPECT_FLOAT_EQ (notes[0].centre, 64.0f);
}

TEST (NoteSegmentation, SlideBetweenTwoNotesIsCutAtItsMiddle)
{
    FrameBuilder b;
    b.add (60.0f, 60).ramp (60.0f, 66.0f, 25).add (66.0f, 60);
    const auto notes = segment (b);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_FLOAT_EQ (notes[0].centre, 60.0f);
    EXPECT_FLOAT_EQ (notes[1].centre, 66.0f);
    // the first frame of the slide at or above 63, the midpoint of the centres
    std::size_t cut = 60;
    while (b.frames[cut].midi < 63.0f)
        ++cut;
    EXPECT_NEAR (notes[1].start, b.time (cut) - hop / 2, timeTolerance);
}

TEST (NoteSegmentation, SlideThatDoesNotConnectTwoPitchesStaysANote)
{
    // Up from 60 and back to 60.5, or up towards a lower note: the slide
    // keeps its own segment, long enough here to be a note.
    for (const float after : { 60.5f, 57.0f })
    {
        FrameBuilder b;
        b.add (60.0f, 60).ramp (60.0f, 66.0f, 25).add (after, 60);
        const auto notes = segment (b);
        SCOPED_TRACE (after);
        ASSERT_EQ (notes.size(), 3u);
        EXPECT_GT (notes[1].centre, 61.0f);
        EXPECT_LT (notes[1].centre, 65.0f);
        EXPECT_NEAR (notes[2].start, b.time (85) - hop / 2, 3 * hop);
    }
}

TEST (NoteSegmentation, SlidesAtTheEdgesOfARunBelongToItsNote)
{
    FrameBuilder leading, trailing, onlySlide;
    leading.ramp (57.0f, 62.0f, 25).add (62.0f, 60);
    trailing.add (62.0f, 60).ramp (62.0f, 57.0f, 25);
    onlySlide.ramp (55.0f, 60.0f, 25).ramp (60.2f, 65.0f, 25);
    for (const auto* b : { &leading, &trailing, &onlySlide })
    {
        const auto notes = segment (*b);
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_NEAR (notes[0].start, -hop / 2, timeTolerance);
        EXPECT_NEAR (notes[0].end, b->time (b->frames.size() - 1) + hop / 2, timeTolerance);
    }
}

TEST (NoteSegmentation, RobustCentreLeavesOutOnsetAndReleaseFromSevenFramesOn)
{
    FrameBuilder six, seven;
    six.add (40.0f, 3).add (61.0f, 1, 0.8f).add (62.0f, 1, 0.8f).add (63.0f, 1, 0.8f);
    seven = six;
    seven.add (64.0f, 1, 0.8f);
    EXPECT_FLOAT_EQ (robustCentreMidi (six.frames, 0, 6), 40.0f);   // all six count
    EXPECT_FLOAT_EQ (robustCentreMidi (seven.frames, 0, 7), 61.0f); // first and last dropped
}

TEST (NoteSegmentation, RobustCentreWeighsByClarity)
{
    FrameBuilder b;
    b.add (60.0f, 1, 0.9f).add (70.0f, 2, 0.1f);
    EXPECT_FLOAT_EQ (robustCentreMidi (b.frames, 0, 3), 60.0f);

    FrameBuilder unclear; // clarity 0 still weighs 0.05
    unclear.add (55.0f, 5, 0.0f);
    EXPECT_FLOAT_EQ (robustCentreMidi (unclear.frames, 0, 5), 55.0f);
}

TEST (NoteSegmentation, MeasuresOfEmptyUnvoicedAndOverlongRanges)
{
    FrameBuilder b;
    b.add (0.0f, 5).add (60.0f, 5, 0.8f);
    EXPECT_EQ (robustCentreMidi (b.frames, 3, 3), 0.0f);
    EXPECT_EQ (robustCentreMidi (b.frames, 0, 5), 0.0f);
    EXPECT_EQ (noteConfidence (b.frames, 4, 2), 0.0f);

    // 10 frames, 5 voiced at clarity 0.8 (the unvoiced ones have clarity 0.9 and do not count)
    EXPECT_FLOAT_EQ (noteConfidence (b.frames, 0, 10), 0.4f);
    // indices past the end are cut at the end
    EXPECT_FLOAT_EQ (noteConfidence (b.frames, 5, 100), 0.8f);
    EXPECT_FLOAT_EQ (robustCentreMidi (b.frames, 5, 100), 60.0f);
    EXPECT_EQ (robustCentreMidi (b.frames, 50, 100), 0.0f);
}
} // namespace kelmora::manual
