/*
 * Drives the manual roll's keyboard handling through keyPressed and checks both the returned flag
 * and the state each key leaves behind. A harness with two notes and a seconds grid stands under
 * each test, and its clock and roll fields are set directly, so no real time passes and no real
 * mouse press is needed. Key presses run in sequence on one harness in the later tests, so each
 * expectation builds on the keys before it. The table test instead builds a new harness for each
 * row.
 */
#include "ui/roll/ManualRoll.h"

#include "RollHarness.h"

#include <gtest/gtest.h>

namespace kelmora::test::manual_roll_keys_test
{
using kelmora::test::RollHarness;
using kelmora::ui::ManualRoll;
using Tool = ManualRoll::Tool;
using juce::KeyPress;
using juce::ModifierKeys;

namespace
{
/** Two notes, a 1.0..1.5 s at 60 and b 2.0..2.5 s at 62, with a seconds grid of 0.25 s. */
struct KeyHarness : RollHarness
{
    juce::int64 a, b;

    // Ids are filled in declaration order, a before b. Mode 2 makes the grid step a number of
    // seconds, so grid lines fall at 1.0, 1.25, 1.5 and so on, and both notes start on one.
    KeyHarness() : a (addNote (1.0, 1.5, 60.0f)), b (addNote (2.0, 2.5, 62.0f)) { roll->grid = { 2, 0.25 }; }

    // The text character is passed as 0, so the roll has to recognise the key from its code and
    // modifiers. The result is true when the roll consumed the key.
    bool press (int code, int mods = 0) { return roll->keyPressed (KeyPress (code, ModifierKeys (mods), 0)); }
    // The looked-up note is dereferenced unchecked, so the id must still be in the document.
    double offsetOf (juce::int64 id) { return session.document.findNote (id)->timeOffset; }
};

constexpr int shift = ModifierKeys::shiftModifier;
constexpr int ctrl = ModifierKeys::ctrlModifier;
constexpr int alt = ModifierKeys::altModifier;
} // namespace

TEST (ManualRollKeys, KeysAreConsumedOrPassedOnAsTheTableSays)
{
    struct Case
    {
        const char* name;
        int code;
        int mods;
        bool selected;
        bool consumed;
    };
    // Letters come in both cases on purpose, such as 'f' and 'B', since the roll must not depend
    // on which one arrives.
    const Case cases[] {
        { "digit", '3', 0, false, true },
        { "ctrl digit", '3', ctrl, false, false },
        { "grave", '`', 0, false, true },
        { "B without history", 'B', 0, false, false },
        { "zoom in", '=', 0, false, true },
        { "zoom out", '-', 0, false, true },
        { "ctrl minus", '-', ctrl, false, false },
        { "tab", KeyPress::tabKey, 0, false, true },
        { "fit", 'f', 0, false, true },
        { "R without selection", 'R', 0, false, false },
        { "R", 'r', 0, true, true },
        { "Q without selection", 'Q', 0, false, false },
        { "Q", 'Q', 0, true, true },
        { "copy", 'C', ctrl, false, true },
        { "paste", 'v', ctrl, false, true },
        { "ctrl other letter", 'K', ctrl, true, false },
        { "plain letter", 'K', 0, true, false },
        { "left without selection", KeyPress::leftKey, 0, false, false },
        { "right", KeyPress::rightKey, alt, true, true },
        { "up without selection", KeyPress::upKey, 0, false, false },
        { "down", KeyPress::downKey, 0, true, true },
        { "shift backspace", KeyPress::backspaceKey, shift, true, false },
        { "delete", KeyPress::deleteKey, 0, true, true },
        { "escape with nothing", KeyPress::escapeKey, 0, false, false },
        { "escape deselects", KeyPress::escapeKey, 0, true, true },
        { "shift escape", KeyPress::escapeKey, shift, true, false },
        { "undo", 'z', ctrl, false, true },
        { "redo", 'Z', ctrl | shift, false, true },
        { "redo Y", 'Y', ctrl, false, true },
        { "join one note", 'J', ctrl, true, false },
        { "select all", 'A', ctrl, false, true },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        // Keys such as delete or select all change the state, so a shared harness would let one
        // row decide the next.
        KeyHarness h;
        if (test.selected)
            h.roll->selection = { h.a };
        EXPECT_EQ (h.press (test.code, test.mods), test.consumed);
    }

    // During analysis even Escape with both a selection and a drag to cancel is passed on, and so
    // is a tool digit.
    KeyHarness h;
    h.session.state = kelmora::manual::ManualSession::State::analysing;
    h.roll->selection = { h.a };
    h.roll->dragState = ManualRoll::DragState::pan;
    EXPECT_FALSE (h.press (KeyPress::escapeKey));
    EXPECT_FALSE (h.press ('2'));
}

TEST (ManualRollKeys, ARepeatedDigitWithinASecondWalksTheToolFamily)
{
    KeyHarness h;
    auto& roll = *h.roll;
    // Sets the harness clock in milliseconds before the press, because the roll compares press
    // times to tell a repeat from a fresh digit.
    const auto pressAt = [&] (double ms, int code)
    {
        h.now = ms;
        h.press (code);
        return roll.tool;
    };
    // Presses 500 ms apart go on through the family. The one at 12500 comes 1500 ms after the last
    // and starts over at pitch, and the 9 at 13000 is quick but a different digit, so it starts
    // its own family at gain.
    EXPECT_EQ (pressAt (10000, '2'), Tool::pitch);
    EXPECT_EQ (pressAt (10500, '2'), Tool::drift);
    EXPECT_EQ (pressAt (11000, '2'), Tool::modulation);
    EXPECT_EQ (pressAt (12500, '2'), Tool::pitch); // more than a second later
    EXPECT_EQ (pressAt (13000, '9'), Tool::gain);
    EXPECT_EQ (pressAt (13500, '9'), Tool::formant);
    EXPECT_EQ (pressAt (14000, '0'), Tool::transition);
    // The grave key goes back to the tool used before the current one, here from transition to
    // formant.
    h.press ('`');
    EXPECT_EQ (roll.tool, Tool::formant);
}

TEST (ManualRollKeys, ArrowsStepTimeToTheNextGridLineOrByFixedSteps)
{
    KeyHarness h;
    h.roll->selection = { h.a, h.b };
    h.press (KeyPress::rightKey); // a starts on a line: the following line
    EXPECT_NEAR (h.offsetOf (h.a), 0.25, 1e-9);
    EXPECT_NEAR (h.offsetOf (h.b), 0.25, 1e-9);
    // Alt ignores the grid and steps by 1 ms, which leaves a at 1.249 s, just off the line.
    h.press (KeyPress::leftKey, alt);
    EXPECT_NEAR (h.offsetOf (h.a), 0.249, 1e-9);
    h.press (KeyPress::rightKey); // from 1.249 the next line ahead is 1.25
    EXPECT_NEAR (h.offsetOf (h.a), 0.25, 1e-9);
    EXPECT_EQ (h.session.document.undoManager.getUndoDescription(), "Move timing");

    // Mode 0 turns the grid off, and a plain arrow then steps by 10 ms.
    h.roll->grid.mode = 0;
    h.press (KeyPress::leftKey);
    EXPECT_NEAR (h.offsetOf (h.a), 0.24, 1e-9);

    // With alt, an up arrow raises the pitch by 0.1 semitone.
    h.press (KeyPress::upKey, alt);
    EXPECT_NEAR (h.session.document.findNote (h.b)->transpose, 0.1, 1e-9);
}

TEST (ManualRollKeys, TabWalksNotesInPlaybackOrderAndScrollsToThem)
{
    KeyHarness h;
    auto& roll = *h.roll;
    const auto c = h.addNote (6.0, 6.5, 64.0f);
    // With nothing selected, Tab starts at the first note.
    h.press (KeyPress::tabKey);
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { h.a }));
    h.press (KeyPress::tabKey);
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { h.b }));
    // The view keeps its 4 s width and puts the note start a quarter of it from the left: 6.0 -
    // 1.0 = 5.0, so it ends at 9.0.
    h.press (KeyPress::tabKey); // outside the 0..4 s view: c a quarter in
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { c }));
    EXPECT_NEAR (roll.view.start, 5.0, 1e-9);
    EXPECT_NEAR (roll.view.end, 9.0, 1e-9);
    h.press (KeyPress::tabKey); // wraps
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { h.a }));
    h.press (KeyPress::tabKey, shift); // wraps backwards
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { c }));
    EXPECT_TRUE (h.press ('B')); // the scroll is in the history
    // With nothing selected, going backwards starts at the last note.
    roll.selection.clear();
    h.press (KeyPress::tabKey, shift);
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { c }));
}

