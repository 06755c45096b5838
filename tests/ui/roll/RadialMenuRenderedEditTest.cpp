/*
 * Checks that an edit made with the radial menu reaches the audio as well as the document. A take
 * of three notes is loaded, its middle note is raised a semitone in one right-button gesture, and
 * the new render is measured. The edit is then undone from the still open menu and the render
 * measured again. The heard lambda carries the last render it saw from one call to the next, so it
 * has to run right after the edit it checks.
 */
#include "RadialRollHarness.h"

#include "LoadedTake.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::test::radial_menu_rendered_edit_test
{
using namespace kelmora::test;
using kelmora::manual::ManualSession;
using juce::ModifierKeys;

namespace
{
constexpr double rate = LoadedTake::rate;
}

TEST (RadialMenuRenderedEdit, RightClickMenuActionAndUndoAreHeardInTheRender)
{
    const LoadedTake take;
    const auto& voice = take.voice;
    RadialRollHarness h (0.0);
    auto& session = h.session;
    auto& roll = *h.roll;
    ASSERT_TRUE (take.loadInto (session));
    roll.setSize (900, 560); // room for the ring and its arcs
    roll.view = { 0.0, voice.durationSeconds(), 48.0f, 72.0f };

    const auto notes = session.document.getNotes();
    ASSERT_EQ (notes.size(), 3u);
    const auto id = notes[1].id;
    const auto& sung = voice.notes[1];
    // Both windows start 0.12 s into their note, which keeps the onset out of the median. This one
    // ends 0.5 s in, so the sung note has to last at least that long.
    const int from = (int) ((sung.startSeconds + 0.12) * rate), to = (int) ((sung.startSeconds + 0.5) * rate);
    const double sungPitch = medianMidi (voice.samples.data(), from, to, rate);
    const auto& before = voice.notes[0];
    const int b0 = (int) ((before.startSeconds + 0.12) * rate), b1 = (int) ((before.endSeconds - 0.12) * rate);
    const double sungBefore = medianMidi (voice.samples.data(), b0, b1, rate);
    // The baseline for the first wait, taken before any edit is made.
    auto render = session.currentSnapshot;

    // A failed ASSERT in here leaves only the lambda, and the test body carries on after the call.
    auto heard = [&] (double semitones, const char* step)
    {
        SCOPED_TRACE (step);
        ASSERT_TRUE (session.renderDirty);
        ASSERT_TRUE (pumpUntilRenderedAfter (session, render)) << session.statusMessage;
        render = session.currentSnapshot;
        const auto out = renderedOutput (session);
        // Reaching past to also covers the other window, since the note before ends earlier.
        ASSERT_GT (out.size(), (size_t) to);
        // The tolerance is in semitones, so 0.05 is 5 cents. Both expectations compare with the
        // sung take, not with the previous render.
        EXPECT_NEAR (medianMidi (out.data(), from, to, rate), sungPitch + semitones, 0.05);
        EXPECT_NEAR (medianMidi (out.data(), b0, b1, rate), sungBefore, 0.05); // the note before is untouched
    };

    // Right press on the note, drag up onto Pitch (its arc opens at once), release on "+1 semitone".
    const auto right = ModifierKeys (ModifierKeys::rightButtonModifier);
    const auto press = h.centreOf (id);
    roll.mouseDown (RollHarness::mouse (roll, press, right));
    ASSERT_NE (roll.radialMenu, nullptr);
    auto& menu = *roll.radialMenu;
    const auto titleBefore = menu.getModel().title;
    // The roll received the press, so the whole gesture is sent to it, and points worked out in
    // the menu's coordinates are converted first.
    const auto inRoll = [&] (juce::Point<float> p) { return roll.getLocalPoint (&menu, p); };
    const auto up = menu.getCentre() + juce::Point<float> (0.0f, -90.0f * menu.getScale());
    roll.mouseDrag (RollHarness::mouse (roll, inRoll (up), right));
    ASSERT_EQ (menu.getOpenTool(), 0);
    ASSERT_TRUE (menu.getArc().has_value());
    const auto chip = RadialRollHarness::indexOf (menu.getModel().tools[0], "+1 semitone");
    const auto& arc = *menu.getArc();
    // The half step aims at the middle of the chip: chip 3 lies 3.5 steps past arcStart.
    const float angle = arc.arcStart + ((float) chip + 0.5f) * arc.arcStep;
    const auto onChip = menu.getCentre() + juce::Point<float> (std::cos (angle), std::sin (angle)) * 180.0f * menu.getScale();
    roll.mouseDrag (RollHarness::mouse (roll, inRoll (onChip), right));
    roll.mouseUp (RollHarness::mouse (roll, inRoll (onChip), right));

    EXPECT_NEAR (session.document.findNote (id)->transpose, 1.0, 1e-9);
    EXPECT_EQ (session.document.undoManager.getUndoDescription(), "Move pitch");
    ASSERT_FALSE (menu.isClosing()); // a semitone step keeps the menu open, showing the new pitch
    EXPECT_NE (menu.getModel().title, titleBefore);
    heard (1.0, "raised through the menu");

    // Cmd+Z on the open menu goes to the roll, which undoes and refreshes the menu.
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress ('z', ModifierKeys (ModifierKeys::ctrlModifier), 0)));
    // Compared exactly, because undo has to bring back the stored value and not one close to it.
    EXPECT_EQ (session.document.findNote (id)->transpose, 0.0);
    EXPECT_EQ (menu.getModel().title, titleBefore);
    heard (0.0, "undone");
}
} // namespace kelmora::test::radial_menu_rendered_edit_test
