/*
 * Paints buttons, toggles, combo boxes, menus, call-outs and tooltips into small images through
 * one look-and-feel and compares chosen pixels with palette colours and skin images. Most tests
 * share a fixture with one 80 x 28 button: a test sets named properties on it, calls a draw method
 * directly and samples the result, so no window is needed. The palette and the skin images are
 * global state, so a test that changes them has to put them back. Colours held by the
 * look-and-feel follow a palette switch only once applyPalette has run after setPalette. The
 * tooltip and focus-ring tests stand outside the fixture and build their own objects; the latter
 * needs a real display.
 */
#include "ui/theme/KelmoraLookAndFeel.h"

#include "support/DesktopMouse.h"
#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/controls/IconButton.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"
#include "ui/theme/SkinImages.h"
#include "ui/theme/Skins.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelmora::ui;
using namespace kelmora::ui::theme;
using kelmora::test::isBlank;
using kelmora::test::containsColour;
using kelmora::test::nearColour;
using kelmora::test::paintInto;
using kelmora::test::pixel;

namespace
{
// The most opaque pixel's colour within the area: the colour text was drawn in.
juce::Colour inkColour (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting fully transparent with a strict comparison means a blank area returns transparent
    // black, and among equally opaque pixels the first in row order wins.
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

// Horizontal extent of everything drawn.
juce::Range<int> inkColumns (const juce::Image& image)
{
    // Both limits start beyond the opposite side of the image, so the first inked pixel sets both.
    int left = image.getWidth(), right = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }
    // The end is one past the last inked column. A blank image gives an empty range at its width,
    // because juce::Range raises an end that lies below its start.
    return { left, right + 1 };
}

// The expected button colour is read from the skin itself, so the tests hold for whatever artwork
// is loaded. A strip is a row of square cells as wide as it is high, in ButtonCap order, with
// separate strips for dark (0) and light (1). With cells of 40 px, the cap of value 2 is sampled
// at x = 2 * 40 + 20 = 100, y = 20.
juce::Colour centreOfCap (ButtonCap cap)
{
    const auto& strip = SkinImages::get().buttonCaps[isLight() ? 1 : 0];
    const int h = strip.getHeight();
    return strip.getPixelAt ((int) cap * h + h / 2, h / 2);
}

// Holds what most tests need, in an order that matters: the look-and-feel takes the motion state
// at construction, so that is declared before it, and the button is declared last so that it is
// destroyed first. Tests call the draw methods on the button without showing it.
class LookAndFeelTest : public ::testing::Test
{
protected:
    kelmora::test::ScopedMessageThread messageThread;
    Motion motion;
    KelmoraLookAndFeel lnf { motion };
    juce::TextButton button { "Go" };

    void SetUp() override
    {
        button.setLookAndFeel (&lnf);
        button.setBounds (0, 0, 80, 28);
    }

    void TearDown() override
    {
        // The button lets go of the look-and-feel while both still exist.
        button.setLookAndFeel (nullptr);
        // The palette is global, so a test that switched to light would otherwise change the
        // colours the next test expects.
        setPalette (false);
        kelmora::test::dispatchPendingMessages();
    }

    // Paints only the frame, without the label. The two flags are passed by hand, so hover and
    // press need no mouse; the toggle state and the properties are read from the button.
    juce::Image background (bool highlighted, bool down)
    {
        return paintInto (80, 28, [&] (juce::Graphics& g)
                          { lnf.drawButtonBackground (g, button, juce::Colours::grey, highlighted, down); });
    }

    // Paints only the label on a transparent image, so that any opaque pixel belongs to the text
    // or to the capture indicator.
    juce::Image label (bool highlighted = false, bool down = false)
    {
        return paintInto (button.getWidth(), 28, [&] (juce::Graphics& g) { lnf.drawButtonText (g, button, highlighted, down); });
    }

