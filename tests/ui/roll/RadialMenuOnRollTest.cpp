/*
 * Drives the radial menu on a real roll and document: menus are opened through the roll, actions
 * are run through the menu or its model, and the outcome is read from the notes, the undo history
 * and the session's renderDirty flag. Row supplies three notes. Tests that look at history or
 * notice call settle first, because the setup itself edits the document. The model's functions are
 * stored and can be called long after it was built, so several tests change or destroy what lies
 * beneath them before calling.
 */
#include "RadialRollHarness.h"
#include "RollFixtures.h"

#include "manual/document/ManualDocumentIds.h"

#include <gtest/gtest.h>

using namespace kelmora::test;
using namespace kelmora::test::radialSlot;
using kelmora::ui::RadialModel;
using kelmora::ui::RadialNoteMenu;
using Note = kelmora::manual::ManualDocument::Note;
using juce::ModifierKeys;
namespace ids = kelmora::manual::documentIds;

namespace
{

/** Three notes in a row: a and b touch, c follows after a gap. */
struct Row : RadialRollHarness
{
    // Members are initialised in this order, so a, b and c are also children 0, 1 and 2 of the
    // document's notes, which later tests rely on when they use an index.
    juce::int64 a, b, c;

    Row() : a (addNote (1.0, 1.5, 60.0f)), b (addNote (1.5, 2.0, 62.0f)), c (addNote (2.5, 3.0, 64.0f)) {}

    /** Opens a menu on a note as a right-click at its centre would. */
    RadialNoteMenu& openOn (juce::int64 id)
    {
        // The roll owns the menu. The reference returned is good only until the roll replaces or
        // drops it, as it does when a menu opens on another note.
        roll->showRadialMenu (id, centreOf (id));
        return *roll->radialMenu;
    }

    /** Forgets the history and the session's notice, so that the next edit stands alone. */
    void settle()
    {
        // Without this the edits made in the setup could still be undone, and the checks that
        // exactly one step exists would fail.
        session.document.undoManager.clearUndoHistory();
        session.renderDirty = false;
    }
};
} // namespace

