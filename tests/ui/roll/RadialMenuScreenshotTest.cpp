// Opens the radial menu on a note of a sung take through a right-click, hovers
// "+1 semitone" until its preview shows, and paints the roll with the menu. Set
// TALLOWMERE_SCREENSHOT_DIR to a folder to have it written there as
// radial-menu-on-roll.png for a look by eye.

#include "ui/radial/RadialNoteMenu.h"
#include "ui/roll/ManualRoll.h"

#include "RadialRollHarness.h"
#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/roll/RollFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelmora;

TEST (RadialMenuScreenshot, PitchArcWithTheSemitonePreviewOnASungTake)
{
    test::ScopedMessageThread messageThread;
    const test::SungTake take;
    manual::ManualSession session;
    ASSERT_TRUE (take.bindTo (session));
    session.active = true;

    juce::Component window;
    window.setSize (900, 460);
    window.setVisible (true);
    ui::ManualRoll roll (session);
    roll.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (roll);
    roll.curves = take.curves;
    roll.fit();

    const auto notes = session.document.getNotes();
    ASSERT_GE (notes.size(), 3u);
    const auto& target = notes[2];
    const auto at = roll.geometry().noteBox (target, ui::effectivePitch (target)).getCentre();
    roll.mouseDown (test::RollHarness::mouse (roll, at, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    ASSERT_NE (roll.radialMenu, nullptr);
    auto& menu = *roll.radialMenu;
    test::dispatchMessagesUntil ([] { return false; }, 250); // faded in

    menu.openTool_ (0, false);
    const auto chip = test::RadialRollHarness::indexOf (menu.getModel().tools[0], "+1 semitone");
    menu.hover ({ ui::radial::Hit::action, chip });
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return roll.radialPreview.has_value() && menu.isTipVisible(); }, 2000));
    const auto raised = std::find_if (roll.radialPreview->begin(), roll.radialPreview->end(),
                                      [&] (const manual::ManualDocument::Note& n) { return n.id == target.id; });
    ASSERT_NE (raised, roll.radialPreview->end());
    EXPECT_NEAR (raised->transpose, target.transpose + 1.0, 1e-9);

    const auto image = test::paintInto (window.getWidth(), window.getHeight(), [&] (juce::Graphics& g) { window.paintEntireComponent (g, true); });
    if (const auto* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
        EXPECT_TRUE (test::writePng (image, juce::File (dir).getChildFile ("radial-menu-on-roll.png")));
    menu.close (false);
}