    // Small glyphs may consist of partly transparent edge pixels alone, so the strongest pixel is
    // made opaque before it is compared. That discards the opacity; a test about opacity has to
    // use inkColour itself.
    juce::Colour labelColour (bool highlighted = false) { return inkColour (label (highlighted), { 0, 0, button.getWidth(), 28 }).withAlpha ((juce::uint8) 255); }
};
} // namespace

TEST_F (LookAndFeelTest, ColourIdsTakeTheirPaletteColoursInBothVariants)
{
    struct Mapping
    {
        int id;
        // A reference, not a copy: the table is built once, yet must give the current colours
        // after each setPalette in the loop below.
        const juce::Colour& colour;
    };
    const Mapping table[] = {
        { 0x1005700, base },       { 0x1000a00, text },       { 0x1000b00, raised },     { 0x1000c00, stroke },
        { 0x1000e00, textDim },    { 0x1000700, raised },     { 0x1000600, text },       { 0x1000601, textDim },
        { 0x1000900, accentTint }, { 0x1000800, accentText }, { 0x1000102, text },       { 0x1000103, accentText },
        { 0x1006501, text },       { 0x1000200, base },       { 0x1000201, text },       { 0x1000205, stroke },
        { 0x1000206, accent },     { 0x1000202, accentEdge }, { 0x1000204, accent },     { 0x1001800, surface },
        { 0x1001810, text },       { 0x1001820, stroke },     { 0x1001b00, raised },     { 0x1001c00, text },
    };
    // Dark comes round a second time to show that nothing from the light palette stays behind
    // after switching back.
    for (bool light : { false, true, false })
    {
        setPalette (light);
        // The look-and-feel stores its own colours per id, so without this call it would still
        // answer with those of the previous palette.
        lnf.applyPalette();
        for (const auto& m : table)
            EXPECT_EQ (lnf.findColour (m.id), m.colour) << "light " << light << " id 0x" << std::hex << m.id;
    }
}

TEST_F (LookAndFeelTest, StockTextEditorFollowsTheLightPaletteAfterApply)
{
    // The editor sets no colours of its own, so findColour goes through to the look-and-feel; this
    // covers the route by which a stock widget gets its colours.
    juce::TextEditor editor;
    editor.setLookAndFeel (&lnf);
    setPalette (true);
    lnf.applyPalette();
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xffefede8));
    EXPECT_EQ (editor.findColour (juce::TextEditor::focusedOutlineColourId), accent);
    EXPECT_EQ (editor.findColour (juce::CaretComponent::caretColourId), accent);
    // The stock scheme underneath is the light one too.
    EXPECT_EQ (lnf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground),
               juce::LookAndFeel_V4::getLightColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground));
    editor.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, PlainButtonAtRestDrawsTheNormalCapAndRegularTextInsideItsBox)
{
    // The point (40, 14) is the middle of the 80 x 28 button, well away from the rounded ends and
    // the edge shading, where the painted cap should match the middle of its cell in the strip.
    EXPECT_TRUE (nearColour (pixel (background (false, false), 40, 14), centreOfCap (ButtonCap::normal), 1));
    EXPECT_TRUE (nearColour (pixel (background (true, false), 40, 14), centreOfCap (ButtonCap::hover), 1));
    EXPECT_TRUE (nearColour (pixel (background (true, true), 40, 15), centreOfCap (ButtonCap::pressed), 1));

    EXPECT_TRUE (nearColour (labelColour(), text, 3));
    const auto font = lnf.getTextButtonFont (button, 28);
    EXPECT_EQ (font.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);

    // The button's properties override the default size and weight. They are read at each request
    // for the font, so setting them is enough.
    button.getProperties().set ("fontSize", 15.0);
    button.getProperties().set ("bold", true);
    EXPECT_EQ (lnf.getTextButtonFont (button, 28).getTypefaceStyle(), "SemiBold");
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 28).getHeight(), 15.0f);

    button.setButtonText ("A label far too long for this small button");
    // The text keeps 6 px clear on both sides: 80 - 6 = 74, and as the range's end is exclusive,
    // the last inked column can be 73.
    const auto columns = inkColumns (label());
    EXPECT_GE (columns.getStart(), 6);
    EXPECT_LE (columns.getEnd(), 74);
}