TEST (RadialMenuOnRoll, EveryActionAppliedThroughTheMenuIsOneNamedUndoStep)
{
    using Setup = std::function<void (Row&)>;
    // One row of the table: the tool and label that find the action, the name its undo step must
    // carry, and the change that gives the action something to do.
    struct Case
    {
        int tool;
        const char* label;
        const char* transaction;
        Setup setup;
    };
    // Builds a setup that changes one property of b. Both arguments are captured by value, since
    // the setup runs long after this call has returned.
    const auto onB = [] (const juce::Identifier& p, juce::var v) -> Setup { return [p, v] (Row& r) { r.set (r.b, p, v); }; };
    const Setup plain = [] (Row&) {};
    // Actions that reset or restore start from a value already moved away, otherwise the archive
    // would not change and the check below would fail. The plain cases work from a freshly added
    // note. Both joins work on b because it has a neighbour on each side.
    const Case cases[] {
        { pitch, "Reset pitch", "Restore pitch", onB (ids::idTranspose, 1.0) },
        { pitch, "-1 semitone", "Move pitch", plain },
        { pitch, "Snap to scale", "Correct pitch", onB (ids::idCentre, 62.3f) },
        { pitch, "+1 semitone", "Move pitch", plain },
        { drift, "Remove drift", "Shape notes", plain },
        { drift, "Reduce drift", "Adjust notes", plain },
        { drift, "Increase drift", "Adjust notes", onB (ids::idDrift, 0.5) },
        { drift, "Restore drift", "Restore drift", onB (ids::idDrift, 0.5) },
        { vibrato, "Flatten vibrato", "Shape notes", plain },
        { vibrato, "Reduce vibrato", "Adjust notes", plain },
        { vibrato, "Increase vibrato", "Adjust notes", plain },
        { vibrato, "Restore vibrato", "Shape notes", onB (ids::idVibrato, 0.5) },
        { formant, "Reset formant", "Shape notes", onB (ids::idFormant, 2.0) },
        { formant, "Formant down", "Adjust notes", plain },
        { formant, "Formant up", "Adjust notes", plain },
        { gain, "Reset gain", "Restore gain", onB (ids::idGain, 3.0) },
        { gain, "Fade in", "Shape notes", plain },
        { gain, "-1 dB", "Adjust relative gain", plain },
        { gain, "+1 dB", "Adjust relative gain", plain },
        { gain, "Fade out", "Shape notes", plain },
        { gain, "Fade in + out", "Shape notes", plain },
        { reset, "Reset timing", "Restore timing", onB (ids::idTimeOffset, 0.01) },
        { reset, "Reset vibrato", "Shape notes", onB (ids::idVibrato, 0.5) },
        { reset, "Reset drift", "Restore drift", onB (ids::idDrift, 0.5) },
        { reset, "Reset pitch", "Restore pitch", onB (ids::idTranspose, 1.0) },
        { reset, "Reset all", "Reset edits", onB (ids::idGain, 3.0) },
        { reset, "Reset formant", "Shape notes", onB (ids::idFormant, 2.0) },
        { reset, "Reset fades", "Restore fades", onB (ids::idFadeIn, 0.1) },
        { reset, "Reset gain", "Restore gain", onB (ids::idGain, 3.0) },
        { splitJoin, "Join previous", "Join notes", plain },
        { splitJoin, "Split here", "Split note", plain },
        { splitJoin, "Join next", "Join notes", plain },
        { timing, "Earlier 10 ms", "Move timing", plain },
        { timing, "Later 10 ms", "Move timing", plain },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A new roll and document for each case, so that no history, selection or remembered
        // action carries over.
        Row row;
        row.roll->currentScale = [] { return std::optional<kelmora::dsp::ScaleQuantizer> (kelmora::dsp::ScaleQuantizer {}); };
        c.setup (row);
        row.settle();
        // Taken after the setup, so undo has to lead back to the prepared state and not to the
        // untouched notes.
        const auto before = row.archive();
        auto& menu = row.openOn (row.b);
        // Read before applying, as running the action may close the menu or change its model.
        const bool staysOpen = RadialRollHarness::action (menu.getModel(), c.tool, c.label).staysOpen;

        RadialRollHarness::apply (menu, c.tool, c.label);
        EXPECT_NE (row.archive(), before);
        EXPECT_TRUE (row.session.renderDirty);
        EXPECT_EQ (row.session.document.undoManager.getUndoDescription(), c.transaction);
        EXPECT_EQ (menu.isClosing(), ! staysOpen);
        // The roll remembers the last label for each tool and, separately, the tool used last.
        EXPECT_EQ (row.roll->radialMemory.first[(size_t) c.tool], c.label);
        EXPECT_EQ (row.roll->radialMemory.second, c.tool);

        row.roll->undo();
        // One undo must restore the archive exactly and leave nothing more to undo. Together the
        // two checks prove that the action was a single step.
        EXPECT_EQ (row.archive(), before);
        EXPECT_FALSE (row.session.document.undoManager.canUndo()) << "more than one undo step";
    }

    // Two selected neighbours join through the menu; beside the notes, select all.
    Row row;
    // Both notes are selected before the menu opens on one of them, so the menu acts on the pair.
    // Of three notes, two remain after the join.
    row.roll->selection = { row.a, row.b };
    auto& menu = row.openOn (row.a);
    RadialRollHarness::apply (menu, splitJoin, "Join selected");
    EXPECT_EQ (row.session.document.undoManager.getUndoDescription(), "Join notes");
    EXPECT_EQ (row.session.document.getNotes().size(), 2u);

    row.roll->selection.clear();
    // No note is given, and the point lies after the last note. Selecting all then finds the
    // joined note and c.
    row.roll->showRadialMenu (std::nullopt, { row.xOf (3.5), row.yOf (50.0) });
    RadialRollHarness::apply (*row.roll->radialMenu, splitJoin, "Select all");
    EXPECT_EQ (row.roll->selection.size(), 2u);
}

