// The roll's call-out panels: what the value inspector offers for each value id, when a
// panel opens at all, what "Apply" writes, and the guards that make a stale panel do nothing.

#include "ui/roll/ManualRoll.h"

#include "manual/document/ManualDocumentLimits.h"
#include "ui/roll/NoteLevelingPanel.h"
#include "ui/roll/NoteValueInspector.h"
#include "ui/roll/PitchMacroPanel.h"

#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"

#include "MenuHarness.h"
#include "support/MessagePump.h"
#include "support/PaintProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

using kelmora::test::MenuHarness;
using kelmora::ui::NoteLevelingPanel;
using kelmora::ui::NoteValueInspector;
using kelmora::ui::PitchMacroPanel;
using Shape = kelmora::manual::ManualDocument::Shape;

namespace
{
constexpr double minShift = kelmora::manual::documentLimits::minTranspose;

// Returns the panel opened last. There must be one, since back() on an empty list is undefined,
// and a panel of another type makes the reference cast throw std::bad_cast.
NoteValueInspector& inspector (MenuHarness& h)
{
    return dynamic_cast<NoteValueInspector&> (*h.panels.back());
}

/** Types nothing: moves the slider as a user would, then presses "Apply". */
void applyValue (NoteValueInspector& panel, double value)
{
    // The synchronous notification runs the slider's listeners before "Apply" is pressed. The
    // slider also clips the value to its range and snaps it to its step, so pass values that lie
    // on the grid.
    panel.slider.setValue (value, juce::sendNotificationSync);
    // Runs the button's handler directly, so the panel needs no window and no mouse click.
    panel.applyButton.onClick();
}
} // namespace

TEST (ManualRollPanels, TheInspectorOffersEachValueWithItsRangeStepAndUnit)
{
    struct Case
    {
        int id;
        const char* title;
        const char* unit;
        // These are in the slider's unit, not the stored one: 100 % stands for a stored 1.0 and 40
        // ms for a stored 0.04 s.
        double value, minimum, maximum, step;
        const char* hint;
    };
    const char* named = "Selected note: D4";
    // The timing rows follow from b being sung from 1.0 to 1.5 s. Half its length is 0.25 s, so
    // the start can move up to 1.25 and the end back to 1.25. The end's upper limit of 2.0 is c's
    // start and also the point where b would play at twice its length.
    const std::vector<Case> cases {
        // The range keeps to whole steps: 62 - 9.186 starts at 52.82, -918.6 cents at -918.
        { 300, "Pitch centre", " MIDI", 62.0, 52.82, 86.0, 0.01, named },
        { 301, "Relative pitch shift", " c", 0.0, -918.0, 2400.0, 1.0, named },
        { 302, "Pitch drift", " %", 100.0, 0.0, 100.0, 1.0, named },
        { 303, "Vibrato / modulation", " %", 100.0, 0.0, 200.0, 1.0, named },
        { 304, "Formant", " st", 0.0, -12.0, 12.0, 0.01, named },
        { 305, "Gain", " dB", 0.0, -60.0, 24.0, 0.01, named },
        { 306, "Pitch transition", " ms", 40.0, 0.0, 300.0, 1.0, named },
        { 307, "Playback start", " s", 1.0, 1.0, 1.25, 0.001, named }, // after a's end, at least half its length
        { 308, "Playback end", " s", 1.5, 1.25, 2.0, 0.001, named },   // up to c's start
        { 309, "Fade in", " ms", 0.0, 0.0, 10000.0, 1.0, named },
        { 310, "Fade out", " ms", 0.0, 0.0, 10000.0, 1.0, named },
        { 311, "Fade curve", "", 1.0, 0.25, 4.0, 0.01, named },
        { 312, "Attack speed", " %", 100.0, 50.0, 200.0, 1.0,
          "Over 100 % the onset plays faster, under 100 % slower; the note keeps its length and handles stay put" },
        { 313, "Sibilant level", " dB", 0.0, -48.0, 12.0, 0.01,
          "The s, sh, f and t sounds next to the selected notes; the sung notes keep their level" },
        { 314, "Breath level", " dB", 0.0, -48.0, 12.0, 0.01,
          "The breaths next to the selected notes; the sung notes keep their level" },
        { 315, "Level transition", " ms", 20.0, 0.0, 300.0, 1.0,
          "How long the gain takes to move into the selected notes from what comes before them" },
    };
    // One harness serves the whole table because panels are opened but never applied, so b keeps
    // its values throughout.
    MenuHarness h;
    h.roll->selection = { h.b };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.id);
        // Each call adds a panel to the harness's list, and inspector() then picks the newest one.
        h.roll->showInspector (test.id, h.on (h.b, 1.2));
        auto& panel = inspector (h);
        EXPECT_EQ (panel.titleLabel.getText(), test.title);
        EXPECT_EQ (panel.hintLabel.getText(), test.hint);
        EXPECT_EQ (panel.slider.getTextValueSuffix(), test.unit);
        EXPECT_NEAR (panel.slider.getValue(), test.value, 1e-9);
        EXPECT_NEAR (panel.slider.getMinimum(), test.minimum, 1e-9);
        EXPECT_NEAR (panel.slider.getMaximum(), test.maximum, 1e-9);
        EXPECT_EQ (panel.slider.getInterval(), test.step);
        EXPECT_EQ (panel.slider.getTitle(), test.title);
        EXPECT_EQ (panel.getWidth(), 320);
        EXPECT_EQ (panel.getHeight(), 140);
    }
}