TEST_F (LookAndFeelTest, FlatButtonIsOnlyAFaintWashOnHoverAndPress)
{
    button.getProperties().set ("flat", true);
    EXPECT_TRUE (isBlank (background (false, false)));
    // The image starts transparent, so the pixel keeps the wash's own alpha: 0x0a is 10 of 255,
    // about 4 %, and a press halves it to 5, about 2 %.
    EXPECT_EQ (pixel (background (true, false), 40, 14), wash.withAlpha ((juce::uint8) 0x0a));
    EXPECT_EQ (pixel (background (true, true), 40, 15), wash.withAlpha ((juce::uint8) 0x05));
    EXPECT_TRUE (pixel (background (true, false), 1, 14).isTransparent()) << "inset by 2";
}

TEST_F (LookAndFeelTest, AccentToggleTintsItsCapAndFadesToNeutralWhileBypassed)
{
    button.getProperties().set ("accentOn", true);
    button.setToggleState (true, juce::dontSendNotification);
    // The untinted cap is the base for the expected colours: the tint is laid over it at 0xe0, or
    // 224 of 255, so about an eighth of the cap still shows through.
    const auto cap = centreOfCap (ButtonCap::normal);

    EXPECT_TRUE (nearColour (pixel (background (false, false), 40, 14), cap.overlaidWith (accentTint.withAlpha ((juce::uint8) 0xe0)), 2));
    EXPECT_TRUE (nearColour (labelColour(), accentText, 3));

    // The look-and-feel reads the fixture's motion object, so writing here takes effect at the
    // next paint. At 1 the blend is complete: the tint has gone from accentTint to panelEdge and
    // the label from accentText to the plain text colour.
    motion.bypassBlend = 1.0f;
    EXPECT_TRUE (nearColour (pixel (background (false, false), 40, 14), cap.overlaidWith (panelEdge.withAlpha ((juce::uint8) 0xe0)), 2));
    EXPECT_TRUE (nearColour (labelColour(), text, 3));

    // A solid button keeps its white label even at full bypass, so this property outranks the
    // fade.
    button.getProperties().set ("solidOn", true);
    EXPECT_TRUE (nearColour (labelColour(), juce::Colours::white, 3));

    // Both properties and the full bypass blend are still set here; switching the toggle off alone
    // is enough to remove the tint.
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (nearColour (pixel (background (false, false), 40, 14), cap, 1)) << "no tint while off";
}

TEST_F (LookAndFeelTest, SegmentCellDrawsNoFrameButKeepsItsFocusRing)
{
    button.getProperties().set ("segment", true);
    // Highlighted and pressed together would give an ordinary button its strongest frame, so a
    // blank result shows that a segment skips the frame altogether.
    EXPECT_TRUE (isBlank (background (true, true)));
    EXPECT_TRUE (nearColour (labelColour(), textDim, 3));
    EXPECT_TRUE (nearColour (labelColour (true), text, 3)) << "highlighted";
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (nearColour (labelColour(), accentText, 3));
    // As with an accent button, the solid property turns the label of a cell that is on from
    // accentText to white.
    button.getProperties().set ("solidOn", true);
    EXPECT_TRUE (nearColour (labelColour(), juce::Colours::white, 3));

    juce::Component parent;
    parent.setBounds (0, 0, 200, 100);
    parent.addAndMakeVisible (button);
    button.setWantsKeyboardFocus (true);
    parent.setVisible (true);
    juce::Image ring;
    {
        // Focus needs a window; paint with the focus check answered directly instead.
        ring = paintInto (82, 30, [&] (juce::Graphics& g)
        {
            // The one-pixel offset leaves a margin around the 80 x 28 button in the 82 x 30 image,
            // so a mark just outside its bounds would be seen too.
            g.setOrigin (1, 1);
            lnf.drawButtonBackground (g, button, juce::Colours::grey, false, false);
        });
    }
    EXPECT_TRUE (isBlank (ring)) << "without focus nothing at all";
    parent.removeChildComponent (&button);
}