TEST (RadialMenuOnRoll, EveryPreviewShowsWhatTheActionThenWrites)
{
    struct Selection
    {
        const char* what;
        bool pair;
        double transposeOfA;
    };
    // The starting values for a put the pair close to a limit, where a step may not fit in full:
    // from 23.5 a semitone up would reach 24.5, past the top of 24. Preview and action must then
    // agree on the shortened result too.
    for (const auto& s : { Selection { "one note", false, 0.0 }, Selection { "two, one near the floor", true, -9.18641798825166 + 0.4 },
                           Selection { "two, one near the top", true, 23.5 } })
    {
        // The probe holds the prepared notes and serves two ends: its model lists the actions to
        // try, and its notes are the unchanged state to compare with. None of its own actions is
        // run.
        Row probe;
        probe.set (probe.b, ids::idDrift, 0.5);
        probe.set (probe.b, ids::idVibrato, 0.5);
        probe.set (probe.b, ids::idFormant, 11.5);
        probe.set (probe.b, ids::idGain, -59.5);
        probe.set (probe.b, ids::idMacroDrift, 0.3);
        probe.set (probe.b, ids::idMacroTarget, 63.0);
        probe.set (probe.b, ids::idMacroCentre, 0.5);
        probe.set (probe.a, ids::idTranspose, s.transposeOfA);
        const auto model = probe.modelFor (s.pair ? std::set<juce::int64> { probe.a, probe.b } : std::set<juce::int64> { probe.b });

        int previews = 0;
        for (int t = 0; t < RadialModel::toolCount; ++t)
            for (const auto& action : model.tools[(size_t) t].actions)
            {
                // Actions without a preview have nothing to compare.
                if (! action.preview)
                    continue;
                SCOPED_TRACE (juce::String (s.what) + ": " + action.label);
                ++previews;
                Row row;
                // Gives the new row the probe's values. Passing no undo manager keeps the copying
                // out of the history.
                for (int i = 0; i < 3; ++i)
                    row.session.document.notes.getChild (i).copyPropertiesFrom (probe.session.document.notes.getChild (i), nullptr);
                row.settle();
                auto& menu = row.openOn (row.b);
                if (s.pair)
                {
                    // The selection is widened only after the menu has opened on b, so the menu
                    // must be refreshed before its model covers both notes.
                    row.roll->selection = { row.a, row.b };
                    menu.refresh();
                }
                const auto& shown = RadialRollHarness::action (menu.getModel(), t, action.label);
                // The serial number has to rise by exactly one for each preview shown.
                const auto serial = row.roll->radialPreviewSerial;
                shown.preview();
                ASSERT_TRUE (row.roll->radialPreview.has_value());
                EXPECT_EQ (row.roll->radialPreviewSerial, serial + 1);
                // A copy, because applying the action may replace or clear the roll's preview
                // before the comparison.
                const auto previewed = *row.roll->radialPreview;
                EXPECT_EQ (row.session.document.getNotes(), probe.session.document.getNotes()); // a preview writes nothing

                RadialRollHarness::apply (menu, t, action.label);
                const auto written = row.session.document.getNotes();
                // Guards the comparison below: a preview and an action that both did nothing would
                // otherwise match.
                EXPECT_NE (written, probe.session.document.getNotes()); // the action did something
                ASSERT_EQ (written.size(), previewed.size());
                for (size_t i = 0; i < written.size(); ++i)
                    EXPECT_EQ (written[i], previewed[i]) << "note " << written[i].id << ": transpose " << written[i].transpose
                                                         << " / " << previewed[i].transpose << ", offset "
                                                         << written[i].timeOffset << " / " << previewed[i].timeOffset;
            }
        // Keeps the loop from passing with previews left out. The number has to be changed along
        // with the set of actions that offer one.
        EXPECT_EQ (previews, 17) << s.what;
    }
}