TEST (ManualRollPanels, TheInspectorOpensOnlyWhereItsValueApplies)
{
    MenuHarness h;
    h.roll->showInspector (305, {});
    EXPECT_TRUE (h.panels.empty()) << "nothing selected";

    // Centre, start and end are absolute values of a single note, so they open nothing for two.
    // The pitch shift and the drift do open, and the hint says whether the value is added to each
    // note or set on all of them.
    h.roll->selection = { h.a, h.b };
    for (const auto single : { 300, 307, 308 })
        h.roll->showInspector (single, {});
    EXPECT_TRUE (h.panels.empty()) << "one-note values with two notes";
    h.roll->showInspector (301, {});
    EXPECT_EQ (inspector (h).hintLabel.getText(), "Relative move; preserves pitch intervals");
    h.roll->showInspector (302, {});
    EXPECT_EQ (inspector (h).hintLabel.getText(), "Sets the same value on all selected notes");

    // Asks for 30 semitones but ends at the limit of 24. With c unable to rise and b unable to
    // fall further than 918 cents, the shared range is the overlap of what both notes can do: -918
    // to 0.
    h.document().transpose ({ h.c }, 30.0);
    h.roll->selection = { h.c, h.b };
    h.roll->showInspector (301, {});
    EXPECT_EQ (inspector (h).slider.getMaximum(), 0.0) << "a note at +24 cannot go up";
    EXPECT_EQ (inspector (h).slider.getMinimum(), -918.0) << "limited by b, which is not moved";

    h.roll->selection = { h.a };
    h.roll->showInspector (307, {});
    // With no note before a, its lower limit comes from its own length: it ends at 1.0 s and is
    // 0.5 s long, so playing at twice its length would start it at 0.
    EXPECT_EQ (inspector (h).slider.getMinimum(), 0.0) << "the first note: Q - 2 len = 0";
    h.roll->selection = { h.c };
    // Because the document refuses this, c stays at 2.0 to 2.6 s. The limit checked below is
    // therefore 2.6 + 0.6 = 3.2 s, which is c played at twice its length.
    h.document().setTiming (h.c, 2.0 + 9.2, 2.6 + 9.2); // refused: past the take's end
    h.roll->showInspector (308, {});
    EXPECT_EQ (inspector (h).slider.getMaximum(), 2.6 + 0.6) << "the last note: P + 2 len, inside the take";

    const auto panels = h.panels.size();
    // The ids run from 300 to 315, so these two are the nearest outside on either side. Both must
    // be ignored without opening a panel.
    h.roll->showInspector (299, {});
    h.roll->showInspector (316, {});
    EXPECT_EQ (h.panels.size(), panels);
}

