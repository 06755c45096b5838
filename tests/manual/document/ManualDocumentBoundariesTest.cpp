/*
 * Checks the edits that change where notes begin and end: splitting, separating rapid movements,
 * hard separation, joining, moving edges and adding notes. The recurring rules are that a refused
 * edit leaves no undo step, an accepted one leaves a single named step, and a new piece must be
 * long enough and, when there is an analysis, contain voiced audio. Most tests start from a
 * BoundDocument with notes at 0.5–1.0, 1.0–1.5 and 2.0–2.5 s. The helpers compute playback times
 * from note fields, so timing can be compared before and after an edit.
 */
#include "manual/document/DocumentFixtures.h"

#include <gtest/gtest.h>

namespace kelmora::manual::manual_document_boundaries_test
{
namespace
{
using test::BoundDocument;
using test::FrameBuilder;
using test::snapshotOf;
using Note = ManualDocument::Note;
using Shape = ManualDocument::Shape;

double playbackStart (const Note& note)
{
    return note.start + note.timeOffset;
}

// The source length is scaled from the playback start: a note from 2.0 to 2.5 s with scale 1.5 and
// no offset ends at 2.75 s.
double playbackEnd (const Note& note)
{
    return playbackStart (note) + (note.end - note.start) * note.durationScale;
}

std::vector<juce::int64> idsOf (const ManualDocument& document)
{
    std::vector<juce::int64> ids;
    for (const auto& note : document.getNotes())
        ids.push_back (note.id);
    return ids;
}

/** Where the note plays source time t. */
double playbackAtSource (const Note& note, double t)
{
    // Builds a list of source and playback pairs from the note's start, its inner points and its
    // end, then interpolates linearly in the segment that holds t. Inner points are fractions of
    // the note: on an unmoved note from 2.0 to 2.5 s, source 0.4 and playback 0.35 give the pair
    // 2.2 and 2.175. Source times must rise strictly, or the division below would be by zero.
    std::vector<std::pair<double, double>> map { { note.start, playbackStart (note) } };
    for (const auto& point : note.internalMap())
        map.emplace_back (note.start + point.source * (note.end - note.start),
                          playbackStart (note) + point.playback * (playbackEnd (note) - playbackStart (note)));
    map.emplace_back (note.end, playbackEnd (note));
    for (size_t i = 1; i < map.size(); ++i)
        if (map[i].first >= t)
            return map[i - 1].second
                   + (map[i].second - map[i - 1].second) * (t - map[i - 1].first) / (map[i].first - map[i - 1].first);
    // A time past the note's end gets the end's playback time; a time before the start extends the
    // first segment backwards.
    return map.back().second;
}

/** A take holding one sung run: 0.1–0.3 s at MIDI 60, 0.3–0.5 s at 64, 0.5–0.7 s at 67, as one note. */
struct RunDocument
{
    ManualDocument document;

