/*
 * Paints the button controls into offscreen images and checks pixels in them. The tests set a
 * button's public text, enabled or toggle state, take a picture through snapshot, and then search
 * a small area for a theme colour or compare the picture with another one. The reference for an
 * empty button comes from frameOnly, which draws the shared control frame without a button.
 * Colours are read from the global palette, so the fixture puts it into its dark form before each
 * test body runs.
 */
#include "ui/controls/BypassButton.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/KeyScaleButton.h"
#include "ui/controls/PresetButton.h"

#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

using namespace kelmora::ui;
using kelmora::test::containsColour;
using kelmora::test::nearColour;

namespace
{
// Size and state are set before painting, so one button can be pictured repeatedly under different
// conditions. The false given to paintEntireComponent keeps the component's own alpha in the
// picture.
juce::Image snapshot (juce::Button& button, int width, int height, juce::Button::ButtonState state = juce::Button::buttonNormal)
{
    button.setSize (width, height);
    button.setState (state);
    return kelmora::test::paintInto (width, height, [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
}

// Gives the bare frame at a button's size, with hover as the one varying flag. A button that draws
// nothing else must match this picture.
juce::Image frameOnly (int width, int height, bool hover)
{
    return kelmora::test::paintInto (width, height, [&] (juce::Graphics& g)
                                     { KelmoraLookAndFeel::drawControlFrame (g, { 0.0f, 0.0f, (float) width, (float) height }, hover, false, false, 0.0f, true); });
}

struct ButtonsFixture : ::testing::Test
{
    // As a member, the message thread exists before the constructor body and the test's buttons,
    // and outlives both. The palette is shared by the whole process, so it is set again for each
    // test.
    kelmora::test::ScopedMessageThread messageThread;
    ButtonsFixture() { theme::setPalette (false); }
};
} // namespace

TEST_F (ButtonsFixture, KeyIsFaintOnlyWhileTheScaleIsChromatic)
{
    KeyScaleButton button ("Key and scale");
    button.keyText = "E";
    // Only the 12 pixel strip starting at x = 12 is searched, so colours drawn elsewhere on the
    // button cannot decide the result.
    const juce::Rectangle<int> keyArea (12, 0, 12, 28);
    struct Case
    {
        const char* scale;
        bool faint;
    };
    // The scale name must match exactly: lower case or a trailing space makes it a different
    // scale, and the key then takes the normal text colour.
    for (auto c : { Case { "Chromatic", true }, Case { "Major", false }, Case { "chromatic", false }, Case { "Chromatic ", false } })
    {
        button.scaleText = c.scale;
        const auto image = snapshot (button, 160, 28);
        EXPECT_EQ (containsColour (image, keyArea, theme::textFaint, 6), c.faint) << "'" << c.scale << "'";
        EXPECT_EQ (containsColour (image, keyArea, theme::text, 6), ! c.faint) << "'" << c.scale << "'";
    }
}

TEST_F (ButtonsFixture, NarrowPresetButtonDrawsOnlyItsFrame)
{
    PresetButton button ("Preset");
    button.presetName = "Lead vocal, bright and tight";
    button.caption = "Factory";
    EXPECT_TRUE (kelmora::test::sameImage (snapshot (button, 23, 28), frameOnly (23, 28, false)));
    // The same button at 200 pixels must differ from its frame, which shows that the match at 23
    // pixels comes from the width and not from missing text.
    EXPECT_FALSE (kelmora::test::sameImage (snapshot (button, 200, 28), frameOnly (200, 28, false)));
}

// Twice as wide as tall is still the square form; a pixel more shows the
// gradient outline (red at its left end) and the name.
TEST_F (ButtonsFixture, ScaleFinderButtonWidensPastTwiceItsHeight)
{
    IconButton finder ("Scale Finder", theme::Icon::search);
    const auto square = snapshot (finder, 56, 28);
    const auto wide = snapshot (finder, 57, 28);
    const juce::Rectangle<int> leftEdge (0, 8, 3, 12);
    EXPECT_FALSE (containsColour (square, leftEdge, juce::Colour (0xffe5484d), 40));
    EXPECT_TRUE (containsColour (wide, leftEdge, juce::Colour (0xffe5484d), 40));

    // The width stays at 57, where the outline was just found, so the enabled state alone accounts
    // for its absence.
    finder.setEnabled (false);
    const auto disabled = snapshot (finder, 57, 28);
    EXPECT_FALSE (containsColour (disabled, leftEdge, juce::Colour (0xffe5484d), 40)) << "outline faded to 0.3";
}

TEST_F (ButtonsFixture, DisabledIconButtonFadesItsPictureNotItsFrame)
{
    IconButton settings ("Settings", theme::Icon::settings);
    const auto enabled = snapshot (settings, 28, 28);
    settings.setEnabled (false);
    const auto disabled = snapshot (settings, 28, 28);
    // The point lies at the left edge, away from the picture in the middle, and must match
    // exactly. The whole image must still differ by more than the tolerance of 2.
    EXPECT_EQ (disabled.getPixelAt (2, 14), enabled.getPixelAt (2, 14)) << "frame unchanged";
    EXPECT_FALSE (kelmora::test::sameImage (enabled, disabled, 2)) << "picture faded";
}

TEST_F (ButtonsFixture, BypassedButtonKeepsItsHoverFrameAndSaysSo)
{
    theme::Motion motion;
    BypassButton bypass ("Bypass", motion);
    const auto off = snapshot (bypass, 110, 28);
    bypass.setToggleState (true, juce::dontSendNotification);
    const auto on = snapshot (bypass, 110, 28);

    // Both snapshots used the normal button state, so a hover frame in the second can come only
    // from the toggle state.
    const auto hoverFrame = frameOnly (110, 28, true);
    const auto restFrame = frameOnly (110, 28, false);
    const juce::Point<int> emptyPart (104, 14); // right of the text, inside the frame
    EXPECT_EQ (on.getPixelAt (emptyPart.x, emptyPart.y), hoverFrame.getPixelAt (emptyPart.x, emptyPart.y));
    EXPECT_EQ (off.getPixelAt (emptyPart.x, emptyPart.y), restFrame.getPixelAt (emptyPart.x, emptyPart.y));

    // "Bypassed" reaches further right than "Bypass".
    const auto inkRight = [] (const juce::Image& image, const juce::Image& frame)
    {
        // Columns are scanned from left to right, so the last one that differs from the bare frame
        // wins; -1 means that no text was found. The window stays clear of the frame's edges.
        int right = -1;
        for (int x = 40; x < 100; ++x)
            for (int y = 8; y < 20; ++y)
                if (! nearColour (image.getPixelAt (x, y), frame.getPixelAt (x, y), 30))
                    right = x;
        return right;
    };
    EXPECT_GT (inkRight (on, hoverFrame), inkRight (off, restFrame) + 8);
}