TEST (RadialMenuOnRoll, WheelStepsMergeWhileRepeatedAndStopAtTheLimits)
{
    Row row;
    row.settle();
    auto model = row.modelFor ({ row.b });
    auto& steps = model.tools[drift].step;
    // The first argument is the direction and size of the step, the second tells whether it
    // continues a burst. The first call opens an undo step and the repeated ones merge into it:
    // 1.0 - 3 * 0.05 = 0.85.
    EXPECT_TRUE (steps (-1, false));
    EXPECT_TRUE (steps (-1, true));
    EXPECT_TRUE (steps (-1, true));
    EXPECT_NEAR (row.session.document.findNote (row.b)->drift, 0.85, 1e-12);
    EXPECT_FALSE (row.session.document.mergeEdits); // put back after every step
    EXPECT_EQ (row.session.document.undoManager.getUndoDescription(), "Adjust notes");
    // A single undo takes back all three steps and returns to 1.0.
    row.session.document.undoManager.undo();
    EXPECT_FALSE (row.session.document.undoManager.canUndo()); // the burst was one step
    EXPECT_DOUBLE_EQ (row.session.document.findNote (row.b)->drift, 1.0);

    struct Case
    {
        int tool;
        double expected;
        std::function<double (const Note&)> read;
        const char* transaction;
    };
    // Expected values after a step of 2 from the default: 0.1 per unit for pitch and formant, 0.05
    // for vibrato starting at 1.0, 0.5 dB for gain and 1 ms for timing.
    const Case cases[] {
        { pitch, 0.2, [] (const Note& n) { return n.transpose; }, "Move pitch" },
        { vibrato, 1.1, [] (const Note& n) { return n.vibrato; }, "Adjust notes" },
        { formant, 0.2, [] (const Note& n) { return n.formant; }, "Adjust notes" },
        { gain, 1.0, [] (const Note& n) { return n.gainDb; }, "Adjust relative gain" },
        { timing, 0.002, [] (const Note& n) { return n.timeOffset; }, "Move timing" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.transaction);
        Row r;
        r.settle();
        auto m = r.modelFor ({ r.c });
        // Must succeed before the value is read; a step that reports false has changed nothing.
        ASSERT_TRUE (m.tools[(size_t) c.tool].step (2, false));
        EXPECT_NEAR (c.read (*r.session.document.findNote (r.c)), c.expected, 1e-9);
        EXPECT_EQ (r.session.document.undoManager.getUndoDescription(), c.transaction);
        EXPECT_TRUE (r.session.renderDirty);
    }

    // At the top of the transpose range a step up changes nothing and tells no one.
    Row top;
    top.set (top.b, ids::idTranspose, 24.0);
    // The setup's own edit must be forgotten, or the two checks for silence below would see its
    // traces.
    top.settle();
    auto atTop = top.modelFor ({ top.b });
    EXPECT_FALSE (atTop.tools[pitch].step (1, false));
    EXPECT_FALSE (top.session.document.undoManager.canUndo());
    EXPECT_FALSE (top.session.renderDirty);
    // Only the blocked direction is refused; stepping down from the limit still works.
    EXPECT_TRUE (atTop.tools[pitch].step (-1, false));
}