    RunDocument()
    {
        FrameBuilder frames;
        // Frames are 5 ms apart, so 20 frames last 0.1 s and 40 last 0.2 s. The five stretches
        // make up 200 frames, the 1.0 s given as duration. Pitch 0 stands for the unvoiced lead-in
        // and tail.
        frames.add (0.0f, 20).add (60.0f, 40).add (64.0f, 40).add (67.0f, 40).add (0.0f, 60);
        auto analysis = std::make_shared<Analysis>();
        analysis->sampleRate = 44100.0;
        analysis->hopSeconds = FrameBuilder::hop;
        analysis->duration = 1.0;
        analysis->frames = std::move (frames.frames);
        analysis->notes = { { 0.1, 0.7, 64.0f, 0.9f } };
        // The source goes first, since setting it would drop an analysis already bound.
        document.setSource (test::tenSecondTake());
        document.setAnalysis (analysis);
    }
};

//==============================================================================
TEST (ManualDocumentBoundaries, ASplitGivesTwoNotesThatShareTheNotesCorrections)
{
    BoundDocument bound;
    auto& document = bound.document;
    bound.setProperty (1, "fadeInSeconds", 0.05);
    bound.setProperty (1, "fadeOutSeconds", 0.07);
    bound.setProperty (1, "formant", 3.0);
    bound.setProperty (1, "transpose", 2.0);
    bound.setProperty (1, "levelDelta", -2.0);
    bound.setProperty (1, "octaveFix", 1);

    EXPECT_FALSE (document.split (1, 0.52)); // 20 ms after the start
    // This cut would leave the right half only 10 ms.
    EXPECT_FALSE (document.split (1, 0.99));
    EXPECT_FALSE (document.split (1, std::nan ("")));
    EXPECT_FALSE (document.split (42, 0.75));
    EXPECT_FALSE (document.undoManager.canUndo());

    const auto before = snapshotOf (document);
    ASSERT_TRUE (document.split (1, 0.75));
    // The left half keeps the id and the right half takes the next free one, placed directly after
    // it. The list is ordered by time, not by id.
    EXPECT_EQ (idsOf (document), (std::vector<juce::int64> { 1, 4, 2, 3 }));
    EXPECT_EQ (document.nextNoteId, 5);

    const auto left = bound.note (1);
    const auto right = bound.note (4);
    EXPECT_EQ (left.end, 0.75);
    EXPECT_EQ (right.start, 0.75);
    EXPECT_EQ (right.end, 1.0);
    EXPECT_EQ (left.fadeInSeconds, 0.05);
    // Fades belong to the outer edges of the old note, so the cut itself gets neither a fade-out
    // nor a fade-in.
    EXPECT_EQ (left.fadeOutSeconds, 0.0);
    EXPECT_EQ (right.fadeInSeconds, 0.0);
    EXPECT_EQ (right.fadeOutSeconds, 0.07);
    for (const auto& half : { left, right })
    {
        EXPECT_EQ (half.formant, 3.0);
        EXPECT_EQ (half.transpose, 2.0);
        EXPECT_EQ (half.levelDelta, -2.0);
        EXPECT_EQ (half.octaveFix, 1);
        EXPECT_NEAR (half.centre, 60.25f + 12.0f, 1e-4); // measured on the octave-repaired frames
    }
    EXPECT_EQ (document.undoManager.getUndoDescriptions(), juce::StringArray ({ "Split note" }));

    document.undoManager.undo();
    // The snapshot matches although the counter stays at 5, so the snapshot does not cover the
    // counter.
    EXPECT_EQ (snapshotOf (document), before);
    EXPECT_EQ (document.nextNoteId, 5); // ids are never given back
}

TEST (ManualDocumentBoundaries, SplittingKeepsThePlaybackAndTheAttackWherePossible)
{
    {
        // A stretched note: both halves keep the scale and meet in playback.
        BoundDocument bound;
        ASSERT_TRUE (bound.document.setTiming (3, 2.0, 2.75));
        // The left half plays 0.2 s at scale 1.5 and ends at 2.3 s. The right half must start
        // there, which takes an offset of 0.1 s on its source start of 2.2 s, and its 0.3 s then
        // end at 2.75 s.
        ASSERT_TRUE (bound.document.split (3, 2.2));
        const auto left = bound.note (3);
        const auto right = bound.note (4);
        EXPECT_NEAR (left.durationScale, 1.5, 1e-12);
        EXPECT_NEAR (right.durationScale, 1.5, 1e-12);
        EXPECT_NEAR (playbackEnd (left), playbackStart (right), 1e-12);
        EXPECT_NEAR (playbackEnd (right), 2.75, 1e-12);
    }
    {
        // Cut after the first handle: the shorter left half still reproduces the attack.
        BoundDocument bound;
        // The handle lies at source 2.2 s, 0.4 of the way through the note, so the cut at 2.35 s
        // leaves it in the left half.
        ASSERT_TRUE (bound.document.setTimeHandles (3, { { 0.4, 0.35 } }));
        ASSERT_TRUE (bound.document.setAttackSpeed ({ 3 }, 1.5));
        const auto whole = bound.note (3);
        ASSERT_TRUE (bound.document.split (3, 2.35));
        const auto left = bound.note (3);
        const auto right = bound.note (4);
        EXPECT_EQ (left.attackSpeed, 1.5);
        // The attack belongs to the start of the old note, so the right half begins at the neutral
        // speed.
        EXPECT_EQ (right.attackSpeed, 1.0);
        for (const double t : { 2.0, 2.05, 2.1, 2.2, 2.3, 2.35 })
            EXPECT_NEAR (playbackAtSource (left, t), playbackAtSource (whole, t), 1e-9) << t;
        for (const double t : { 2.35, 2.4, 2.5 })
            EXPECT_NEAR (playbackAtSource (right, t), playbackAtSource (whole, t), 1e-9) << t;
    }
    {
        // Cut inside the first segment: the attack becomes a handle and the left half plays at speed 1.
        BoundDocument bound;
        // Without handles the whole note is one segment, so a cut at 2.25 s falls inside it.
        ASSERT_TRUE (bound.document.setAttackSpeed ({ 3 }, 1.5));
        const auto whole = bound.note (3);
        ASSERT_TRUE (bound.document.split (3, 2.25));
        const auto left = bound.note (3);
        EXPECT_EQ (left.attackSpeed, 1.0);
        ASSERT_EQ (left.handles.size(), 1u);
        EXPECT_EQ (bound.note (4).attackSpeed, 1.0);
        for (const double t : { 2.0, 2.1, 2.25 })
            EXPECT_NEAR (playbackAtSource (left, t), playbackAtSource (whole, t), 1e-9) << t;
        // The neutral speed is stored by removing the property, not by writing 1. Child 2 is still
        // the left half, as the right half follows it.
        EXPECT_FALSE (bound.document.notes.getChild (2).hasProperty ("attackSpeed"));
    }
}

TEST (ManualDocumentBoundaries, EveryHalfNeedsADetectedPitchWhenThereIsAnAnalysis)
{
    BoundDocument bound;
    bound.setProperty (3, "end", 2.7); // 2.5–2.7 s is sounding but unvoiced
    // The right half, 2.55–2.7 s, holds no voiced frame. A cut at 2.3 s passes because its right
    // half still contains voiced audio up to 2.5 s.
    EXPECT_FALSE (bound.document.splitCandidate (3, 2.55));
    EXPECT_TRUE (bound.document.splitCandidate (3, 2.3));

    ManualDocument bare; // no analysis: no pitch test
    bare.setSource (test::tenSecondTake());
    bare.notes.appendChild (ManualDocument::makeNote (1, 2.0, 2.7, 0.0), nullptr);
    // A note appended by hand does not advance the counter; left at 1, it would give the right
    // half the id already in use.
    bare.nextNoteId = 2;
    EXPECT_TRUE (bare.split (1, 2.55));
    EXPECT_EQ (bare.getNotes().size(), 2u);
}

TEST (ManualDocumentBoundaries, RapidMovementsBecomeSeparateNotesInOneStep)
{
    RunDocument run;
    auto& document = run.document;
    const auto points = document.rapidSplitPoints (1, 0.75, 0.1);
    ASSERT_EQ (points.size(), 2u);
    EXPECT_NEAR (points[0], 0.3, 0.03);
    EXPECT_NEAR (points[1], 0.5, 0.03);

    // No point comes closer than the shortest piece to an edge or to the previous point.
    for (const double shortest : { 0.0, 0.05, 0.15, 0.25 })
    {
        const auto found = document.rapidSplitPoints (1, 0.75, shortest);
        // The search for neighbours starts at the note's own start, 0.1 s, so the first point is
        // checked against that edge too.
        double previous = 0.1;
        for (const double point : found)
        {
            // A requested minimum below 30 ms is raised to 30 ms, so 0.0 behaves like 0.03. The
            // tiny allowance absorbs rounding in the subtraction.
            EXPECT_GE (point - previous, std::max (shortest, 0.03) - 1e-12) << shortest;
            previous = point;
        }
        // A long minimum may leave no points, and calling back() on an empty vector is undefined.
        if (! found.empty())
        {
            EXPECT_GE (0.7 - found.back(), std::max (shortest, 0.03) - 1e-12) << shortest;
        }
    }
    // The note lasts 0.6 s, so it cannot hold two pieces of 0.4 s.
    EXPECT_TRUE (document.rapidSplitPoints (1, 0.75, 0.4).empty());
    EXPECT_TRUE (document.rapidSplitPoints (1, std::nan (""), 0.1).empty());
    EXPECT_TRUE (document.rapidSplitPoints (1, 0.75, 1.0e300).empty());

    const auto before = snapshotOf (document);
    ASSERT_TRUE (document.separateRapidMovements ({ 1 }, 0.75, 0.1));
    // The batch flag must be down again afterwards, or later edits would still count as part of
    // this one.
    EXPECT_FALSE (document.batchEdit);
    const auto notes = document.getNotes();
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].id, 1);
    // Each piece is measured anew over its own span, rather than inheriting the 64 of the whole
    // note.
    EXPECT_NEAR (notes[0].centre, 60.0f, 0.01f);
    EXPECT_NEAR (notes[1].centre, 64.0f, 0.01f);
    EXPECT_NEAR (notes[2].centre, 67.0f, 0.01f);
    // Two cuts were made, but they share a single undo step.
    EXPECT_EQ (document.undoManager.getUndoDescriptions(), juce::StringArray ({ "Separate rapid movements" }));

