/*
 * Runs the roll's editing commands on the harness's session and checks what each leaves behind:
 * the notes as XML, the undo history, the session's change count, the selection and the number of
 * selection notices. A command that edits is expected to be one undo step reported to the session
 * once. The "tail" in the comments below is the closing step that drops vanished ids from the
 * selection and calls onSelectionChanged. It also runs after a refused paste or an undo with an
 * empty history, but not after quantizing without a grid.
 */
#include "ui/roll/ManualRoll.h"

#include "RollHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelmora::test::manual_roll_commands_test
{
using kelmora::test::RollHarness;
using kelmora::ui::ManualRoll;
using Shape = kelmora::manual::ManualDocument::Shape;

namespace
{
/** Three notes: a 0.5..1.0 s at 60, b 1.0..1.5 s at 62 (touching a), c 2.0..2.5 s at 64. */
struct CommandHarness : RollHarness
{
    // The base class is built first, so addNote can already be used here; members are initialised
    // in declaration order, which makes a, b and c the document's children 0, 1 and 2.
    juce::int64 a, b, c;
    int selectionNotices = 0;

    CommandHarness()
        : a (addNote (0.5, 1.0, 60.0f)), b (addNote (1.0, 1.5, 62.0f)), c (addNote (2.0, 2.5, 64.0f))
    {
        roll->onSelectionChanged = [this] { ++selectionNotices; };
        roll->grid = { 2, 0.25 };
    }

    juce::String archive() const { return session.document.notes.toXmlString(); }
    auto& document() { return session.document; }
    // Returns a copy of the note as it is now, so fetch it again after an edit. The id has to
    // exist, because the result of findNote is dereferenced unchecked.
    auto note (juce::int64 id) { return *session.document.findNote (id); }
};
} // namespace

TEST (ManualRollCommands, EachCommandIsOneNamedUndoStepThatTellsTheSessionOnce)
{
    struct Case
    {
        const char* transaction;
        std::function<void (CommandHarness&)> prepare;
        std::function<void (ManualRoll&)> run;
    };
    // Each prepare step leaves the command something to change, since the archive must differ
    // afterwards. Paste copies from a and writes to b and c; quantize finds c at 2.1 s, off the
    // line at 2.0. The join takes a and b, which touch at 1.0 s and carry equal edits, so it runs
    // without a question.
    const std::vector<Case> cases {
        { "Paste note edits",
          [] (CommandHarness& h)
          {
              h.document().setShape ({ h.a }, Shape::formant, 3.0);
              h.roll->selection = { h.a };
              h.roll->copyEdits();
              h.roll->selection = { h.b, h.c };
          },
          [] (ManualRoll& r) { r.pasteEdits(); } },
        { "Reset edits",
          [] (CommandHarness& h)
          {
              h.document().transpose ({ h.c }, 3.0);
              h.document().moveTiming ({ h.c }, 0.2);
              h.roll->selection = { h.c };
          },
          [] (ManualRoll& r) { r.resetSelection(); } },
        { "Quantize timing",
          [] (CommandHarness& h)
          {
              h.document().moveTiming ({ h.c }, 0.1);
              h.roll->selection = { h.c };
          },
          [] (ManualRoll& r) { r.quantizeSelection(); } },
        { "Remove notes", [] (CommandHarness& h) { h.roll->selection = { h.a, h.c }; },
          [] (ManualRoll& r) { r.removeSelection(); } },
        { "Move pitch", [] (CommandHarness& h) { h.roll->selection = { h.a, h.b }; },
          [] (ManualRoll& r) { r.moveSelection (2.0); } },
        { "Shape notes", [] (CommandHarness& h) { h.roll->selection = { h.b }; },
          [] (ManualRoll& r) { r.shapeSelection (Shape::vibrato, 0.5); } },
        { "Join notes", [] (CommandHarness& h) { h.roll->selection = { h.a, h.b }; },
          [] (ManualRoll& r) { r.joinSelection(); } },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.transaction);
        CommandHarness h;
        test.prepare (h);
        // Closes the transaction that holds the preparation. Without this the command could share
        // it, and the single undo below would revert the preparation too and miss the archive in
        // before.
        h.document().undoManager.beginNewTransaction();
        const auto before = h.archive();
        const auto undoSteps = h.document().undoManager.getNumActionsInCurrentTransaction();
        const auto changes = h.session.changeCount;
        h.selectionNotices = 0;

        test.run (*h.roll);

        EXPECT_NE (h.archive(), before);
        EXPECT_EQ (h.document().undoManager.getUndoDescription(), test.transaction);
        // Exactly one more, even where a command changes several notes or, like reset, both pitch
        // and timing.
        EXPECT_EQ (h.session.changeCount, changes + 1);
        EXPECT_EQ (h.selectionNotices, 1);
        for (const auto id : h.roll->selection)
            EXPECT_TRUE (h.document().findNote (id).has_value()); // the tail pruned removed notes

        h.roll->undo();
        EXPECT_EQ (h.archive(), before);
        EXPECT_EQ (h.document().undoManager.getNumActionsInCurrentTransaction(), undoSteps);
        h.roll->redo();
        EXPECT_EQ (h.document().undoManager.getUndoDescription(), test.transaction);
    }
}