TEST (RadialMenuOnRoll, FadesTakeTheShortestNotesLengthAndBothAreOneStep)
{
    struct Case
    {
        double shortest, fade;
    };
    // With a shortest note of 0.2 s the fade is a quarter of it, 0.05 s. For 2 s a quarter would
    // be 0.5 s, but the fade stops at 0.15 s.
    for (const auto& c : { Case { 0.2, 0.05 }, Case { 2.0, 0.15 } })
    {
        RadialRollHarness h (20.0);
        // Note b is 3 s long in both cases, so the fade it receives shows that the shorter note a
        // decides for the whole selection.
        const auto a = h.addNote (1.0, 1.0 + c.shortest, 60.0f), b = h.addNote (5.0, 8.0, 62.0f);
        h.session.document.undoManager.clearUndoHistory();
        auto model = h.modelFor ({ a, b });
        RadialRollHarness::action (model, gain, "Fade in").run();
        for (const auto id : { a, b })
            EXPECT_NEAR (h.session.document.findNote (id)->fadeInSeconds, c.fade, 1e-12);
        RadialRollHarness::action (model, gain, "Fade out").run();
        EXPECT_NEAR (h.session.document.findNote (b)->fadeOutSeconds, c.fade, 1e-12);
        EXPECT_TRUE (h.session.document.undoManager.undo());
        EXPECT_EQ (h.session.document.findNote (b)->fadeOutSeconds, 0.0); // two steps: the fade in stays
        EXPECT_NEAR (h.session.document.findNote (b)->fadeInSeconds, c.fade, 1e-12);
        EXPECT_TRUE (h.session.document.undoManager.undo());

        // Starts from an empty history again, so that the check for further undo steps below
        // speaks only for the combined action.
        h.session.document.undoManager.clearUndoHistory();
        RadialRollHarness::action (model, gain, "Fade in + out").run();
        EXPECT_NEAR (h.session.document.findNote (a)->fadeOutSeconds, c.fade, 1e-12);
        EXPECT_TRUE (h.session.document.undoManager.undo());
        EXPECT_EQ (h.session.document.findNote (a)->fadeInSeconds, 0.0);
        EXPECT_FALSE (h.session.document.undoManager.canUndo()); // both went in one step
        // The batch flag must be lowered once the combined action is done, or later edits would be
        // affected by it.
        EXPECT_FALSE (h.session.document.batchEdit);
    }

    // A selection holding a note that is gone changes nothing.
    RadialRollHarness h;
    const auto a = h.addNote (1.0, 2.0, 60.0f);
    auto model = h.modelFor ({ a });
    // The selection changes after the model was built, so the action has to notice the unknown
    // note when it runs. It then leaves the known note alone as well.
    h.roll->selection = { a, 77 };
    RadialRollHarness::action (model, gain, "Fade in + out").run();
    EXPECT_EQ (h.session.document.findNote (a)->fadeInSeconds, 0.0);
    EXPECT_FALSE (h.session.document.undoManager.canUndo());
}

TEST (RadialMenuOnRoll, TheModelStaysValidOnlyWhileItsRollTakeAndNotesRemain)
{
    using Change = std::function<void (Row&)>;
    struct Case
    {
        const char* what;
        Change change;
    };
    // Each change takes away one thing the model depends on. Child 1 is b, the note the model is
    // built for.
    const Case cases[] {
        { "a selected note removed", [] (Row& r) { r.session.document.notes.removeChild (1, nullptr); } },
        { "another take", [] (Row& r) { r.session.document.source.hash = "ffff"; } },
        { "roll hidden", [] (Row& r) { r.roll->setVisible (false); } },
        { "Manual mode off", [] (Row& r) { r.session.active = false; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Row row;
        // The model is not rebuilt after the change: isValid has to look at the present state each
        // time it is called.
        const auto model = row.modelFor ({ row.b });
        EXPECT_TRUE (model.isValid());
        c.change (row);
        EXPECT_FALSE (model.isValid());
    }
    Row row;
    EXPECT_FALSE (row.modelFor ({ row.b, 42 }).isValid()); // an id the document never held
    // A model for a point without a note depends on no selected note and is valid too.
    EXPECT_TRUE (row.roll->radialModel ({ 300.0f, 100.0f }, false).isValid());

    // Once the roll is gone every stored function does nothing.
    auto model = row.modelFor ({ row.b });
    const auto before = row.archive();
    // The model outlives the roll from here on. Its functions must notice that the roll is gone
    // rather than reach through it.
    row.roll.reset();
    EXPECT_FALSE (model.isValid());
    EXPECT_FALSE (model.tools[pitch].step (1, false));
    for (auto& tool : model.tools)
        for (auto& action : tool.actions)
        {
            action.run();
            if (action.preview)
                action.preview();
        }
    model.clearPreview();
    model.remember (0, "+1 semitone");
    model.showAsList();
    EXPECT_FALSE (model.onOutsideRightClick ({ 100.0f, 100.0f }));
    const auto rebuilt = model.rebuild();
    // A rebuild without a roll returns an empty model whose functions are not set. That is why
    // isValid and rebuild are tested for presence here and not called.
    EXPECT_TRUE (rebuilt.title.isEmpty() && ! rebuilt.isValid && ! rebuilt.rebuild && rebuilt.tools[pitch].actions.empty());
    EXPECT_EQ (row.archive(), before);
}

TEST (RadialMenuOnRoll, PreviewsAreClearedAndRightClicksElsewhereOpenWhatLiesThere)
{
    Row row;
    std::vector<juce::Point<float>> listed;
    // Records the places where the list menu is asked for, instead of opening one.
    row.roll->menuLinks.contextMenu = [&] (juce::Point<float> p) { listed.push_back (p); };
    const juce::Point<float> at = row.centreOf (row.b);
    auto& menu = row.openOn (row.b);
    // A reference into the open menu, usable only until that menu is replaced near the end of the
    // test.
    const auto& model = menu.getModel();

    RadialRollHarness::action (model, formant, "Formant up").preview();
    const auto serial = row.roll->radialPreviewSerial;
    model.clearPreview();
    EXPECT_FALSE (row.roll->radialPreview.has_value());
    EXPECT_EQ (row.roll->radialPreviewSerial, serial); // clearing does not advance it

    // The list must open where the radial menu was opened, not at the pointer's later position.
    model.showAsList();
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0], at);

    // The result tells whether the roll dealt with the click: true for places on the roll, false
    // for points outside it.
    EXPECT_TRUE (model.onOutsideRightClick ({ 200.0f, 10.0f })); // the ruler: the list menu
    EXPECT_EQ (listed.size(), 2u);
    EXPECT_FALSE (model.onOutsideRightClick ({ -3.0f, 100.0f })); // not on the roll
    // The height itself is the first row below the roll, since rows run from 0 to height - 1.
    EXPECT_FALSE (model.onOutsideRightClick ({ 100.0f, (float) RollHarness::height }));

    // Kept only to compare addresses; the menu it points to is replaced by the next call.
    auto* first = row.roll->radialMenu.get();
    EXPECT_TRUE (model.onOutsideRightClick (row.centreOf (row.c))); // another note: a new menu for it
    ASSERT_NE (row.roll->radialMenu.get(), first);
    EXPECT_EQ (row.roll->selection, (std::set<juce::int64> { row.c }));
    // The title names the note clicked: pitch 64 is E4 where 60 is C4.
    EXPECT_EQ (row.roll->radialMenu->getModel().title, "E4");
}