TEST (ManualRollPanels, ApplyWritesOneNamedChangeUnlessThePanelWentStale)
{
    struct Case
    {
        int id;
        // Given in the slider's unit, while the checks read the stored one: -150 cents becomes a
        // transpose of -1.5 semitones, and 120 ms a glide of 0.12 s.
        double value;
        const char* transaction;
        std::function<void (MenuHarness&)> check;
    };
    const std::vector<Case> cases {
        { 300, 63.5, "Move pitch", [] (MenuHarness& h) { EXPECT_NEAR (kelmora::ui::effectivePitch (h.note (h.b)), 63.5, 1e-9); } },
        { 301, -150.0, "Move pitch", [] (MenuHarness& h) { EXPECT_NEAR (h.note (h.b).transpose, -1.5, 1e-9); } },
        { 303, 50.0, "Shape notes", [] (MenuHarness& h) { EXPECT_NEAR (h.note (h.b).vibrato, 0.5, 1e-9); } },
        { 306, 120.0, "Shape notes", [] (MenuHarness& h) { EXPECT_NEAR (h.note (h.b).glide, 0.12, 1e-9); } },
        { 307, 1.1, "Change timing",
          [] (MenuHarness& h)
          {
              // The played start is the sung start plus the offset. Moving it to 1.1 s while the
              // end stays at 1.5 s shortens the playback to 0.4 s.
              EXPECT_NEAR (h.note (h.b).start + h.note (h.b).timeOffset, 1.1, 1e-9);
              EXPECT_NEAR (kelmora::manual::ViewCanvas::playEnd (h.note (h.b)), 1.5, 1e-9) << "the end stays";
          } },
        { 308, 1.8, "Change timing", [] (MenuHarness& h) { EXPECT_NEAR (kelmora::manual::ViewCanvas::playEnd (h.note (h.b)), 1.8, 1e-9); } },
        { 312, 150.0, "Attack speed", [] (MenuHarness& h) { EXPECT_NEAR (h.note (h.b).attackSpeed, 1.5, 1e-9); } },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.id);
        MenuHarness h;
        h.roll->selection = { h.b };
        h.roll->showInspector (test.id, {});
        // Taken after the panel has opened, so the difference of one below belongs to "Apply"
        // alone.
        const auto changes = h.session.changeCount;
        applyValue (inspector (h), test.value);
        EXPECT_EQ (h.document().undoManager.getUndoDescription(), test.transaction);
        EXPECT_EQ (h.session.changeCount, changes + 1);
        test.check (h);
    }

    // Each entry changes one thing between opening the panel and pressing "Apply". The notes are
    // stored as a, b, c, so child 1 is b, which the panel had captured; passing no undo manager
    // keeps that removal out of the undo history. In the last entry the panel outlives the roll
    // that opened it, so its "Apply" has to notice that the roll is gone before using it.
    const std::vector<std::pair<const char*, std::function<void (MenuHarness&)>>> staleness {
        { "a captured note was removed", [] (MenuHarness& h) { h.document().notes.removeChild (1, nullptr); } },
        { "another take", [] (MenuHarness& h) { h.document().source.hash = "other"; } },
        { "analysing", [] (MenuHarness& h) { h.session.state = kelmora::manual::ManualSession::State::analysing; } },
        { "the roll is gone", [] (MenuHarness& h) { h.roll.reset(); } },
    };
    for (const auto& [name, makeStale] : staleness)
    {
        SCOPED_TRACE (name);
        MenuHarness h;
        h.roll->selection = { h.a, h.b };
        h.roll->showInspector (305, {});
        makeStale (h);
        // Taken after makeStale, because some of those changes alter the document themselves. What
        // is compared is the effect of "Apply" only.
        const auto before = h.archive();
        applyValue (inspector (h), 6.0);
        EXPECT_EQ (h.archive(), before);
    }
}