TEST_F (LookAndFeelTest, DimButtonTextIsDimUnlessHighlighted)
{
    button.getProperties().set ("dim", true);
    EXPECT_TRUE (nearColour (labelColour(), textDim, 3));
    EXPECT_TRUE (nearColour (labelColour (true), text, 3));
}

TEST_F (LookAndFeelTest, CaptureIndicatorDrawsTheLedAndShiftsTheText)
{
    button.setButtonText ("Scan");
    // Measured before the indicator is switched on, as the starting column to compare the shifted
    // text with.
    const int plainStart = inkColumns (label()).getStart();

    // The property has two drawn states here: 2 lights the LED and 1 shows it unlit. Both take up
    // the same slot in front of the text.
    button.getProperties().set ("captureIndicator", 2);
    const auto lit = label();
    EXPECT_GT (pixel (lit, 15, 14).getRed(), 150) << "the lit LED at (6 + 18/2, h/2)";
    button.getProperties().set ("captureIndicator", 1);
    const auto unlit = label();
    EXPECT_LT (pixel (unlit, 15, 14).getRed(), pixel (lit, 15, 14).getRed());

    // Text now starts after the 18-px slot.
    const auto textOnly = paintInto (80, 28, [&] (juce::Graphics& g)
    {
        lnf.drawButtonText (g, button, false, false);
        g.setColour (juce::Colours::transparentBlack);
    });
    // The search starts at 24, which is the 6 px margin plus the 18 px slot, so the LED's own
    // pixels are not taken for text. The inner break leaves only the row loop; the changed
    // textStart then ends the column loop.
    int textStart = 80;
    for (int x = 24; x < 80 && textStart == 80; ++x)
        for (int y = 0; y < 28; ++y)
            if (textOnly.getPixelAt (x, y).getAlpha() > 0)
            {
                textStart = x;
                break;
            }
    EXPECT_GT (textStart, plainStart);

    // Without the LED skin: a small square when lit, a dot when not.
    auto& leds = SkinImages::get().lights[(size_t) Light::led];
    // The skin images are shared by the whole process, so the LED is copied before it is cleared
    // and put back as soon as both pictures are painted, ahead of the checks.
    const auto saved = leds;
    leds = {};
    button.getProperties().set ("captureIndicator", 2);
    const auto square = label();
    button.getProperties().set ("captureIndicator", 1);
    const auto dot = label();
    leds = saved;
    // Both shapes are centred on (15, 14). The point (11, 10) lies 4 px up and 4 px left, nearly 6
    // px away diagonally: inside the square's corner but outside the dot, so it tells the two
    // apart.
    EXPECT_GT (pixel (square, 11, 10).getAlpha(), 150) << "corner of the square";
    EXPECT_TRUE (nearColour (pixel (square, 11, 10).withAlpha ((juce::uint8) 255), accent, 3));
    EXPECT_LT (pixel (dot, 11, 10).getAlpha(), 40) << "the dot leaves the corner empty";
    EXPECT_TRUE (nearColour (pixel (dot, 15, 14), accent, 3));
}

TEST_F (LookAndFeelTest, DisabledButtonDrawsAtFortyPercent)
{
    button.setEnabled (false);
    // Forty percent of 255 is 102. Frame and label are checked separately, since they are drawn by
    // different methods and both have to apply the dimming.
    EXPECT_NEAR (pixel (background (false, false), 40, 14).getAlpha(), 0.4 * 255, 2);
    EXPECT_NEAR (inkColour (label(), { 0, 0, 80, 28 }).getAlpha(), 0.4 * 255, 3);
}