    document.undoManager.undo();
    EXPECT_EQ (snapshotOf (document), before);
    EXPECT_FALSE (document.separateRapidMovements ({}, 0.75, 0.1));
}

TEST (ManualDocumentBoundaries, HardSeparationNeedsANoteTouchingTheOneBefore)
{
    BoundDocument bound;
    auto& document = bound.document;
    EXPECT_FALSE (document.setHardSeparation ({ 1 }, true)); // first note
    EXPECT_FALSE (document.setHardSeparation ({ 3 }, true)); // a gap before it
    EXPECT_FALSE (document.setHardSeparation ({ 2 }, false)); // already connected

    // In a mixed selection the notes that do not qualify are skipped. Note 2 touches note 1 at 1.0
    // s and changes, which is enough for success.
    ASSERT_TRUE (document.setHardSeparation ({ 1, 2, 3 }, true));
    EXPECT_TRUE (bound.note (2).hardStart);
    EXPECT_FALSE (bound.note (3).hardStart);
    EXPECT_EQ (document.undoManager.getCurrentTransactionName(), "Hard separation");
    EXPECT_FALSE (document.setHardSeparation ({ 2 }, true));

    ASSERT_TRUE (document.setHardSeparation ({ 2 }, false));
    // Connecting removes the property instead of storing false.
    EXPECT_FALSE (document.notes.getChild (1).hasProperty ("hardStart"));
    EXPECT_EQ (document.undoManager.getCurrentTransactionName(), "Connect notes");
}