TEST (ManualRollKeys, EscapeCancelsAGestureWithoutTouchingTheDocument)
{
    KeyHarness h;
    auto& roll = *h.roll;
    roll.selection = { h.a };
    // Cancelling a pan restores the view stored at the press, so it is filled in by hand here
    // before the view is moved.
    roll.viewAtPress = roll.view;
    roll.dragState = ManualRoll::DragState::pan;
    roll.view = { 1.0, 5.0, 50.0f, 74.0f };
    EXPECT_TRUE (h.press (KeyPress::escapeKey));
    EXPECT_EQ (roll.view.start, 0.0);
    EXPECT_EQ (roll.dragState, ManualRoll::DragState::none);
    EXPECT_EQ (roll.selection.size(), 1u); // a cancel does not also deselect

    // A cancelled rubber band returns to the selection held at the press, dropping a again.
    roll.selectionAtPress = { h.b };
    roll.dragState = ManualRoll::DragState::rubberBand;
    roll.selection = { h.a, h.b };
    EXPECT_TRUE (h.press (KeyPress::escapeKey));
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { h.b }));

    const auto before = h.session.document.notes.toXmlString();
    roll.dragState = ManualRoll::DragState::pitch;
    roll.dragSemitones = 3.0;
    EXPECT_TRUE (h.press (KeyPress::escapeKey));
    EXPECT_EQ (roll.dragSemitones, 0.0);
    // The button is still down when Escape is pressed, so a release follows. It must not commit
    // the cancelled pitch drag.
    roll.mouseUp (RollHarness::mouse (roll, { 200.0f, 100.0f }));
    EXPECT_EQ (h.session.document.notes.toXmlString(), before);
}
} // namespace kelmora::test::manual_roll_keys_test