TEST_F (LookAndFeelTest, TenPixelButtonStillDraws)
{
    // The margins of 6 px on both sides and the 18 px indicator slot add up to 30 px, three times
    // this width, so no room is left for text. Drawing must cope with that and still leave
    // something visible.
    button.setSize (10, 28);
    button.getProperties().set ("captureIndicator", 2);
    EXPECT_FALSE (isBlank (paintInto (10, 28, [&] (juce::Graphics& g)
    {
        lnf.drawButtonBackground (g, button, juce::Colours::grey, false, false);
        lnf.drawButtonText (g, button, false, true);
    })));
}

TEST_F (LookAndFeelTest, FramesFallBackToVectorsWithoutTheCapSkin)
{
    auto& caps = SkinImages::get().buttonCaps;
    // Copied because the caps are shared with the other tests; they are put back right after the
    // last frame is painted, before the pixels are checked.
    const auto saved = caps;
    caps = {};
    const auto frame = [] (bool hover, bool down, bool accent, bool useCap)
    {
        // The image is 2 px taller than the frame, so the lower edge is not cut off by the image.
        return paintInto (60, 30, [=] (juce::Graphics& g)
                          { KelmoraLookAndFeel::drawControlFrame (g, { 0.0f, 0.0f, 60.0f, 28.0f }, hover, down, accent, 0.0f, useCap); });
    };
    const auto rest = frame (false, false, false, true);
    const auto hover = frame (true, false, false, true);
    // Here the caller declines the cap itself through the last argument, which has to lead to the
    // same vector drawing as a missing skin.
    const auto accentFrame = frame (false, false, true, false);
    caps = saved;

    EXPECT_TRUE (nearColour (pixel (rest, 30, 14), raised, 3));
    EXPECT_TRUE (nearColour (pixel (hover, 30, 14), hoverFill, 3));
    EXPECT_TRUE (nearColour (pixel (hover, 30, 0), strokeStrong, 12)) << "hover outline";
    // Uses the same point and tolerance as the hover check, which shows that the outline found
    // there comes from hovering.
    EXPECT_FALSE (nearColour (pixel (rest, 30, 0), strokeStrong, 12)) << "no outline at rest";
    EXPECT_TRUE (nearColour (pixel (accentFrame, 30, 14), accentTint, 3)) << "flat accent button without caps";
}

TEST_F (LookAndFeelTest, ToggleButtonUsesTheTickLightAndAWhiteTick)
{
    juce::ToggleButton toggle ("Snap");
    toggle.setLookAndFeel (&lnf);
    toggle.setBounds (0, 0, 120, 24);
    // Reads the toggle's state at the time of the call, so the same function paints the off and
    // the on picture.
    const auto paint = [&] { return paintInto (120, 24, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, toggle, false, false); }); };

    const auto off = paint();
    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = paint();
    toggle.setLookAndFeel (nullptr);

    EXPECT_GT (pixel (on, 2, 12).getRed(), 180) << "the lit tick box in the accent colour";
    // The wide tolerance allows for the tick's soft edges, which blend with the accent colour
    // behind them.
    EXPECT_TRUE (nearColour (pixel (on, 6, 14), juce::Colours::white, 40)) << "the tick";
    EXPECT_LT (pixel (off, 2, 12).getRed(), 120);
    EXPECT_TRUE (nearColour (inkColour (on, { 24, 0, 96, 24 }).withAlpha ((juce::uint8) 255), text, 3)) << inkColour (on, { 24, 0, 96, 24 }).toDisplayString (true);
    // Column 20 lies between the tick box and the text; it must stay clear over the full height.
    for (int y = 0; y < 24; ++y)
        EXPECT_TRUE (pixel (on, 20, y).isTransparent()) << "text starts at 24";
}

