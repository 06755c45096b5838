// Paints the roll on a sung take, with its pitch zoom bar and the snap bubble of a
// double-clicked note. Set TALLOWMERE_SCREENSHOT_DIR to a folder to have it written
// there as manual-roll.png for a look by eye.

#include "ui/roll/ManualRoll.h"
#include "ui/roll/PitchZoomBar.h"
#include "ui/theme/Palette.h"

#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/roll/RollFixtures.h"
#include "ui/roll/RollHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelmora;

// Loads the take, fits the view, snaps one note, paints the whole component and probes single
// pixels.
TEST (ManualRollScreenshot, SungTakeWithPitchBarAndSnapBubble)
{
    // Declared first so that it outlives the session and the roll.
    test::ScopedMessageThread messageThread;
    const test::SungTake take;
    manual::ManualSession session;
    ASSERT_TRUE (take.bindTo (session));

    ui::ManualRoll roll (session);
    const double now = 5000.0;
    // A clock that stands still, so the snap bubble cannot time out between the snap and the
    // painting.
    roll.clock = [&] { return now; };
    roll.setSize (900, 420);
    roll.curves = take.curves;
    roll.extras.scaleMask = 0x0ab5;
    roll.extras.keyTonic = 0;
    roll.showSibilants = true;
    roll.fit();

    const auto notes = session.document.getNotes();
    ASSERT_GE (notes.size(), 3u);
    const auto& target = notes[2];
    // Read after fit, which changes the view and with it the place of every note.
    const auto box = roll.geometry().noteBox (target, ui::effectivePitch (target));
    roll.snapAt (target.id, box.getCentre());
    ASSERT_TRUE (roll.snapFeedback.isNotEmpty());
    roll.mouseMove (test::RollHarness::mouse (roll, box.getCentre()));
    EXPECT_TRUE (roll.getTooltip().contains ("Confidence"));

    // Paints the child components too, so the pitch bar is in the image.
    const auto image = test::paintInto (roll.getWidth(), roll.getHeight(), [&] (juce::Graphics& g) { roll.paintEntireComponent (g, true); });
    const auto thumb = roll.pitchBar->handle();
    // The bar takes the right 14 px, 886 to 900, so x 893 is its middle.
    EXPECT_TRUE (test::nearColour (test::pixel (image, 893, (int) thumb.getCentreY()), ui::theme::pitchBarHandle, 8));
    // How far the handle reaches depends on the fitted range, so at y 30 either colour is right.
    EXPECT_TRUE (test::nearColour (test::pixel (image, 893, 30), ui::theme::pitchBarTrack, 8)
                 || test::nearColour (test::pixel (image, 893, 30), ui::theme::pitchBarHandle, 8));
    // The probe ends up 13 px above the note's centre, with a wider colour tolerance than the bar
    // gets.
    const auto bubble = box.getCentre().translated (0.0f, -22.0f);
    EXPECT_TRUE (test::nearColour (test::pixel (image, (int) bubble.x, (int) bubble.y + 9), ui::theme::editorInk, 40))
        << "the bubble's body";

    // Without the variable the test writes no file.
    if (const auto* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
        EXPECT_TRUE (test::writePng (image, juce::File (dir).getChildFile ("manual-roll.png")));
}