TEST (RadialMenuOnRoll, ARightPressOpensWhatLiesUnderIt)
{
    enum class Opens
    {
        regionMenu,
        listMenu,
        radialOnNote,
        radialBeside
    };
    struct Case
    {
        const char* what;
        double seconds, pitch;
        bool shift;
        Opens opens;
        std::set<juce::int64> selectionAfter; // in note numbers 1.., starting from {3}
    };
    // The two cases above note c show how far a hit reaches: 1.2 semitones above its centre still
    // finds the note, 2.2 above does not. Shift asks for the list menu even on a note, and leaves
    // the selection alone.
    const Case cases[] {
        { "a region in the lane", 1.2, 48.5, false, Opens::regionMenu, { 3 } },
        { "a note with Shift", 1.75, 62.0, true, Opens::listMenu, { 3 } },
        { "the ruler", 1.75, 73.0, false, Opens::listMenu, { 3 } },
        { "an unselected note", 1.75, 62.0, false, Opens::radialOnNote, { 2 } },
        { "just above the selected note", 2.75, 65.2, false, Opens::radialOnNote, { 3 } },
        { "a row further above", 2.75, 66.2, false, Opens::radialBeside, { 3 } },
        { "empty space", 3.5, 55.0, false, Opens::radialBeside, { 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Row row;
        row.roll->showSibilants = true;
        // Puts a region at 1.0 to 1.5 s for the first case to hit at 1.2 s. It is there in each
        // case, so the others also show that it does not catch presses elsewhere.
        row.session.document.setRegionEdit ({ 1.0, 1.5, 0, false });
        int listed = 0;
        std::optional<double> regionStart;
        row.roll->menuLinks.contextMenu = [&] (juce::Point<float>) { ++listed; };
        row.roll->menuLinks.regionMenu = [&] (const kelmora::ui::ManualRoll::RegionHit& hit, juce::Point<float>) { regionStart = hit.start; };
        row.roll->selection = { row.c };
        const auto mods = ModifierKeys (ModifierKeys::rightButtonModifier | (c.shift ? ModifierKeys::shiftModifier : 0));
        // A pitch above 72 stands for the ruler and is replaced by a fixed y of 10; the other
        // pitches are turned into a position in the note area.
        const juce::Point<float> at { row.xOf (c.seconds), c.pitch > 72.0 ? 10.0f : row.yOf (c.pitch) };
        row.roll->mouseDown (RollHarness::mouse (*row.roll, at, mods));

        EXPECT_EQ (regionStart.has_value(), c.opens == Opens::regionMenu);
        EXPECT_EQ (listed, c.opens == Opens::listMenu ? 1 : 0);
        const bool radial = c.opens == Opens::radialOnNote || c.opens == Opens::radialBeside;
        // Has to stop the test on failure, because the title is read through this pointer next.
        ASSERT_EQ (row.roll->radialMenu != nullptr, radial);
        if (radial)
            EXPECT_EQ (row.roll->radialMenu->getModel().title.startsWith ("No "), c.opens == Opens::radialBeside);
        std::set<juce::int64> expected;
        // Only the numbers 2 and 3 are told apart here: anything other than 2 is taken as c. A
        // case that expects a needs a further branch.
        for (const auto n : c.selectionAfter)
            expected.insert (n == 2 ? row.b : row.c);
        EXPECT_EQ (row.roll->selection, expected);
    }
}

TEST (RadialMenuOnRoll, BesideTheNotesAMissedNoteIsAddedAndSelected)
{
    const SungTake take;
    RadialRollHarness h (0.0);
    auto& document = h.session.document;
    ASSERT_TRUE (take.bindTo (h.session));
    auto notes = document.getNotes();
    ASSERT_GE (notes.size(), 3u);
    // Copied before the removal, as its times are the measure for the note added later.
    const auto gone = notes[2];
    document.notes.removeChild (2, nullptr); // a sung note the detection "missed"
    document.undoManager.clearUndoHistory();
    h.roll->view = { 0.0, take.duration(), 48.0f, 72.0f };
    // Another note is selected at first, so the check at the end shows that the new note has
    // replaced it in the selection.
    h.roll->selection = { notes[0].id };

    // The middle of the removed note's time. The height is not taken from its pitch, so the note
    // has to be found by time.
    const juce::Point<float> at { h.roll->canvas().x ((gone.start + gone.end) / 2.0), 100.0f };
    h.roll->showRadialMenu (std::nullopt, at);
    ASSERT_NE (h.roll->radialMenu, nullptr);
    auto& menu = *h.roll->radialMenu;
    EXPECT_EQ (menu.getModel().title, "No note");
    EXPECT_EQ (menu.getModel().tools[splitJoin].actions[0].label, "Add note here");
    ASSERT_TRUE (menu.getModel().tools[splitJoin].actions[0].enabled);
    // Lowered just before the action, so that a raised flag can only come from adding the note.
    h.session.renderDirty = false;
    RadialRollHarness::apply (menu, splitJoin, "Add note here");

    // One note was taken out and one added, so the count is back to that of the take.
    ASSERT_EQ (document.getNotes().size(), notes.size());
    ASSERT_EQ (h.roll->selection.size(), 1u);
    const auto added = *document.findNote (*h.roll->selection.begin());
    // The edges are found anew from the take and need to agree only within 50 ms.
    EXPECT_NEAR (added.start, gone.start, 0.05);
    EXPECT_NEAR (added.end, gone.end, 0.05);
    EXPECT_TRUE (h.session.renderDirty);
    EXPECT_TRUE (document.undoManager.canUndo());

    // Where no pitch was sung there is nothing to add.
    h.roll->showRadialMenu (std::nullopt, { h.roll->canvas().x (take.duration() - 0.02), 100.0f });
    // The entry stays in the menu at the same index but is disabled, here 20 ms before the end of
    // the take.
    EXPECT_FALSE (h.roll->radialMenu->getModel().tools[splitJoin].actions[0].enabled);
}