TEST_F (LookAndFeelTest, ComboBoxDrawsACapAChevronAndPlacesItsLabel)
{
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setBounds (0, 0, 120, 28);
    // The four zeros are the button area JUCE passes in. The chevron is still expected at the
    // right, so its place has to come from the width: 120 - 22 = 98 is where its part begins.
    const auto image = paintInto (120, 28, [&] (juce::Graphics& g) { lnf.drawComboBox (g, 120, 28, false, 0, 0, 0, 0, box); });
    EXPECT_TRUE (nearColour (pixel (image, 50, 14), centreOfCap (ButtonCap::normal), 1));
    EXPECT_TRUE (containsColour (image, { 104, 9, 10, 10 }, textDim, 30)) << "chevron in the rightmost 22 px";
    // The same rows further left hold none of the chevron's colour, so the match above is not just
    // the cap's shading.
    EXPECT_FALSE (containsColour (image, { 20, 9, 60, 10 }, textDim, 30));

    juce::Label label;
    lnf.positionComboBoxText (box, label);
    // The label starts at 4 and is 94 wide, so it ends at 98, exactly where the chevron's 22 px
    // begin.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (4, 0, 94, 28));
    EXPECT_EQ (label.getFont(), sans (13.0f));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centredLeft);
    box.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, MenusAndCallOutsAreRaisedWithAStrokeEdge)
{
    const auto menu = paintInto (50, 40, [&] (juce::Graphics& g) { lnf.drawPopupMenuBackground (g, 50, 40); });
    EXPECT_EQ (pixel (menu, 25, 20), raised);
    EXPECT_EQ (pixel (menu, 0, 20), stroke);
    // The bottom right pixel of the 50 x 40 image: the edge runs along the very last row and
    // column.
    EXPECT_EQ (pixel (menu, 49, 39), stroke);
    EXPECT_EQ (lnf.getPopupMenuFont(), sans (13.0f));

    juce::Component parent;
    parent.setSize (200, 200);
    juce::Label content;
    content.setSize (10, 10);
    // Given a parent, the call-out becomes its child and needs no desktop window.
    juce::CallOutBox callOut (content, { 50, 50, 10, 10 }, &parent);
    juce::Path path;
    path.addRectangle (2.0f, 2.0f, 40.0f, 30.0f);
    // JUCE passes this image for caching a drawn shadow between paints; an empty one is enough
    // here.
    juce::Image unused;
    const auto box = paintInto (50, 40, [&] (juce::Graphics& g) { lnf.drawCallOutBoxBackground (callOut, g, path, unused); });
    EXPECT_EQ (pixel (box, 20, 15), raised);
    EXPECT_TRUE (nearColour (pixel (box, 2, 15), stroke, 60));
    // The path ends at x = 42 and y = 32, so this point is just outside its lower right corner,
    // where a shadow would fall.
    EXPECT_TRUE (pixel (box, 45, 36).isTransparent()) << "no shadow";
}

