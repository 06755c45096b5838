/*
 * Checks how a ManualDocument turns its stored note trees into Note values, and how a Note maps
 * playback time back to source time. The first tests append trees built by makeNote straight to
 * the document and read them through getNote, findNote and getNotes, so defaults, clamping and
 * order show up on the way out. The last two build Note values by hand and need no document,
 * because internalMap and sourceTime work on the note alone.
 */
#include "manual/document/DocumentFixtures.h"

#include <gtest/gtest.h>

namespace kelmora::manual::manual_document_test
{
namespace
{
using Note = ManualDocument::Note;
using Shape = ManualDocument::Shape;

// Passes no undo manager, so the append leaves no undo step. A ValueTree is a shared handle, so
// children added to the returned tree later also appear in the document.
juce::ValueTree attach (ManualDocument& document, juce::ValueTree note)
{
    document.notes.appendChild (note, nullptr);
    return note;
}

TEST (ManualDocumentNotes, MakeNoteWritesTheDefaultCorrectionsAndLeavesTheRestAbsent)
{
    const auto tree = ManualDocument::makeNote (7, 1.5, 2.5, -3.0);
    EXPECT_TRUE (tree.hasType ("NOTE"));
    // The 18 properties in the table below plus the id. The count matters because a missing
    // property converts to 0.0 and would pass for the table's zero entries.
    EXPECT_EQ (tree.getNumProperties(), 19);

    const std::vector<std::pair<const char*, double>> written {
        { "start", 1.5 },         { "end", 2.5 },        { "centre", 0.0 },     { "confidence", 0.0 },
        { "transpose", -3.0 },    { "timeOffset", 0.0 }, { "durationScale", 1.0 }, { "vibrato", 1.0 },
        { "drift", 1.0 },         { "formant", 0.0 },    { "glide", 0.04 },     { "gainDb", 0.0 },
        { "fadeInSeconds", 0.0 }, { "fadeOutSeconds", 0.0 }, { "fadeCurve", 1.0 }, { "sibilantDb", 0.0 },
        { "breathDb", 0.0 },      { "levelTransition", 0.02 }
    };
    for (const auto& [name, value] : written)
        EXPECT_EQ ((double) tree[name], value) << name;
    EXPECT_EQ ((juce::int64) tree["id"], 7);

    // Only the properties makeNote leaves out read as their defaults.
    ManualDocument document;
    attach (document, tree);
    const auto note = document.getNote (0);
    EXPECT_EQ (note.attackSpeed, 1.0);
    EXPECT_EQ (note.octaveFix, 0);
    EXPECT_EQ (note.macroCentre, 0.0);
    EXPECT_EQ (note.macroTarget, 0.0);
    EXPECT_EQ (note.macroDrift, 0.0);
    EXPECT_EQ (note.levelDelta, 0.0);
    EXPECT_EQ (note.levelLift, 0.0);
    EXPECT_EQ (note.levelReduce, 0.0);
    EXPECT_FALSE (note.hardStart);
    EXPECT_TRUE (note.handles.empty());
}

TEST (ManualDocumentNotes, TransposeReadsClampedToTheShifterLimits)
{
    const std::vector<std::pair<double, double>> cases { { -20.0, -9.18641798825166 }, { 30.0, 24.0 }, { 5.5, 5.5 } };
    for (const auto& [stored, read] : cases)
    {
        ManualDocument document;
        attach (document, ManualDocument::makeNote (1, 0.0, 1.0, stored));
        EXPECT_EQ (document.getNote (0).transpose, read) << stored;
    }
}

TEST (ManualDocumentNotes, HandlesAreTheTimeHandleChildrenInOrder)
{
    ManualDocument document;
    // The handles are added after attaching; they reach the document because tree still refers to
    // the same node.
    auto tree = attach (document, ManualDocument::makeNote (1, 0.0, 1.0, 0.0));
    const auto addChild = [&tree] (const char* type, double source, double playback)
    {
        juce::ValueTree child (type);
        child.setProperty ("source", source, nullptr);
        child.setProperty ("playback", playback, nullptr);
        tree.appendChild (child, nullptr);
    };
    addChild ("TIME_HANDLE", 0.6, 0.5);
    addChild ("SOMETHING_ELSE", 0.1, 0.1);
    addChild ("TIME_HANDLE", 0.3, 0.4); // not sorted: reading never reorders

    const std::vector<ManualDocument::TimeHandle> expected { { 0.6, 0.5 }, { 0.3, 0.4 } };
    EXPECT_EQ (document.getNote (0).handles, expected);
}

TEST (ManualDocumentNotes, LookupsOutsideTheNotesGiveDefaults)
{
    ManualDocument document;
    attach (document, ManualDocument::makeNote (4, 1.0, 2.0, 0.0));
    attach (document, ManualDocument::makeNote (4, 3.0, 4.0, 0.0)); // a shared id, only possible by hand

    // getNote takes a position while findNote takes an id, so with two notes stored both 5 and -1
    // are out of range.
    EXPECT_EQ (document.getNote (5), Note {});
    EXPECT_EQ (document.getNote (-1), Note {});
    EXPECT_FALSE (document.findNote (9).has_value());
    // With a shared id the first note in tree order wins: start 1.0, not 3.0. getNotes still
    // returns both.
    EXPECT_EQ (document.findNote (4)->start, 1.0);
    EXPECT_EQ (document.getNotes().size(), 2u);
    EXPECT_EQ (document.getNotes()[1].start, 3.0);
}

TEST (ManualDocumentNotes, ShapeTablesCoverEveryShapeAndFallBackToVibrato)
{
    struct Row
    {
        Shape shape;
        const char* property;
        double lower, upper;
    };
    // The last two rows cast values that name none of the eleven shapes above them. They get the
    // vibrato property but the range (0, 0), not vibrato's own (0, 2).
    const std::vector<Row> rows {
        { Shape::vibrato, "vibrato", 0, 2 },          { Shape::drift, "drift", 0, 1 },
        { Shape::formant, "formant", -12, 12 },       { Shape::glide, "glide", 0, 0.3 },
        { Shape::gain, "gainDb", -60, 24 },           { Shape::fadeIn, "fadeInSeconds", 0, 10 },
        { Shape::fadeOut, "fadeOutSeconds", 0, 10 },  { Shape::fadeCurve, "fadeCurve", 0.25, 4 },
        { Shape::sibilant, "sibilantDb", -48, 12 },   { Shape::breath, "breathDb", -48, 12 },
        { Shape::levelTransition, "levelTransition", 0, 0.3 },
        { static_cast<Shape> (11), "vibrato", 0, 0 }, { static_cast<Shape> (-1), "vibrato", 0, 0 },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (ManualDocument::shapeProperty (row.shape).toString(), row.property);
        EXPECT_EQ (ManualDocument::shapeRange (row.shape), std::make_pair (row.lower, row.upper)) << row.property;
    }
    // Each shape's numeric value must equal its position in allShapes, so reordering one without
    // the other fails here.
    for (size_t i = 0; i < ManualDocument::allShapes.size(); ++i)
        EXPECT_EQ ((size_t) ManualDocument::allShapes[i], i);
}

// The span lasts one second, so a handle's fraction of the note equals its seconds after the
// start.
Note tenToEleven (double attackSpeed)
{
    Note note;
    note.start = 10.0;
    note.end = 11.0;
    note.attackSpeed = attackSpeed;
    return note;
}

TEST (ManualDocumentNotes, InternalMapAddsTheAttackHandle)
{
    struct Case
    {
        double start, end, speed;
        std::vector<ManualDocument::TimeHandle> handles;
        std::vector<ManualDocument::TimeHandle> expected;
    };
    // Handles are fractions of the note. The attack covers 0.1 s of source, but at most 40 % of
    // the way to the first handle or the note's end. At speed 2 in a 1 s note, 0.1 of source plays
    // in 0.05. In a 0.2 s note, 0.1 s would be half, so the cap gives 0.4, played in 0.2. In the
    // last row 0.4 * 0.2 = 0.08 of source; the segment plays 0.4 / 0.2 = 2 per unit of source,
    // halved by the attack, so playback is 0.08 too.
    const std::vector<Case> cases {
        { 10.0, 11.0, 1.0, {}, {} },
        { 10.0, 11.0, 2.0, {}, { { 0.1, 0.05 } } },
        { 10.0, 11.0, 0.5, {}, { { 0.1, 0.2 } } },
        { 10.0, 10.2, 2.0, {}, { { 0.4, 0.2 } } },
        { 0.0, 60.0, 2.0, {}, {} },  // 0.1 s is under 0.002 of the note
        { 11.0, 10.0, 2.0, {}, {} }, // empty span
        // 40 % of the way to the first handle, playing at twice that segment's rate.
        { 10.0, 11.0, 2.0, { { 0.2, 0.4 } }, { { 0.08, 0.08 }, { 0.2, 0.4 } } },
    };
    for (const auto& c : cases)
    {
        auto note = tenToEleven (c.speed);
        note.start = c.start;
        note.end = c.end;
        note.handles = c.handles;
        const auto map = note.internalMap();
        // Stops the test on a size mismatch, since the loop indexes both lists by the size of map.
        ASSERT_EQ (map.size(), c.expected.size()) << c.start << " " << c.end << " " << c.speed;
        for (size_t i = 0; i < map.size(); ++i)
        {
            EXPECT_NEAR (map[i].source, c.expected[i].source, 1.0e-12);
            EXPECT_NEAR (map[i].playback, c.expected[i].playback, 1.0e-12);
        }
    }
}

TEST (ManualDocumentNotes, SourceTimeFollowsOffsetScaleAndAttack)
{
    struct Case
    {
        double speed, offset, scale, playback, source;
    };
    // The offset comes off first, then the scale divides: with offset 2 and scale 2, 12.5 is 0.5
    // into playback and 0.25 into the source, giving 10.25. At speed 2 the map bends at playback
    // 0.05, source 0.1. So 10.525 lies halfway between the bend and the end, and gives 10.1 + 0.45
    // = 10.55.
    const std::vector<Case> cases {
        { 2.0, 0.0, 1.0, 10.05, 10.1 }, { 2.0, 0.0, 1.0, 10.525, 10.55 }, { 2.0, 0.0, 1.0, 11.0, 11.0 },
        { 1.0, 2.0, 1.0, 12.5, 10.5 },  { 1.0, 2.0, 2.0, 12.5, 10.25 },
        { 2.0, 0.0, 1.0, 9.95, 9.9 },   // before the note the attack segment extends
        { 2.0, 0.0, 1.0, 11.5, 10.1 + 0.9 * 1.45 / 0.95 }, // after it the last segment does
    };
    for (const auto& c : cases)
    {
        auto note = tenToEleven (c.speed);
        note.timeOffset = c.offset;
        note.durationScale = c.scale;
        EXPECT_NEAR (note.sourceTime (c.playback), c.source, 1.0e-9) << c.speed << " " << c.playback;
    }
}
} // namespace
} // namespace kelmora::manual