TEST (ManualRollPanels, AnUntouchedValueOffTheSlidersGridAppliesAsStored)
{
    MenuHarness h;
    ASSERT_TRUE (h.document().transpose ({ h.b }, 0.004)); // 62.004: between two 0.01 steps
    h.roll->selection = { h.b };
    h.roll->showInspector (300, {});
    auto& rounded = inspector (h);
    EXPECT_NEAR (rounded.slider.getValue(), 62.0, 1e-9);
    // False means that the slider could not show the stored value exactly: 62.004 was snapped to
    // 62.00.
    EXPECT_FALSE (rounded.showsOpeningValue());
    const auto before = h.archive();
    // Pressed without moving the slider, so applyValue, which would set a value first, is not
    // used. Writing the displayed 62.00 would change the archive.
    rounded.applyButton.onClick();
    EXPECT_EQ (h.archive(), before) << "the note keeps its exact value, not the rounded one";

    h.roll->showInspector (300, {});
    applyValue (inspector (h), 62.5);
    EXPECT_NEAR (kelmora::ui::effectivePitch (h.note (h.b)), 62.5, 1e-9) << "a value the user set applies";

    // b now stands half a semitone up, at 62.5, but the shift is relative and opens at 0 whatever
    // the notes' own transposes are.
    h.roll->selection = { h.a, h.b };
    h.roll->showInspector (301, {});
    EXPECT_TRUE (inspector (h).showsOpeningValue()) << "0 cents sits on the grid";

    // The first note's value goes to every selected note, on the grid or off it.
    for (const double first : { 0.0, 1.2345 })
    {
        SCOPED_TRACE (first);
        // 1.2345 dB falls between two steps of 0.01 while 0.0 lies on one. The other note gets
        // 4.0, so that applying the first note's value really has to change it.
        ASSERT_TRUE (h.document().setShape ({ h.a }, Shape::gain, first));
        ASSERT_TRUE (h.document().setShape ({ h.b }, Shape::gain, 4.0));
        h.roll->showInspector (305, {});
        EXPECT_EQ (inspector (h).showsOpeningValue(), first == 0.0);
        // The slider is untouched again, but here the notes differ, so "Apply" does write. For
        // 1.2345 both notes must end with the exact stored gain rather than the 1.23 the slider
        // can show.
        inspector (h).applyButton.onClick();
        EXPECT_DOUBLE_EQ (h.note (h.a).gainDb, first);
        EXPECT_DOUBLE_EQ (h.note (h.b).gainDb, first);
    }
}

TEST (ManualRollPanels, TheTimeHandlePanelWorksInMillisecondsOfThePlaybackSpan)
{
    MenuHarness h;
    const auto d = h.addNote (3.6, 4.0, 60.0f);
    // The sung and played lengths are made different so that a mix-up shows: half of the 600 ms
    // playback is 300 ms, half of the 400 ms sung would be 200.
    ASSERT_TRUE (h.document().setTiming (d, 3.6, 4.2)); // 400 ms sung, played over 600 ms
    ASSERT_TRUE (h.document().setTimeHandles (d, { { 0.5, 0.5 } }));
    h.roll->selection = { d };
    // Handles are counted from 0 here and from 1 in the panel's title, so index 1 is a second
    // handle, which d does not have.
    h.roll->showTimeHandle (1, {});
    EXPECT_TRUE (h.panels.empty()) << "no second handle";
    h.roll->showTimeHandle (0, {});
    ASSERT_EQ (h.panels.size(), 1u);
    auto& panel = inspector (h);
    EXPECT_EQ (panel.titleLabel.getText(), "Time handle 1");
    EXPECT_EQ (panel.hintLabel.getText(), "Sung at 300.0 ms from the note start; other handles stay anchored");
    EXPECT_NEAR (panel.slider.getValue(), 300.0, 1e-9);
    const auto [lo, hi] = kelmora::manual::ManualDocument::handleRange (h.note (d), 0);
    // A fraction of the 600 ms span times 60000 counts steps of 0.01 ms. The minimum is rounded up
    // and the maximum down, so both ends stay inside the allowed range. The 1e-9 keeps
    // floating-point noise from costing a step: a limit of 0.2 is 12000 steps, and a computed
    // 12000.0000000001 must not become 12001, or 120.01 ms.
    EXPECT_NEAR (panel.slider.getMinimum(), std::ceil (lo * 60000.0 - 1e-9) / 100.0, 1e-9);
    EXPECT_NEAR (panel.slider.getMaximum(), std::floor (hi * 60000.0 + 1e-9) / 100.0, 1e-9);
    EXPECT_EQ (panel.slider.getInterval(), 0.01);
    // 360 ms of the 600 ms span is stored as the fraction 0.6.
    applyValue (panel, 360.0);
    EXPECT_NEAR (h.note (d).handles[0].playback, 0.6, 1e-9);
    EXPECT_EQ (h.document().undoManager.getUndoDescription(), "Edit time handles");

    h.roll->showTimeHandle (0, {});
    // The played span shrinks from 600 to 500 ms, so the panel's milliseconds no longer fit the
    // note: 200 ms was a third of the span and is now 0.4 of it. "Apply" has to write nothing
    // rather than use either reading.
    ASSERT_TRUE (h.document().setTiming (d, 3.6, 4.1)); // an edge moved while the panel is open
    const auto before = h.archive();
    applyValue (inspector (h), 200.0);
    EXPECT_EQ (h.archive(), before);

    const auto panels = h.panels.size();
    h.roll->selection = { d, h.c };
    h.roll->showTimeHandle (0, {});
    EXPECT_EQ (h.panels.size(), panels) << "two notes selected";
}