TEST (ManualDocumentBoundaries, JoiningCollapsesSelectedNeighboursIntoTheFirst)
{
    {
        // Three neighbours, the last one after a gap: one note over all of them, gap included.
        BoundDocument bound;
        auto& document = bound.document;
        bound.setProperty (1, "transpose", 1.0);
        bound.setProperty (2, "formant", 5.0);
        const auto before = snapshotOf (document);
        // Ids may come in any order, since the notes are joined by their place in time. The
        // candidate must agree with the real join below.
        const auto preview = document.joinCandidate ({ 3, 1, 2 });
        ASSERT_TRUE (preview);
        ASSERT_TRUE (document.joinNeighbours ({ 3, 1, 2 }));
        const auto joined = bound.note (1);
        ASSERT_EQ (preview->size(), 1u);
        EXPECT_EQ (preview->front().end, joined.end);
        EXPECT_EQ (preview->front().durationScale, joined.durationScale);
        EXPECT_EQ (document.getNotes().size(), 1u);
        EXPECT_EQ (joined.start, 0.5);
        EXPECT_EQ (joined.end, 2.5);
        EXPECT_TRUE (joined.handles.empty()); // the gap plays as sung, so no handle is needed
        // Corrections come from the first note: its transpose stays, and the formant set on note 2
        // is dropped.
        EXPECT_EQ (joined.transpose, 1.0);
        EXPECT_EQ (joined.formant, 0.0);
        EXPECT_EQ (document.undoManager.getUndoDescriptions(), juce::StringArray ({ "Join notes" }));
        document.undoManager.undo();
        EXPECT_EQ (snapshotOf (document), before);
    }
    {
        // A moved neighbour keeps its timing inside the joined note as a handle.
        BoundDocument bound;
        ASSERT_TRUE (bound.document.moveTiming ({ 3 }, 0.2));
        ASSERT_TRUE (bound.document.joinNeighbours ({ 2, 3 }));
        const auto joined = bound.note (2);
        // The gap from 1.5 to 2.0 s now plays over 0.7 s instead of 0.5 s. The timing bends at
        // both edges of the gap, and each bend needs a handle.
        EXPECT_EQ (joined.handles.size(), 2u);
        EXPECT_NEAR (playbackAtSource (joined, 2.0), 2.2, 1e-9);
        EXPECT_NEAR (playbackEnd (joined), 2.7, 1e-9);
    }

    BoundDocument bound;
    auto& document = bound.document;
    EXPECT_FALSE (document.joinCandidate ({ 1 }));      // nothing to join with
    EXPECT_FALSE (document.joinCandidate ({ 1, 3 }));   // not neighbours
    EXPECT_FALSE (document.joinCandidate ({ 1, 42 }));  // unknown id
    bound.setProperty (2, "octaveFix", 1);
    EXPECT_FALSE (document.joinNeighbours ({ 1, 2 })); // different octave repairs
    // The octave repair is put back so that the refusal below can only come from the playback gap.
    bound.setProperty (2, "octaveFix", 0);

    // Touching in source but pulled apart in playback: refused.
    ASSERT_TRUE (document.setHardSeparation ({ 2 }, true));
    ASSERT_TRUE (document.moveTiming ({ 2 }, 0.1));
    // Both notes still meet at source 1.0 s, but note 2 now plays from 1.1 s.
    EXPECT_FALSE (document.joinNeighbours ({ 1, 2 }));
}

