/*
 * Checks that edits to a ManualDocument become undo steps with the right name and extent. A table
 * of operations runs each edit on a fresh document, then undoes and redoes it while comparing the
 * saved form, and a second table shows that refused or idle calls leave nothing behind. The
 * remaining tests cover the two flags that change where a step begins: mergeEdits joins steps of
 * the same name, and batchEdit leaves the transaction to the caller.
 */
#include "manual/document/DocumentFixtures.h"

#include "dsp/ScaleQuantizer.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelmora::manual::manual_document_undo_test
{
namespace
{
using test::BoundDocument;
using Shape = ManualDocument::Shape;

struct Operation
{
    // The name the undo step must carry. It also labels failures, though two rows share "Correct
    // pitch".
    const char* transaction;
    std::function<void (BoundDocument&)> scene; // set without undo before the call
    // Returns whether the document accepted the edit; the test requires true before it looks at
    // the undo history.
    std::function<bool (ManualDocument&)> call;
};

const dsp::ScaleQuantizer cMajor { 0, 1, 0x0FFF };

/** The saved form of the notes and region corrections, and the schema it needs: a property
    absent differs here from one at its default value, as it does in the archive. */
juce::String savedNotes (const ManualDocument& document)
{
    const auto archive = document.save();
    // If a child is absent, getChildWithName gives an invalid tree whose XML is empty text, so
    // adding or removing a whole section also shows as a difference.
    return archive["schema"].toString() + archive.getChildWithName ("NOTES").toXmlString()
           + archive.getChildWithName ("REGION_EDITS").toXmlString();
}

// Each call must really change something, or the test stops. The restoring rows therefore get an
// edited property from their scene, and "Connect notes" a hard start to remove. "Add note" needs
// no scene, since 1.55 to 1.95 fits the gap between notes 2 and 3. Several rows touch more than
// one note, such as "Move timing", which also stretches note 1, and must still be one step. A new
// editing operation belongs in this list.
std::vector<Operation> everyOperation()
{
    const auto none = [] (BoundDocument&) {};
    return {
        { "Move pitch", none, [] (ManualDocument& d) { return d.transpose ({ 2, 1 }, 2.0); } },
        { "Correct pitch", none, [] (ManualDocument& d) { return d.snapToScale ({ 1, 2, 3 }, cMajor); } },
        { "Correct pitch", none, [] (ManualDocument& d) { return d.applyPitchMacro ({ 1 }, 0.5, 0.5, nullptr, false); } },
        { "Restore pitch", [] (BoundDocument& b) { b.setProperty (1, "transpose", 1.0); },
          [] (ManualDocument& d) { return d.restorePitch ({ 1, 2 }); } },
        { "Restore drift", [] (BoundDocument& b) { b.setProperty (2, "macroDrift", 0.5); },
          [] (ManualDocument& d) { return d.restoreDrift ({ 2 }); } },
        { "Restore fades", [] (BoundDocument& b) { b.setProperty (3, "fadeInSeconds", 0.1); },
          [] (ManualDocument& d) { return d.restoreFades ({ 3 }); } },
        { "Restore gain",
          [] (BoundDocument& b)
          {
              // Two properties are edited, so undoing the restore has to bring both values back.
              b.setProperty (1, "gainDb", 3.0);
              b.setProperty (1, "levelDelta", 1.0);
          },
          [] (ManualDocument& d) { return d.restoreGain ({ 1 }); } },
        { "Shape notes", none, [] (ManualDocument& d) { return d.setShape ({ 3, 1 }, Shape::formant, 3.0); } },
        { "Adjust notes", none, [] (ManualDocument& d) { return d.adjustShape ({ 2 }, Shape::vibrato, -0.5); } },
        { "Adjust relative gain", none, [] (ManualDocument& d) { return d.adjustGain ({ 1, 2 }, -6.0); } },
        { "Level notes", none, [] (ManualDocument& d) { return d.levelNotes ({ 1, 2, 3 }, 1.0, 1.0); } },
        { "Repair octave", none, [] (ManualDocument& d) { return d.setOctaveFix ({ 2 }, -1); } },
        { "Correct region", none,
          [] (ManualDocument& d) { return d.setRegionEdit ({ 1.6, 1.8, 0, true }); } },
        { "Change timing", none, [] (ManualDocument& d) { return d.setTiming (3, 2.1, 2.7); } },
        { "Move timing", none, [] (ManualDocument& d) { return d.moveTiming ({ 2 }, 0.1); } },
        { "Restore timing", [] (BoundDocument& b) { b.setProperty (3, "timeOffset", 0.2); },
          [] (ManualDocument& d) { return d.restoreTiming ({ 3 }); } },
        { "Edit time handles", none, [] (ManualDocument& d) { return d.setTimeHandles (2, { { 0.5, 0.4 } }); } },
        { "Attack speed", none, [] (ManualDocument& d) { return d.setAttackSpeed ({ 3 }, 1.5); } },
        { "Split note", none, [] (ManualDocument& d) { return d.split (1, 0.75); } },
        { "Separate rapid movements", [] (BoundDocument& b) { b.setProperty (2, "end", 2.0); }, // 62, then 63
          [] (ManualDocument& d) { return d.separateRapidMovements ({ 2 }, 0.5, 0.1); } },
        { "Hard separation", none, [] (ManualDocument& d) { return d.setHardSeparation ({ 2 }, true); } },
        { "Connect notes", [] (BoundDocument& b) { b.setProperty (2, "hardStart", true); },
          [] (ManualDocument& d) { return d.setHardSeparation ({ 2 }, false); } },
        { "Join notes", none, [] (ManualDocument& d) { return d.joinNeighbours ({ 1, 2 }); } },
        { "Move note edges", none, [] (ManualDocument& d) { return d.setBounds (3, 2.05, 2.45); } },
        { "Add note", none, [] (ManualDocument& d) { return d.addNote (1.55, 1.95).has_value(); } },
    };
}

TEST (ManualDocumentUndo, EveryOperationIsOneNamedStepThatUndoAndRedoRestoreExactly)
{
    for (const auto& operation : everyOperation())
    {
        SCOPED_TRACE (operation.transaction);
        // A new document for each row starts with an empty history, so a single undo must empty it
        // again.
        BoundDocument bound;
        operation.scene (bound);
        auto& document = bound.document;
        // Taken after the scene, because the scene's changes aren't undoable and undo must return
        // to the prepared state, not the original one.
        const auto before = savedNotes (document);

        ASSERT_TRUE (operation.call (document));
        const auto after = savedNotes (document);
        // Guards the checks that follow: if the call changed nothing, undo and redo would match
        // trivially.
        EXPECT_NE (after, before);
        EXPECT_EQ (document.undoManager.getUndoDescription(), operation.transaction);

        ASSERT_TRUE (document.undoManager.undo());
        EXPECT_EQ (savedNotes (document), before);
        EXPECT_FALSE (document.undoManager.canUndo()); // the whole operation was one step

        // Redo must reproduce the exact saved form, including which properties are present, not
        // just equal values.
        ASSERT_TRUE (document.undoManager.redo());
        EXPECT_EQ (savedNotes (document), after);
    }
}

TEST (ManualDocumentUndo, RefusedOrIdleCallsLeaveNoStep)
{
    // Some rows are bad input and others are valid requests that change nothing. Drift, for
    // example, starts at 1, the top of its range, so adding 0.5 is clamped back to 1. The unknown
    // id 99 must also keep note 1 from being transposed.
    const std::vector<std::pair<const char*, std::function<bool (ManualDocument&)>>> calls {
        { "empty ids", [] (ManualDocument& d) { return d.transpose ({}, 1.0); } },
        { "unknown id", [] (ManualDocument& d) { return d.transpose ({ 1, 99 }, 1.0); } },
        { "not finite", [] (ManualDocument& d) { return d.transpose ({ 1 }, std::nan ("")); } },
        { "both halves negative", [] (ManualDocument& d) { return d.applyPitchMacro ({ 1 }, -1.0, -1.0, nullptr, true); } },
        { "amount above 1", [] (ManualDocument& d) { return d.applyPitchMacro ({ 1 }, 1.5, 0.0, nullptr, true); } },
        { "infinite shape", [] (ManualDocument& d) { return d.setShape ({ 1 }, Shape::glide, INFINITY); } },
        { "shape at bound", [] (ManualDocument& d) { return d.adjustShape ({ 1 }, Shape::drift, 0.5); } },
        { "gain unchanged", [] (ManualDocument& d) { return d.adjustGain ({ 1 }, 0.0); } },
        { "nothing to restore", [] (ManualDocument& d) { return d.restorePitch ({ 1, 2, 3 }); } },
        { "level one note", [] (ManualDocument& d) { return d.levelNotes ({ 1 }, 1.0, 1.0); } },
        { "octave already", [] (ManualDocument& d) { return d.setOctaveFix ({ 1 }, 0); } },
        { "region too short", [] (ManualDocument& d) { return d.setRegionEdit ({ 1.0, 1.004, 0, true }); } },
    };
    for (const auto& [label, call] : calls)
    {
        BoundDocument bound;
        const auto before = savedNotes (bound.document);
        // False covers refused and idle alike, so a caller can't tell the two apart from the
        // result.
        EXPECT_FALSE (call (bound.document)) << label;
        EXPECT_FALSE (bound.document.undoManager.canUndo()) << label;
        EXPECT_EQ (savedNotes (bound.document), before) << label;
    }
}

// The undo manager lists one description for each undoable transaction, so the size of that list
// is the number of steps.
int undoSteps (juce::UndoManager& undoManager)
{
    return undoManager.getUndoDescriptions().size();
}

TEST (ManualDocumentUndo, MergedStepsOfAGestureJoinOneTransaction)
{
    BoundDocument bound;
    auto& document = bound.document;
    const auto before = savedNotes (document);

    document.mergeEdits = true;
    document.transpose ({ 1 }, 1.0);
    document.transpose ({ 1 }, 1.0);
    // Merging goes by the step's name, not by the notes involved, so note 2 joins the step begun
    // for note 1.
    document.transpose ({ 2 }, 0.5);
    EXPECT_EQ (undoSteps (document.undoManager), 1);
    // The two calls add up, 1.0 + 1.0, even though they share a step.
    EXPECT_DOUBLE_EQ (bound.note (1).transpose, 2.0);

    // Another name begins a new step even while merging.
    document.adjustGain ({ 1 }, -3.0);
    document.adjustGain ({ 1 }, -3.0);
    // One step for pitch and one for gain; the second gain call joined the first.
    EXPECT_EQ (undoSteps (document.undoManager), 2);
    document.adjustShape ({ 1 }, Shape::vibrato, 0.2);
    EXPECT_EQ (undoSteps (document.undoManager), 3);

    // An undo begins a new transaction: the next step is its own, though the step
    // now on top has the same name.
    document.undoManager.undo();
    document.adjustGain ({ 1 }, -3.0);
    // Undo took the count from 3 to 2 by removing the shape step, which left the gain step on top.
    // Joining it would have kept the count at 2.
    EXPECT_EQ (undoSteps (document.undoManager), 3);

    // Without the flag every step stands alone.
    document.mergeEdits = false;
    document.adjustShape ({ 1 }, Shape::vibrato, 0.2);
    // The same edit as before, now with the flag off, adds a fourth step.
    EXPECT_EQ (undoSteps (document.undoManager), 4);

    // undo returns false once the history is empty, which ends the loop. Going all the way back
    // also shows that no merged edit escaped its step.
    while (document.undoManager.undo()) {}
    EXPECT_EQ (savedNotes (document), before);
}

TEST (ManualDocumentUndo, MergingNeedsAnOpenNonEmptyTransactionOfTheSameName)
{
    BoundDocument bound;
    auto& document = bound.document;
    document.mergeEdits = true;

    // A caller opened "Move pitch" but nothing was performed in it yet: the step begins its own.
    document.undoManager.beginNewTransaction ("Move pitch");
    document.transpose ({ 1 }, 1.0);
    // Closes the first step. Without this call the second transpose would join it under
    // mergeEdits, as both are named "Move pitch".
    document.undoManager.beginNewTransaction();
    document.transpose ({ 1 }, 1.0);
    EXPECT_EQ (undoSteps (document.undoManager), 2);
}

TEST (ManualDocumentUndo, BatchEditJoinsTheCallersTransaction)
{
    BoundDocument bound;
    auto& document = bound.document;
    const auto before = savedNotes (document);

    // The caller has to open the transaction before setting batchEdit, because the edits then
    // begin none of their own.
    document.undoManager.beginNewTransaction ("Apply preset");
    document.batchEdit = true;
    document.setShape ({ 1 }, Shape::glide, 0.1);
    document.setShape ({ 2 }, Shape::formant, -2.0);
    // Cleared after the batch, so that later edits begin their own steps again.
    document.batchEdit = false;

    EXPECT_EQ (undoSteps (document.undoManager), 1);
    // The step keeps the caller's name; the "Shape notes" of the two calls doesn't replace it.
    EXPECT_EQ (document.undoManager.getUndoDescription(), "Apply preset");
    // One undo takes back both shapes on both notes.
    document.undoManager.undo();
    EXPECT_EQ (savedNotes (document), before);
}
} // namespace
} // namespace kelmora::manual