TEST (ManualRollPanels, TheMacroPanelShowsMixedAmountsAndLeavesThemUntouched)
{
    MenuHarness h;
    // Gives the notes different centre amounts, 0.5 and 0.8, and the same drift amount, 0.2. In
    // the panel, amounts[0] is the centre and amounts[1] the drift.
    ASSERT_TRUE (h.document().applyPitchMacro ({ h.a }, 0.5, 0.2, nullptr, true));
    ASSERT_TRUE (h.document().applyPitchMacro ({ h.b }, 0.8, 0.2, nullptr, true));
    h.roll->selection = { h.a, h.b };
    h.roll->showPitchMacro ({});
    auto& panel = dynamic_cast<PitchMacroPanel&> (*h.panels.back());
    EXPECT_EQ (panel.getWidth(), 360);
    EXPECT_EQ (panel.getHeight(), 250);
    EXPECT_EQ (panel.amounts[0].state.getText(), "mixed");
    // A mixed amount has no single value to show, so its slider rests at 0. That 0 is only a
    // placeholder and must not be written unless the user moves the slider.
    EXPECT_EQ (panel.amounts[0].slider.getValue(), 0.0);
    EXPECT_EQ (panel.amounts[1].state.getText(), "");
    EXPECT_EQ (panel.amounts[1].slider.getValue(), 20.0);
    EXPECT_FALSE (panel.targetKey.getToggleState()) << "no key";
    EXPECT_FALSE (panel.targetKey.isEnabled());
    EXPECT_FALSE (panel.includeMoved.getToggleState());

    // Moves the drift slider alone. "Apply" then writes 0.6 to both notes and has to leave each
    // note's own centre amount in place.
    panel.amounts[1].slider.setValue (60.0, juce::sendNotificationSync);
    panel.applyButton.onClick();
    EXPECT_NEAR (h.note (h.a).macroCentre, 0.5, 1e-9) << "the mixed amount stays as it was";
    EXPECT_NEAR (h.note (h.b).macroCentre, 0.8, 1e-9);
    EXPECT_NEAR (h.note (h.a).macroDrift, 0.6, 1e-9);
    EXPECT_NEAR (h.note (h.b).macroDrift, 0.6, 1e-9);

    // From here on the roll reports a scale. The panel is opened a second time to pick it up, and
    // the option for the key is then both available and switched on.
    h.roll->currentScale = [] { return std::optional<kelmora::dsp::ScaleQuantizer> (kelmora::dsp::ScaleQuantizer {}); };
    h.roll->showPitchMacro ({});
    auto& keyed = dynamic_cast<PitchMacroPanel&> (*h.panels.back());
    EXPECT_TRUE (keyed.targetKey.getToggleState());
    EXPECT_TRUE (keyed.targetKey.isEnabled());

    h.roll->selection.clear();
    const auto panels = h.panels.size();
    h.roll->showPitchMacro ({});
    EXPECT_EQ (h.panels.size(), panels);
}