TEST (ManualDocumentBoundaries, EdgeMovesStayInsideTheirNeighbours)
{
    BoundDocument bound;
    auto& document = bound.document;
    struct Case
    {
        const char* what;
        juce::int64 id;
        double start, end;
        bool accepted;
    };
    // The cases run in turn on one document. The seven refused ones must not disturb it, and the
    // accepted one comes last so that its result can be examined afterwards.
    const std::vector<Case> cases {
        { "into the next note", 2, 1.0, 2.1, false },
        { "into the previous note", 2, 0.9, 1.5, false },
        { "shorter than 30 ms", 3, 2.0, 2.02, false },
        { "past the take", 3, 2.0, 10.01, false },
        { "before the take", 1, -0.1, 1.0, false },
        { "over unvoiced audio", 3, 2.6, 2.9, false },
        { "unknown note", 42, 2.0, 2.4, false },
        { "into the voiced gap", 3, 1.6, 2.3, true },
    };
    for (const auto& test : cases)
        EXPECT_EQ (document.setBounds (test.id, test.start, test.end), test.accepted) << test.what;

    const auto moved = bound.note (3);
    EXPECT_EQ (moved.start, 1.6);
    EXPECT_EQ (moved.end, 2.3);
    // The new span has 0.4 s of the gap at 63 and 0.3 s of the old note at 64, which pulls the
    // centre below 64.
    EXPECT_LT (moved.centre, 64.0f); // measured again over the new span, which now starts on 63
    EXPECT_EQ (document.undoManager.getUndoDescriptions(), juce::StringArray ({ "Move note edges" }));

    // A handle at half the source and half the playback bends nothing, yet its presence alone
    // counts as a warp.
    ASSERT_TRUE (document.setTimeHandles (1, { { 0.5, 0.5 } }));
    EXPECT_FALSE (document.setBounds (1, 0.4, 1.0)); // a warped note keeps its edges
}

TEST (ManualDocumentBoundaries, AddedNotesFillOnlyVoicedGaps)
{
    BoundDocument bound;
    auto& document = bound.document;
    EXPECT_FALSE (document.addNote (1.6, 1.62));  // 20 ms
    EXPECT_FALSE (document.addNote (1.4, 1.9));   // overlaps note 2
    EXPECT_FALSE (document.addNote (2.6, 2.9));   // unvoiced
    EXPECT_FALSE (document.addNote (9.9, 10.1));  // past the take
    EXPECT_FALSE (document.addNote (std::nan (""), 1.9));
    EXPECT_FALSE (document.undoManager.canUndo());

    // The new note fills the gap exactly; touching a neighbour on either side is no overlap.
    const auto id = document.addNote (1.5, 2.0);
    ASSERT_TRUE (id);
    EXPECT_EQ (*id, 4);
    // The new id is the highest, but the note is inserted by time between notes 2 and 3.
    EXPECT_EQ (idsOf (document), (std::vector<juce::int64> { 1, 2, 4, 3 }));
    EXPECT_NEAR (bound.note (4).centre, 63.0f, 0.01f);
    EXPECT_GT (bound.note (4).confidence, 0.5f);
    EXPECT_EQ (document.undoManager.getUndoDescriptions(), juce::StringArray ({ "Add note" }));

    ManualDocument bare; // no analysis: nothing to measure a new note on
    bare.setSource (test::tenSecondTake());
    EXPECT_FALSE (bare.addNote (1.5, 2.0));
}
} // namespace
} // namespace kelmora::manual