TEST (ManualRollCommands, CopyTakesTheEarliestNoteAndPasteWritesItsValuesAsCopied)
{
    RollHarness h;
    auto& document = h.session.document;
    // The latest note is added first, so a copy that simply took the first note added would pick
    // the wrong one.
    const auto late = h.addNote (2.0, 2.5, 60.0f);
    const auto early = h.addNote (1.0, 1.5, 60.0f);
    const auto twin = h.addNote (1.0, 1.4, 62.0f);
    const auto target = h.addNote (4.0, 4.5, 60.0f);
    const auto handled = h.addNote (5.0, 6.0, 60.0f);
    ASSERT_TRUE (document.setTimeHandles (handled, { { 0.5, 0.4 } }));
    ASSERT_TRUE (document.setShape ({ early }, Shape::gain, 6.0));
    ASSERT_TRUE (document.transpose ({ early }, 2.0));

    h.roll->selection = { late, twin, early };
    h.roll->copyEdits();
    ASSERT_TRUE (h.roll->copiedNote.has_value());
    EXPECT_EQ (h.roll->copiedNote->id, early); // equal starts: the lower id

    h.roll->selection = { early };
    h.roll->removeSelection(); // paste still uses the values from the copy
    // Changes the copied values directly to get 3.0, above the limit of 2.0, into the paste. The
    // note they came from is already removed, so the paste cannot be reading the document.
    h.roll->copiedNote->attackSpeed = 3.0;
    h.roll->selection = { target, handled };
    h.roll->pasteEdits();
    EXPECT_DOUBLE_EQ (document.findNote (target)->gainDb, 6.0);
    EXPECT_DOUBLE_EQ (document.findNote (target)->transpose, 2.0);
    EXPECT_DOUBLE_EQ (document.findNote (target)->attackSpeed, 2.0); // clamped
    EXPECT_DOUBLE_EQ (document.findNote (handled)->attackSpeed, 1.0); // handles keep theirs
    EXPECT_DOUBLE_EQ (document.findNote (handled)->gainDb, 6.0);

    // Pasting the default of 1.0 over the stored 2.0 removes the property instead of writing it,
    // so an unedited attack leaves nothing in the notes' tree.
    h.roll->copiedNote->attackSpeed = 1.0;
    h.roll->pasteEdits();
    EXPECT_FALSE (document.notes.getChildWithProperty ("id", (juce::int64) target).hasProperty ("attackSpeed"));

    // A missing selected id, or a copied value that is not finite, changes nothing.
    const auto before = document.notes.toXmlString();
    // One value that is not finite refuses the whole paste, including the fields that are valid.
    h.roll->copiedNote->glide = std::numeric_limits<double>::quiet_NaN();
    h.roll->pasteEdits();
    // Made finite again so that the missing id 999 is the only reason left for the next paste to
    // be refused.
    h.roll->copiedNote->glide = 0.1;
    h.roll->selection = { target, 999 };
    h.roll->pasteEdits();
    EXPECT_EQ (document.notes.toXmlString(), before);
    EXPECT_EQ (h.roll->selection, (std::set<juce::int64> { target })); // the tail pruned 999
}