TEST (ManualRollPanels, TheLevelingPanelLevelsAgainstTheMedianOnce)
{
    MenuHarness h;
    h.roll->selection = { h.b };
    h.roll->showLeveling ({});
    EXPECT_TRUE (h.panels.empty()) << "one note is nothing to level";

    h.roll->selection = { h.a, h.b, h.c };
    h.roll->showLeveling ({});
    auto& panel = dynamic_cast<NoteLevelingPanel&> (*h.panels.back());
    EXPECT_EQ (panel.getWidth(), 340);
    EXPECT_EQ (panel.getHeight(), 190);
    EXPECT_EQ (panel.amounts[0].slider.getValue(), 0.0);
    EXPECT_EQ (panel.amounts[0].state.getText(), "") << "all notes share 0";
    // amounts[0] lifts notes below the median and amounts[1] reduces those above it. The two
    // percentages are set apart so that swapping them would show.
    panel.amounts[0].slider.setValue (100.0, juce::sendNotificationSync);
    panel.amounts[1].slider.setValue (50.0, juce::sendNotificationSync);
    panel.applyButton.onClick();

    EXPECT_EQ (h.document().undoManager.getUndoDescription(), "Level notes");
    EXPECT_NEAR (h.note (h.b).levelDelta, 6.0, 1e-6) << "6 dB under the median of -26, -20, -14";
    // c is 6 dB over the median. The delta holds the full distance even though the reduction is 50
    // %; that share is stored separately as levelReduce, so the delta is -6 and not -3.
    EXPECT_NEAR (h.note (h.c).levelDelta, -6.0, 1e-6);
    EXPECT_NEAR (h.note (h.c).levelReduce, 0.5, 1e-9);
    EXPECT_EQ (h.note (h.a).levelDelta, 0.0) << "the median note is cleared";

    // The length of the undo history after the first run, compared below to show that the second
    // run adds no step.
    const auto steps = h.document().undoManager.getUndoDescriptions().size();
    h.roll->showLeveling ({});
    auto& again = dynamic_cast<NoteLevelingPanel&> (*h.panels.back());
    EXPECT_EQ (again.amounts[0].state.getText(), "mixed") << "a's lift was cleared, b's is 1";
    again.amounts[0].slider.setValue (100.0, juce::sendNotificationSync);
    again.amounts[1].slider.setValue (50.0, juce::sendNotificationSync);
    again.applyButton.onClick();
    // This holds only if the levels are measured without the deltas already written. If they
    // counted, b would now read -20 instead of -26 and its delta would change.
    EXPECT_EQ (h.document().undoManager.getUndoDescriptions().size(), steps) << "the same leveling again writes nothing";
}