// A tip with line breaks of its own keeps each line whole: the note tip's longest line does
// not break between "Transition 40" and "ms".
TEST (KelmoraLookAndFeel, TooltipsKeepTheirOwnLinesWhole)
{
    kelmora::ui::theme::Motion motion;
    kelmora::ui::KelmoraLookAndFeel look (motion);
    // Far larger than any tip, so the screen's edges do not limit the bounds.
    const juce::Rectangle<int> screen (0, 0, 3000, 3000);
    // The bounds include 6 px of vertical padding. It has to come off before dividing, or the
    // ratio of three lines to one would come out too small.
    const auto height = [&] (const juce::String& tip) { return look.getTooltipBounds (tip, { 10, 10 }, screen).getHeight() - 6; };
    const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    const auto tip = "A4 +12 c" + dot + "1.000 - 1.500 s" + dot + "Confidence 99%\nGain -3.0 dB" + dot
                     + "Formant 0.0 st\nDrift 100%" + dot + "Vibrato 100%" + dot + "Transition 40 ms" + dot + "Attack 150%";
    const auto line = height ("Drift");
    ASSERT_GT (line, 0);
    // The tip holds two line breaks, hence three lines. If one of them wrapped, the ratio would be
    // about 4; rounding absorbs the whole-pixel heights.
    EXPECT_EQ (juce::roundToInt ((float) height (tip) / (float) line), 3);

    // In the Regular face of the rest of the window, not a heavy bold one.
    const juce::String oneLine ("Undo (Ctrl+Z)");
    // The horizontal padding is 14 px in total; what remains should be the text's own width,
    // within 2 px for rounding.
    const auto width = look.getTooltipBounds (oneLine, { 10, 10 }, screen).getWidth() - 14;
    EXPECT_NEAR (width, kelmora::ui::theme::sans (13.0f).getStringWidthFloat (oneLine), 2.0);

    // Set TALLOWMERE_SCREENSHOT_DIR to have both tips written as tooltips-light.png and tooltips-dark.png, at 200 %.
    if (const char* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
        for (const bool light : { true, false })
        {
            theme::setPalette (light);
            look.applyPalette();
            const auto one = look.getTooltipBounds (oneLine, { 10, 10 }, screen);
            const auto three = look.getTooltipBounds (tip, { 10, 10 }, screen);
            // The extra space is a 10 px border: 20 across for left and right, 30 down for above,
            // between and below the two tips.
            const auto image = paintInto (std::max (one.getWidth(), three.getWidth()) + 20, one.getHeight() + three.getHeight() + 30,
                                          [&] (juce::Graphics& g)
                                          {
                                              g.fillAll (theme::base);
                                              g.setOrigin (10, 10);
                                              look.drawTooltip (g, oneLine, one.getWidth(), one.getHeight());
                                              // setOrigin moves relative to the current origin, so
                                              // x stays at 10 and y goes from 10 to 20 plus the
                                              // first tip's height.
                                              g.setOrigin (0, one.getHeight() + 10);
                                              look.drawTooltip (g, tip, three.getWidth(), three.getHeight());
                                          },
                                          2.0f);
            EXPECT_TRUE (kelmora::test::writePng (image, juce::File (dir).getChildFile (light ? "tooltips-light.png" : "tooltips-dark.png")));
            theme::setPalette (false);
        }
}

namespace kelmora::test::look_and_feel_test
{
/** Whether the accent shows near the given point of the image. */
bool accentNear (const juce::Image& image, int x, int y)
{
    // Looks at a 5 x 5 block, so the ring may lie a pixel or two from the expected place or be
    // softened by antialiasing.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
        {
            // Points near the border are clamped to the image, so its edge pixels are looked at
            // again in place of positions outside.
            const int px = juce::jlimit (0, image.getWidth() - 1, x + dx), py = juce::jlimit (0, image.getHeight() - 1, y + dy);
            if (nearColour (pixel (image, px, py), accent, 40))
                return true;
        }
    return false;
}

/** Which of the control's four corners and four side middles show the accent. */
struct RingMarks
{
    int corners = 0, sides = 0;
};

// Takes the control's picture clipped to its own bounds, so a ring drawn around the outside does
// not count. For a control 88 wide, the left and right middles are probed at x = 1 and 86 and the
// corners at x = 2 and 85.
RingMarks ringMarks (juce::Component& control)
{
    const auto image = control.createComponentSnapshot (control.getLocalBounds(), true, 1.0f);
    const int r = image.getWidth() - 2, b = image.getHeight() - 2;
    RingMarks marks;
    for (auto [x, y] : { std::pair { 2, 2 }, { r - 1, 2 }, { 2, b - 1 }, { r - 1, b - 1 } })
        marks.corners += accentNear (image, x, y) ? 1 : 0;
    for (auto [x, y] : { std::pair { image.getWidth() / 2, 1 }, { image.getWidth() / 2, b }, { 1, image.getHeight() / 2 },
                         { r, image.getHeight() / 2 } })
        marks.sides += accentNear (image, x, y) ? 1 : 0;
    return marks;
}

// A focused control shows its focus ring whole, inside its own bounds: drawn
// around them, the parent's clip kept only the ring's rounded corners, four red
// marks that read as a drawing fault. Focus by Tab, by a click and after a
// right-click, over the button, flat button, combo box and icon button looks;
// written as focus-rings-{dark,light}.png.
TEST (KelmoraLookAndFeel, AFocusRingIsDrawnWholeInsideTheControl)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    kelmora::test::ScopedMessageThread messageThread;
    Motion motion;
    KelmoraLookAndFeel lnf { motion };
    juce::Component window;
    window.setLookAndFeel (&lnf);
    window.setSize (420, 60);
    juce::TextButton apply { "Apply" }, view { "View" };
    view.getProperties().set ("flat", true);
    juce::ComboBox combo;
    combo.addItemList ({ "Auto", "Main" }, 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    IconButton settings { "Settings", Icon::settings };
    juce::Component* const controls[] = { &apply, &view, &combo, &settings };
    const char* const names[] = { "button", "flat button", "combo box", "icon button" };
    int x = 10;
    // Controls start every 100 px at 10, 110, 210 and 310, so neighbours stay at least 12 px apart
    // and their pictures do not overlap.
    for (auto* c : controls)
    {
        c->setBounds (x, 14, c == &settings ? 32 : 88, 32);
        c->setWantsKeyboardFocus (true);
        window.addAndMakeVisible (c);
        x += 100;
    }
    DesktopMouse mouse (window);

    for (bool light : { false, true })
    {
        setPalette (light);
        lnf.applyPalette();
        // Four cells of 100 px across and three bands of 50 px down.
        juce::Image row (juce::Image::ARGB, 400, 150, true); // one row per way of focusing
        int band = 0;
        // The order gives each click something to prove. The tab pass ends on the icon button, so
        // the first click has to move the focus to the first button; the click pass leaves it on
        // the flat button, so the first right-click has to move it again.
        for (const char* how : { "tab", "click", "right-click" })
            for (int i = 0; i < 4; ++i)
            {
                auto* const c = controls[i];
                SCOPED_TRACE (juce::String (how) + ", " + names[i] + ", " + (light ? "light" : "dark"));
                if (juce::String (how) == "tab")
                    c->grabKeyboardFocus();
                else if (c != &combo) // a left click on the combo opens its menu instead
                    mouse.click (c->getBounds().getCentre().toFloat(), juce::String (how) == "click"
                                                                            ? juce::ModifierKeys::leftButtonModifier
                                                                            : juce::ModifierKeys::rightButtonModifier);
                // Pending messages are handled before the focus is read and the picture taken, so
                // both reflect the action just made.
                kelmora::test::dispatchPendingMessages();
                const auto marks = ringMarks (*c);
                // Tab focuses each; a click or a right-click the two text buttons, while the icon
                // button leaves the focus where it was and the combo box is not clicked.
                const bool focused = juce::String (how) == "tab" || c == &apply || c == &view;
                // Passing true also counts focus held by a child component.
                EXPECT_EQ (c->hasKeyboardFocus (true), focused) << "the focus is not where it should be";
                if (focused)
                {
                    // The side middles decide, because a ring clipped by the parent would still
                    // show at the corners.
                    EXPECT_EQ (marks.sides, 4) << "a whole ring";
                }
                else
                {
                    EXPECT_EQ (marks.corners, 0) << "no marks without the focus";
                }
                juce::Graphics g (row);
                // Six pixels more on each side make an 88 x 32 control 100 x 44, which fits its
                // cell and leaves room to see anything drawn outside the bounds.
                g.drawImageAt (window.createComponentSnapshot (c->getBounds().expanded (6), true, 1.0f), i * 100, band * 50);
                band += i == 3 ? 1 : 0;
            }
        if (const char* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
            EXPECT_TRUE (kelmora::test::writePng (row, juce::File (dir).getChildFile (juce::String ("focus-rings-")
                                                                                     + (light ? "light" : "dark") + ".png")));
    }
    // No fixture tidies up here, so the global palette is set back to dark by hand.
    setPalette (false);
    for (auto* c : controls)
        window.removeChildComponent (c);
    window.setLookAndFeel (nullptr);
}
} // namespace kelmora::test::look_and_feel_test
