/*
 * Checks the timing edits of a ManualDocument: which note timings an algorithm accepts, and how
 * moves, retimings, time handles and attack speeds are planned, written and restored. Validity
 * tests pass Note values straight to timingIsValid, while the editing tests change a BoundDocument
 * and read the notes back. Its notes 1 and 2 are joined at 1.0 s and note 3 stands apart from 2.0
 * to 2.5 s, which the expected numbers rely on. The static attackLimits and handleRange are
 * checked against the same stretch rules that timingIsValid applies.
 */
#include "manual/document/DocumentFixtures.h"
#include "manual/document/ManualDocumentLimits.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelmora::manual::manual_document_timing_test
{
namespace
{
using test::BoundDocument;
using test::snapshotOf;
using Note = ManualDocument::Note;
using Handle = ManualDocument::TimeHandle;

// Every note made here has id 1, so cases with two notes hold a duplicate id, which timingIsValid
// is expected to accept.
Note spanNote (double start, double end, double offset = 0.0, double scale = 1.0)
{
    Note note;
    note.id = 1;
    note.start = start;
    note.end = end;
    note.timeOffset = offset;
    note.durationScale = scale;
    return note;
}

double playbackStart (const Note& note)
{
    return note.start + note.timeOffset;
}

// The scale stretches the sung length only; the offset shifts the result and is not scaled.
double playbackEnd (const Note& note)
{
    return playbackStart (note) + (note.end - note.start) * note.durationScale;
}

/** Runs with the experimental algorithms on, as the chord algorithms need. */
struct ExperimentalOn
{
    ExperimentalOn() { setExperimentalAlgorithms (true); }
    // Running this in the destructor turns the setting off again however the test body ends, so
    // later tests don't inherit it.
    ~ExperimentalOn() { setExperimentalAlgorithms (false); }
};

//==============================================================================
TEST (ManualDocumentTiming, ValidityFollowsTheAlgorithmsRules)
{
    ExperimentalOn experimental;
    const auto withHandle = []
    {
        auto note = spanNote (1.0, 2.0);
        note.handles = { { 0.5, 0.5 } };
        return note;
    }();
    struct Case
    {
        const char* what;
        AlgorithmKind algorithm;
        std::vector<Note> notes;
        bool valid;
    };
    // The pairs bracket each limit. Scales run from 0.5 to 2, and the tolerance for overlaps and
    // take ends lies between 1e-9 and 1e-7. Playing 58 ms at half scale gives 29 ms, which is too
    // short. Under general, notes may overlap but their starts need 30 ms between them: 2.0 - 0.97
    // = 1.03 passes against 1.0, and 1.029 fails. Under rhythmic the scale must stay at 1 apart
    // from rounding, and handles are refused.
    const std::vector<Case> cases {
        { "empty", AlgorithmKind::soloMelody, {}, true },
        { "half speed", AlgorithmKind::soloMelody, { spanNote (1.0, 2.0, 0.0, 0.5) }, true },
        { "scale 0.49", AlgorithmKind::soloMelody, { spanNote (1.0, 2.0, 0.0, 0.49) }, false },
        { "scale 2.01", AlgorithmKind::soloMelody, { spanNote (1.0, 2.0, 0.0, 2.01) }, false },
        { "overlap 1e-9", AlgorithmKind::soloMelody, { spanNote (1.0, 2.0), spanNote (2.0, 3.0, -1.0e-9) }, true },
        { "overlap 1e-7", AlgorithmKind::soloMelody, { spanNote (1.0, 2.0), spanNote (2.0, 3.0, -1.0e-7) }, false },
        { "chords overlap", AlgorithmKind::polySustain, { spanNote (1.0, 2.0), spanNote (1.5, 3.0) }, true },
        { "plays 29 ms", AlgorithmKind::soloMelody, { spanNote (1.0, 1.058, 0.0, 0.5) }, false },
        { "ends 1e-9 after the take", AlgorithmKind::soloMelody, { spanNote (9.0, 10.0, 1.0e-9) }, true },
        { "ends 1e-7 after the take", AlgorithmKind::soloMelody, { spanNote (9.0, 10.0, 1.0e-7) }, false },
        { "starts before the take", AlgorithmKind::polySustain, { spanNote (0.0, 1.0, -1.0e-7) }, false },
        { "events 30 ms apart", AlgorithmKind::general, { spanNote (1.0, 2.0), spanNote (2.0, 3.0, -0.97) }, true },
        { "events 29 ms apart", AlgorithmKind::general, { spanNote (1.0, 2.0), spanNote (2.0, 3.0, -0.971) }, false },
        { "fixed timing, tiny scale error", AlgorithmKind::rhythmic, { spanNote (1.0, 2.0, 0.0, 1.0000000001) }, true },
        { "fixed timing, scaled", AlgorithmKind::rhythmic, { spanNote (1.0, 2.0, 0.0, 1.1) }, false },
        { "fixed timing, a handle", AlgorithmKind::rhythmic, { withHandle }, false },
        { "stretchable, a handle", AlgorithmKind::soloMelody, { withHandle }, true },
    };
    for (const auto& test : cases)
    {
        BoundDocument bound;
        bound.document.algorithmState.requested = test.algorithm;
        EXPECT_EQ (bound.document.timingIsValid (test.notes), test.valid) << test.what;
    }

    ManualDocument sourceless; // no take length yet
    // An empty list is valid even without a take, but no note can fit into one of unknown length.
    EXPECT_TRUE (sourceless.timingIsValid ({}));
    EXPECT_FALSE (sourceless.timingIsValid ({ spanNote (0.0, 1.0) }));
}

TEST (ManualDocumentTiming, HandlesMustIncreaseAndStretchAtMostFourTimes)
{
    struct Case
    {
        const char* what;
        std::vector<Handle> handles;
        double attack;
        bool valid;
    };
    // Handles on the diagonal play every segment at rate 1 with even spacing, so only their number
    // can make the list invalid.
    std::vector<Handle> seventeen;
    for (int i = 1; i <= 17; ++i)
        seventeen.push_back ({ i / 18.0, i / 18.0 });
    auto sixteen = seventeen;
    sixteen.pop_back();

    // Handles split the note into segments from (0, 0) to (1, 1), each with a rate of playback
    // over source between 0.25 and 4. A handle at (0.8, 0.2) sits on both limits: 0.2 / 0.8 = 0.25
    // before it and 0.8 / 0.2 = 4 after it. At playback 0.192 both segments break them. In the
    // last row 40 % of 0.004 is 0.0016, under the 0.002 of the note that an attack handle needs.
    const std::vector<Case> cases {
        { "none", {}, 1.0, true },
        { "at 1", { { 1.0, 1.0 } }, 1.0, false },
        { "at 0", { { 0.0, 0.0 } }, 1.0, false },
        { "0.0005 apart", { { 0.5, 0.5 }, { 0.5005, 0.51 } }, 1.0, false },
        { "0.002 apart", { { 0.5, 0.5 }, { 0.502, 0.503 } }, 1.0, true },
        { "sixteen", sixteen, 1.0, true },
        { "seventeen", seventeen, 1.0, false },
        { "stretch 4", { { 0.1, 0.4 } }, 1.0, true },
        { "stretch 4.01", { { 0.1, 0.401 } }, 1.0, false },
        { "stretch 0.25", { { 0.8, 0.2 } }, 1.0, true },
        { "stretch 0.24", { { 0.8, 0.192 } }, 1.0, false },
        { "attack 2", {}, 2.0, true },
        { "attack 2.01", {}, 2.01, false },
        { "attack behind an early handle", { { 0.004, 0.004 } }, 1.5, false },
    };
    for (const auto& test : cases)
    {
        BoundDocument bound;
        bound.document.setTimeHandles (3, {});
        auto note = bound.note (3);
        note.handles = test.handles;
        note.attackSpeed = test.attack;
        EXPECT_EQ (bound.document.timingIsValid ({ note }), test.valid) << test.what;
        // setTimeHandles takes no attack speed, so rows that depend on one can't be repeated
        // through it: the empty list of "attack 2.01" would be accepted.
        if (test.attack == 1.0)
        {
            // The result means accepted rather than changed: the "none" row writes an empty list
            // where there already is one and still expects true.
            EXPECT_EQ (bound.document.setTimeHandles (3, test.handles), test.valid) << test.what;
        }
    }
}

TEST (ManualDocumentTiming, MovesKeepJoinedNeighboursJoined)
{
    // Notes 1 [0.5, 1) and 2 [1, 1.5) are joined in source and playback.
    {
        BoundDocument bound;
        // Note 1 keeps its start and now plays 0.7 s for 0.5 s sung, a scale of 1.4.
        ASSERT_TRUE (bound.document.moveTiming ({ 2 }, 0.2));
        EXPECT_NEAR (playbackStart (bound.note (2)), 1.2, 1e-12);
        EXPECT_NEAR (playbackEnd (bound.note (2)), 1.7, 1e-12);
        EXPECT_NEAR (playbackEnd (bound.note (1)), 1.2, 1e-12); // stretched to meet it
        EXPECT_NEAR (playbackStart (bound.note (1)), 0.5, 1e-12);
        EXPECT_EQ (bound.document.undoManager.getUndoDescriptions(), juce::StringArray ({ "Move timing" }));
    }
    {
        BoundDocument bound;
        // Note 2 is squeezed to 0.3 s for 0.5 s sung, a scale of 0.6, still above the lower limit
        // of 0.5.
        ASSERT_TRUE (bound.document.moveTiming ({ 1 }, 0.2));
        EXPECT_NEAR (playbackStart (bound.note (1)), 0.7, 1e-12);
        EXPECT_NEAR (playbackStart (bound.note (2)), 1.2, 1e-12); // follows the end of note 1
        EXPECT_NEAR (playbackEnd (bound.note (2)), 1.5, 1e-12);   // and keeps its own end
    }
    {
        BoundDocument bound;
        // A hard separation breaks the join, so note 2 stays where it is when note 1 moves away.
        ASSERT_TRUE (bound.document.setHardSeparation ({ 2 }, true));
        ASSERT_TRUE (bound.document.moveTiming ({ 1 }, -0.2));
        EXPECT_NEAR (playbackEnd (bound.note (1)), 0.8, 1e-12);
        EXPECT_NEAR (playbackStart (bound.note (2)), 1.0, 1e-12); // a gap stays
    }
    {
        // Engine events keep no joins, and their notes cannot stretch.
        BoundDocument bound;
        // The algorithm must be set before the move, because it decides whether the join is kept.
        // Here note 1 still ends at 1.0 and a gap opens up to 1.2.
        bound.document.algorithmState.requested = AlgorithmKind::rhythmic;
        ASSERT_TRUE (bound.document.moveTiming ({ 2 }, 0.2));
        EXPECT_NEAR (playbackEnd (bound.note (1)), 1.0, 1e-12);
        // The span would be 0.6 s for 0.5 s sung, a scale of 1.2, which fixed timing refuses.
        EXPECT_FALSE (bound.document.setTiming (2, 1.2, 1.8));
    }
}

TEST (ManualDocumentTiming, AMoveIntoANeighbourGoesOnlyAsFarAsStaysValid)
{
    BoundDocument bound;
    auto& document = bound.document;
    // Note 3 starts at 2.0 and would land at 1.0, inside note 2. The move is shortened and still
    // reports success, so true doesn't mean that the full distance was covered.
    ASSERT_TRUE (document.moveTiming ({ 3 }, -1.0)); // note 2 ends at 1.5: half of the way
    // The overlap the editor allows: the span tolerance and the slack of stored values.
    const double overlap = documentLimits::spanTolerance + documentLimits::storedSlack;
    EXPECT_NEAR (playbackStart (bound.note (3)), 1.5, overlap);
    EXPECT_GE (playbackStart (bound.note (3)), 1.5 - overlap);

    // Taken after the shortened move, so the checks below show that a refused move neither writes
    // to the notes nor opens an undo step.
    const auto before = snapshotOf (document);
    const auto steps = document.undoManager.getUndoDescriptions().size();
    EXPECT_FALSE (document.moveTiming ({ 3 }, -0.1)); // not even 1e-6 of it fits
    EXPECT_FALSE (document.planMove ({ 3 }, -0.1).has_value());
    EXPECT_EQ (snapshotOf (document), before);
    EXPECT_EQ (document.undoManager.getUndoDescriptions().size(), steps);

    // An empty selection, a distance that is not finite and an unknown id give no plan at all, not
    // a plan without changes.
    EXPECT_FALSE (document.planMove ({}, 0.1));
    EXPECT_FALSE (document.planMove ({ 3 }, std::nan ("")));
    EXPECT_FALSE (document.planMove ({ 99 }, 0.1));
}

TEST (ManualDocumentTiming, PlansRefuseWhatCannotPlay)
{
    BoundDocument bound;
    auto& document = bound.document;
    const auto notes = document.getNotes();
    using Targets = ManualDocument::TimingTargets;

    EXPECT_FALSE (document.planTiming (notes, Targets { { 3, { 2.0, std::numeric_limits<double>::infinity() } } }, true));
    EXPECT_FALSE (document.planTiming (notes, Targets { { 42, { 2.0, 2.5 } } }, true));
    // The span of 1.01 s would need a scale of 2.02.
    EXPECT_FALSE (document.setTiming (3, 2.0, 3.01)); // longer than twice the sung 0.5 s
    EXPECT_FALSE (document.setTiming (42, 2.0, 2.5));
    EXPECT_FALSE (document.setTiming (3, 2.0, 2.5)); // no change, no step
    EXPECT_FALSE (document.undoManager.canUndo());

    ASSERT_TRUE (document.setTiming (3, 2.1, 3.0));
    // The offset is 2.1 - 2.0 = 0.1, and the scale is 0.9 s played over 0.5 s sung = 1.8.
    EXPECT_NEAR (bound.note (3).timeOffset, 0.1, 1e-12);
    EXPECT_NEAR (bound.note (3).durationScale, 1.8, 1e-12);

    // Under mergeEdits the next step of the same gesture joins the step.
    document.mergeEdits = true;
    ASSERT_TRUE (document.setTiming (3, 2.2, 3.0));
    document.mergeEdits = false;
    EXPECT_EQ (document.undoManager.getUndoDescriptions(), juce::StringArray ({ "Change timing" }));
    document.undoManager.undo();
    // One undo goes back past both calls to the unedited offset. Had they been two steps, 0.1
    // would remain.
    EXPECT_EQ (bound.note (3).timeOffset, 0.0);

    // The roll writes its own plans under its own name; a plan that changes nothing writes nothing.
    EXPECT_FALSE (document.writeTimingOf ({}, "Quantize"));
    EXPECT_FALSE (document.writeTimingOf (document.getNotes(), "Quantize"));
    auto plan = document.getNotes();
    // Plans are lists in note order, so index 2 is note 3, which moves to 2.5 and stays clear of
    // note 2.
    plan[2].timeOffset = 0.5;
    EXPECT_TRUE (document.writeTimingOf (plan, "Quantize"));
    EXPECT_EQ (document.undoManager.getCurrentTransactionName(), "Quantize");
}

TEST (ManualDocumentTiming, RestoringTimingClearsEveryTimingEditAndKeepsJoins)
{
    BoundDocument bound;
    auto& document = bound.document;
    // The notes start without timing edits, so there is nothing to restore and the call returns
    // false.
    EXPECT_FALSE (document.restoreTiming ({ 1, 2, 3 }));

    ASSERT_TRUE (document.setTimeHandles (2, { { 0.5, 0.4 } }));
    ASSERT_TRUE (document.setAttackSpeed ({ 2 }, 1.5));
    // Note 1 now ends at 1.1, a scale of 0.6 / 0.5 = 1.2. That gives the restore of note 2 a
    // neighbour to pull back.
    ASSERT_TRUE (document.moveTiming ({ 2 }, 0.1)); // stretches note 1 too
    ASSERT_GT (bound.note (1).durationScale, 1.0);

    ASSERT_TRUE (document.restoreTiming ({ 2 }));
    const auto restored = bound.note (2);
    EXPECT_TRUE (restored.handles.empty());
    EXPECT_EQ (restored.attackSpeed, 1.0);
    // Restoring removes the property instead of writing the default, unlike setAttackSpeed with
    // 1.0.
    EXPECT_FALSE (document.notes.getChild (1).hasProperty ("attackSpeed"));
    EXPECT_EQ (restored.timeOffset, 0.0);
    EXPECT_EQ (restored.durationScale, 1.0);
    EXPECT_NEAR (playbackEnd (bound.note (1)), 1.0, 1e-12); // note 1 follows back
    EXPECT_EQ (document.undoManager.getCurrentTransactionName(), "Restore timing");

    // Handles and attack speed come back together, because the restore was a single step.
    document.undoManager.undo();
    EXPECT_EQ (bound.note (2).handles.size(), 1u);
    EXPECT_EQ (bound.note (2).attackSpeed, 1.5);
}

TEST (ManualDocumentTiming, AttackSpeedIsClampedAndNeedsRoom)
{
    BoundDocument bound;
    auto& document = bound.document;
    // An excessive speed is clamped to 2 and accepted. In the next call 2.5 clamps to the same 2,
    // so nothing changes and the result is false.
    ASSERT_TRUE (document.setAttackSpeed ({ 1 }, 3.0));
    EXPECT_EQ (bound.note (1).attackSpeed, 2.0);
    EXPECT_FALSE (document.setAttackSpeed ({ 1 }, 2.5)); // still 2
    ASSERT_TRUE (document.setAttackSpeed ({ 1 }, 1.0));
    EXPECT_TRUE (document.notes.getChild (0).hasProperty ("attackSpeed")); // stored as 1, not removed
    // A single unknown id refuses the whole call, even though note 1 could be changed.
    EXPECT_FALSE (document.setAttackSpeed ({ 1, 42 }, 1.5));
    EXPECT_FALSE (document.setAttackSpeed ({ 1 }, std::nan ("")));
    EXPECT_FALSE (document.setAttackSpeed ({}, 1.5));

    ASSERT_TRUE (document.setTimeHandles (3, { { 0.004, 0.004 } })); // no room before the first handle
    EXPECT_FALSE (document.setAttackSpeed ({ 3 }, 1.5));

    bound.document.algorithmState.requested = AlgorithmKind::rhythmic;
    EXPECT_FALSE (document.setAttackSpeed ({ 2 }, 1.5));
    // Even a handle on the diagonal, which bends nothing, is refused under fixed timing.
    EXPECT_FALSE (document.setTimeHandles (2, { { 0.5, 0.5 } }));
}

TEST (ManualDocumentTiming, AttackLimitsAreTheSpeedsTheHandlesAllow)
{
    struct Case
    {
        const char* what;
        Note note;
        double lowest, highest;
    };
    auto longNote = spanNote (0.0, 60.0);
    auto earlyHandle = spanNote (1.0, 2.0);
    earlyHandle.handles = { { 0.004, 0.004 } };
    auto squeezed = spanNote (1.0, 1.5);
    // The note lasts 0.5 s, so the attack covers 0.2 of it and the segment's rate is 0.3 / 0.5 =
    // 0.6. At speed s the attack plays in 0.12 / s. The remaining 0.3 of source needs at least
    // 0.075 of playback, which leaves the attack at most 0.225, so s can't go below 0.12 / 0.225,
    // about 0.533.
    squeezed.handles = { { 0.5, 0.3 } }; // the attack must leave the rest of the segment a quarter speed
    auto broken = spanNote (1.0, 2.0);
    // The first segment has a rate of 0.9 / 0.1 = 9, above 4, so no attack speed helps and the
    // range collapses to (1, 1).
    broken.handles = { { 0.1, 0.9 } };

    const std::vector<Case> cases {
        { "plain", spanNote (1.0, 2.0), 0.5, 2.0 },
        { "60 s note", longNote, 1.0, 1.0 },
        { "early handle", earlyHandle, 1.0, 1.0 },
        { "squeezed first segment", squeezed, 0.12 / 0.225, 2.0 },
        { "invalid handles", broken, 1.0, 1.0 },
    };
    for (const auto& test : cases)
    {
        const auto [lowest, highest] = ManualDocument::attackLimits (test.note);
        EXPECT_NEAR (lowest, test.lowest, 1e-7) << test.what; // the stretch limits carry 1e-8 of slack
        EXPECT_NEAR (highest, test.highest, 1e-7) << test.what;
    }
}

TEST (ManualDocumentTiming, HandleRangeKeepsBothSegmentsWithinTheirStretch)
{
    auto note = spanNote (1.0, 2.0);
    note.handles = { { 0.5, 0.5 } };
    auto [lower, upper] = ManualDocument::handleRange (note, 0);
    // Each segment holds 0.5 of source and needs at least a quarter of that in playback, so the
    // handle stays 0.125 away from both ends.
    EXPECT_NEAR (lower, 0.125, 1e-8);
    EXPECT_NEAR (upper, 0.875, 1e-8);
    // The note has one handle, so index 1 names none and gives the empty range.
    EXPECT_EQ (ManualDocument::handleRange (note, 1), std::make_pair (0.0, 0.0));

    // A faster attack compresses the start of the first segment, so the handle cannot come as far forward.
    note.attackSpeed = 2.0;
    const auto [attackLower, attackUpper] = ManualDocument::handleRange (note, 0);
    // At speed 2 the attack plays at half the segment's rate. With the handle at 0.125 that would
    // be 0.125, under the quarter limit. The upper end depends on the second segment, which the
    // attack doesn't touch.
    EXPECT_GT (attackLower, 0.125 + 1e-3);
    EXPECT_NEAR (attackUpper, 0.875, 1e-8);
    auto atLimit = note;
    atLimit.handles[0].playback = attackLower;
    BoundDocument bound;
    EXPECT_TRUE (bound.document.timingIsValid ({ atLimit }));
    // The step of 1e-6 is larger than the slack of about 1e-8 in the limits, so the range must end
    // exactly where validity does.
    atLimit.handles[0].playback = attackLower - 1e-6;
    EXPECT_FALSE (bound.document.timingIsValid ({ atLimit }));

    // Neighbour handles squeeze the range; a handle with no room gives (0, 0).
    note.attackSpeed = 1.0;
    note.handles = { { 0.4, 0.4 }, { 0.5, 0.5 }, { 0.6, 0.6 } };
    std::tie (lower, upper) = ManualDocument::handleRange (note, 1);
    // The neighbours are 0.1 of source away on each side and need 0.025 of playback: 0.4 + 0.025
    // and 0.6 - 0.025.
    EXPECT_NEAR (lower, 0.425, 1e-8);
    EXPECT_NEAR (upper, 0.575, 1e-8);
    note.handles = { { 0.4, 0.4 }, { 0.4005, 0.4005 }, { 0.401, 0.401 } };
    EXPECT_EQ (ManualDocument::handleRange (note, 1), std::make_pair (0.0, 0.0));
}
} // namespace
} // namespace kelmora::manual