TEST (ManualRollCommands, ResetRestoresTheDefaultsAndKeepsEverythingWhenTimingCannotBePlanned)
{
    CommandHarness h;
    auto& document = h.document();
    ASSERT_TRUE (document.moveTiming ({ h.c }, 0.6)); // c plays 2.6 .. 3.1
    ASSERT_TRUE (document.setShape ({ h.c }, Shape::drift, 0.3));
    ASSERT_TRUE (document.transpose ({ h.c }, -2.0));
    // Child 2 is still c here; the move of d below pushes c to index 3. The null undo manager
    // keeps this write out of the undo history.
    document.notes.getChild (2).setProperty ("octaveFix", 1, nullptr);
    const auto d = h.addNote (1.6, 1.7, 66.0f); // between b and c in the source ...
    // Puts d before c, so the children stay in order of their source starts: a, b, d, c.
    document.notes.moveChild (3, 2, nullptr);
    ASSERT_TRUE (document.moveTiming ({ d }, 0.5)); // ... then moved into c's source span, 2.1 .. 2.2

    h.roll->selection = { h.c };
    const auto blocked = h.archive();
    const auto changes = h.session.changeCount;
    // Resetting c alone would put it back over d, which now plays at 2.1 to 2.2 s. The reset is
    // all or nothing: pitch and drift stay edited as well, although only the timing is in the way.
    h.roll->resetSelection();
    EXPECT_EQ (h.archive(), blocked); // no plan puts c back at 2.0 .. 2.5
    EXPECT_EQ (h.session.changeCount, changes);

    // With both selected, d returns to 1.6 to 1.7 s and frees the span that c needs.
    h.roll->selection = { h.c, d };
    h.roll->resetSelection();
    EXPECT_EQ (document.undoManager.getUndoDescription(), "Reset edits");
    const auto c = h.note (h.c);
    EXPECT_DOUBLE_EQ (c.timeOffset, 0.0);
    EXPECT_DOUBLE_EQ (c.transpose, 0.0);
    EXPECT_DOUBLE_EQ (c.drift, 1.0);
    // The octave correction is not among the edits that a reset clears.
    EXPECT_EQ (c.octaveFix, 1);
    EXPECT_DOUBLE_EQ (h.note (d).timeOffset, 0.0);
}

TEST (ManualRollCommands, QuantizeMovesByTheStrengthAndDoesNothingWithoutAGrid)
{
    CommandHarness h;
    ASSERT_TRUE (h.document().moveTiming ({ h.c }, 0.1)); // starts 2.1, 0.1 after the line at 2.0
    h.roll->selection = { h.c };
    // Half strength covers half of the 0.1 s to the line, which leaves c at 2.05 s.
    h.roll->quantizeStrength = 0.5;
    h.roll->quantizeSelection();
    EXPECT_NEAR (h.note (h.c).timeOffset, 0.05, 1e-9);

    h.roll->quantizeStrength = 0.0;
    const auto changes = h.session.changeCount;
    h.roll->quantizeSelection();
    EXPECT_EQ (h.session.changeCount, changes);
    EXPECT_NEAR (h.note (h.c).timeOffset, 0.05, 1e-9);

    h.roll->grid.mode = 0;
    h.roll->quantizeStrength = 1.0;
    h.selectionNotices = 0;
    h.roll->quantizeSelection();
    EXPECT_EQ (h.selectionNotices, 0); // no tail at all
    EXPECT_NEAR (h.note (h.c).timeOffset, 0.05, 1e-9);
}