// The panels as the user meets them: launched from a roll inside the editor's look while the
// window at the top (the standalone app's) has JUCE's stock look. The call-out, its sliders,
// their value boxes and "Apply" take the editor's look in both palettes; the value box shows
// the value with its unit, and typing into it sets the value. Set TALLOWMERE_SCREENSHOT_DIR to
// have them written as roll-panels-light.png and roll-panels-dark.png (and at 200 %, @2x).
TEST (ManualRollPanels, ThePanelsShowTheirValuesInTheEditorLookInBothPalettes)
{
    namespace theme = kelmora::ui::theme;
    using namespace kelmora::test;
    for (const bool light : { true, false })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        // The palette is global to the program. Setting it at the start of each round means that
        // the theme colours compared below belong to the same palette as the panels.
        theme::setPalette (light);
        theme::Motion motion;
        // Declared before the window and the editor so that it is destroyed after them; JUCE
        // requires a look to outlive the components that use it.
        kelmora::ui::KelmoraLookAndFeel look (motion);
        MenuHarness h;
        // Replaces the harness's own roll, whose panels are collected in h.panels. This one opens
        // call-outs inside the window, so the panels are found through the window's children
        // instead.
        h.roll = std::make_unique<kelmora::ui::ManualRoll> (h.session); // launches real call-outs
        juce::Component window, editor;
        window.setSize (1000, 700);
        editor.setBounds (window.getLocalBounds());
        editor.setLookAndFeel (&look);
        window.addAndMakeVisible (editor);
        h.roll->setBounds (0, 0, 460, 300);
        editor.addAndMakeVisible (*h.roll);

        const auto open = [&] (const std::function<void()>& show) -> juce::CallOutBox&
        {
            show();
            // The call-out becomes a child of the top window, not of the editor. JUCE components
            // inherit their look from their parents, so without being given the editor's look it
            // would fall back to the stock one.
            auto* box = dynamic_cast<juce::CallOutBox*> (window.getChildren().getLast());
            EXPECT_NE (box, nullptr);
            EXPECT_NE (dynamic_cast<kelmora::ui::KelmoraLookAndFeel*> (&box->getLookAndFeel()), nullptr);
            return *box;
        };
        h.roll->selection = { h.b };
        auto& inspectorBox = open ([&] { h.roll->showInspector (301, { 300.0f, 100.0f }); });
        h.roll->selection = { h.a, h.b, h.c };
        auto& macroBox = open ([&] { h.roll->showPitchMacro ({ 300.0f, 100.0f }); });
        auto& levelingBox = open ([&] { h.roll->showLeveling ({ 300.0f, 100.0f }); });
        // The editor plus three call-outs: opening a panel must not close the one before it,
        // because all three are used below.
        ASSERT_EQ (window.getNumChildComponents(), 4);

        // The call-out's first child is the panel it wraps. The slider's value box is likewise
        // found by position, as the slider's last child.
        auto& panel = *dynamic_cast<NoteValueInspector*> (inspectorBox.getChildComponent (0));
        auto* valueBox = dynamic_cast<juce::Label*> (panel.slider.getChildren().getLast());
        ASSERT_NE (valueBox, nullptr);
        EXPECT_EQ (valueBox->getText(), "0 c");
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        // The box's bounds are relative to the slider. Adding the slider's position turns them
        // into panel coordinates, which are those of the snapshot.
        const auto boxArea = valueBox->getBounds() + panel.slider.getPosition();
        EXPECT_GE (contrastIn (image, boxArea), 4.5) << "the value is legible";
        EXPECT_TRUE (containsColour (image, boxArea, theme::text, 40));
        EXPECT_TRUE (containsColour (image, panel.slider.getBounds(), theme::accent, 10)) << "the track in the accent";

        // Typed: the value takes it, and the box shows it with its unit.
        valueBox->showEditor();
        // The text editor exists only while the label is being edited, so it has to be fetched
        // after showEditor().
        auto* typing = valueBox->getCurrentTextEditor();
        ASSERT_NE (typing, nullptr);
        typing->setText ("-150");
        typing->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        dispatchPendingMessages(); // the editor posts its Return to itself
        EXPECT_EQ (panel.slider.getValue(), -150.0);
        EXPECT_EQ (valueBox->getText(), "-150 c");

        auto& macro = *dynamic_cast<PitchMacroPanel*> (macroBox.getChildComponent (0));
        // The drift amount. No macro has been applied in this new document, so the box reads 0
        // with its unit.
        auto* amountBox = dynamic_cast<juce::Label*> (macro.amounts[1].slider.getChildren().getLast());
        ASSERT_NE (amountBox, nullptr);
        EXPECT_EQ (amountBox->getText(), "0 %");

        // Without the variable no pictures are written, and the checks above have run either way.
        if (const auto* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
            for (const float scale : { 1.0f, 2.0f })
            {
                std::vector<juce::Image> shots;
                for (auto* box : { &inspectorBox, &macroBox, &levelingBox })
                    shots.push_back (box->createComponentSnapshot (box->getLocalBounds(), true, scale));
                // The sheet is as wide as the three pictures together and as tall as the tallest.
                // Shorter ones leave a gap below them, which the base colour fills.
                int width = 0, height = 0;
                for (const auto& shot : shots)
                    width += shot.getWidth(), height = std::max (height, shot.getHeight());
                juce::Image sheet (juce::Image::ARGB, width, height, true);
                juce::Graphics g (sheet);
                g.fillAll (theme::base);
                int x = 0;
                for (const auto& shot : shots)
                    g.drawImageAt (shot, x, 0), x += shot.getWidth();
                const juce::String name (light ? "roll-panels-light" : "roll-panels-dark");
                EXPECT_TRUE (writePng (sheet, juce::File (dir).getChildFile (name + (scale > 1.0f ? "@2x.png" : ".png"))));
            }
        // JUCE completes the cancelling of modal components on the message loop, so the messages
        // have to be dispatched before the call-outs are really gone. This comes first, while the
        // roll and the look they use still exist.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        kelmora::test::dispatchPendingMessages();
        // The harness owns the roll, so it is only taken out of the editor here, not deleted.
        // Clearing the editor's look afterwards drops the last use of it before it is destroyed.
        editor.removeChildComponent (h.roll.get());
        editor.setLookAndFeel (nullptr);
    }
    // Puts the dark palette back for the tests that run later in the same program.
    theme::setPalette (false);
}