TEST (ManualRollCommands, MoveStopsAtTheMostConstrainedNote)
{
    CommandHarness h;
    ASSERT_TRUE (h.document().transpose ({ h.a }, 20.0));
    h.roll->selection = { h.a, h.b };
    // a has only 4 semitones left below its limit of 24, so both notes move by 4 instead of 5 and
    // keep their interval.
    h.roll->moveSelection (5.0);
    EXPECT_DOUBLE_EQ (h.note (h.a).transpose, 24.0);
    EXPECT_DOUBLE_EQ (h.note (h.b).transpose, 4.0);

    h.roll->selection.clear();
    const auto changes = h.session.changeCount;
    h.roll->moveSelection (1.0);
    EXPECT_EQ (h.session.changeCount, changes);
}

TEST (ManualRollCommands, JoinAsksFirstOnlyWhenTheEditsDiffer)
{
    CommandHarness h;
    int asked = 0;
    std::function<void (int)> answer;
    // Stands in for the question and keeps the callback, so the test decides when the answer comes
    // and what it is.
    h.roll->askToJoin = [&] (std::function<void (int)> callback)
    {
        ++asked;
        answer = std::move (callback);
    };
    const auto count = [&] { return h.document().notes.getNumChildren(); };

    // b now has a formant shift that a lacks, which is the difference that makes the join ask.
    ASSERT_TRUE (h.document().setShape ({ h.b }, Shape::formant, 2.0));
    h.roll->selection = { h.a, h.b };
    h.roll->joinSelection();
    ASSERT_EQ (asked, 1);
    EXPECT_EQ (count(), 3); // nothing before the answer
    answer (0);             // Cancel
    EXPECT_EQ (count(), 3);
    h.roll->joinSelection();
    answer (1);
    EXPECT_EQ (count(), 2);
    EXPECT_EQ (h.document().undoManager.getUndoDescription(), "Join notes");

    // A late answer after the roll is gone is ignored.
    h.roll->undo();
    // The undo split the notes again but kept b's formant shift, so this join asks a third time.
    h.roll->selection = { h.a, h.b };
    h.roll->joinSelection();
    ASSERT_EQ (asked, 3);
    // The kept callback outlives the roll and has to notice that it is gone. The count is read
    // from the session's document, which is still there.
    h.roll.reset();
    answer (1);
    EXPECT_EQ (count(), 3);
}

TEST (ManualRollCommands, JoinComparesOnlyRunsOfNeighbouringSelectedNotes)
{
    CommandHarness h;
    int asked = 0;
    h.roll->askToJoin = [&] (std::function<void (int)>) { ++asked; };
    ASSERT_TRUE (h.document().setShape ({ h.c }, Shape::formant, 2.0));
    h.roll->selection = { h.a, h.c }; // b, unselected, starts a new run at c
    h.roll->joinSelection();
    EXPECT_EQ (asked, 0);
}

TEST (ManualRollCommands, UndoWaitsWhileTheSessionAnalysesAndAnEmptyHistoryStillPrunes)
{
    CommandHarness h;
    h.roll->selection = { h.a };
    h.roll->removeSelection();
    h.session.state = kelmora::manual::ManualSession::State::analysing;
    // Ignored, not queued or used up: the same step is still there to undo once the session is
    // idle again.
    h.roll->undo();
    EXPECT_FALSE (h.document().findNote (h.a).has_value());
    h.session.state = kelmora::manual::ManualSession::State::idle;
    h.roll->undo();
    EXPECT_TRUE (h.document().findNote (h.a).has_value());

    h.document().undoManager.clearUndoHistory();
    // 12345 names no note. With no step to undo, the call still drops that id and sends one
    // notice, but reports no change to the session.
    h.roll->selection = { h.b, 12345 };
    h.selectionNotices = 0;
    const auto changes = h.session.changeCount;
    h.roll->undo();
    EXPECT_EQ (h.roll->selection, (std::set<juce::int64> { h.b }));
    EXPECT_EQ (h.selectionNotices, 1);
    EXPECT_EQ (h.session.changeCount, changes);
}
} // namespace kelmora::test::manual_roll_commands_test
