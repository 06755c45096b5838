/*
 * Checks what the radial menu draws by painting it into an image and reading single pixels. Points
 * are given as a radius and an angle around the menu's centre, and each radius is picked to hit
 * one layer: 50 to 130 for the ring, 205 for a chip, 214 for the shadow just past the arc. Tests
 * let animations finish with tick before they compare colours, unless the animation itself is the
 * subject. Others follow the cached shadow image and the remembered tip bounds, and one composes a
 * whole scene that can be saved as PNG files.
 */
#include "ui/radial/RadialMenuFixture.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"

#include "support/PaintProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelmora::test::radialmenu;
using namespace kelmora::ui;
using kelmora::test::nearColour;
using kelmora::test::pixel;

namespace
{
/** Sets the surface opacity for one test and puts the default back. */
struct ScopedSurfaceOpacity
{
    explicit ScopedSurfaceOpacity (double opacity) { RadialNoteMenu::setSurfaceOpacity (opacity); }
    // Puts back 0.9 rather than the value found, so two of these can't be nested. The setting is
    // static, and without the reset it would leak into later tests.
    ~ScopedSurfaceOpacity() { RadialNoteMenu::setSurfaceOpacity (0.9); }
};

/** The point at radius r (units of the scale) and screen angle a (radians, 0 right, clockwise). */
juce::Point<int> pixelAt (const RadialNoteMenu& menu, float radius, float angle)
{
    // Screen y grows downwards, so positive angles turn clockwise. floor picks the pixel that
    // holds the point; a plain cast would round negative coordinates towards zero.
    const auto p = menu.getCentre() + juce::Point<float> (std::cos (angle), std::sin (angle)) * (radius * menu.getScale());
    return { (int) std::floor (p.x), (int) std::floor (p.y) };
}

float toolAxis (int tool)
{
    // Each tool takes 45 degrees: tool 0 gives -90 (up), tool 2 gives 0 (right) and tool 5 gives
    // 135, down and to the left.
    return (float) tool * juce::MathConstants<float>::pi / 4.0f - juce::MathConstants<float>::halfPi;
}

float chipMiddle (const RadialNoteMenu& menu, int chip)
{
    // Needs an open arc, as the optional is dereferenced without a check. Half a step is added to
    // reach the middle: chip 0 lies 0.5 steps after arcStart, chip 3 lies 3.5.
    const auto& arc = *menu.getArc();
    return arc.arcStart + ((float) chip + 0.5f) * arc.arcStep;
}

juce::Image paintMenu (RadialNoteMenu& menu, float pixelScale = 1.0f)
{
    // Calls paint directly and draws nothing behind it, so the alpha a test reads comes from the
    // menu's own layers.
    return kelmora::test::paintInto (menu.getWidth(), menu.getHeight(), [&menu] (juce::Graphics& g) { menu.paint (g); }, pixelScale);
}

juce::Colour at (const juce::Image& image, juce::Point<int> p)
{
    return pixel (image, p.x, p.y);
}
} // namespace

//==============================================================================
TEST_F (RadialMenuTest, PaintShowsTheOpenSectorTheHoveredOneAndTheChipsStates)
{
    ScopedSurfaceOpacity opaque (1.0);
    auto model = makeModel ({ 4, 3, 2, 5, 4, 1, 0, 3 }, counters);
    model.tools[0].selected = 2;
    model.tools[0].actions[3].enabled = false;
    auto& menu = openWith (std::move (model), { 400.0f, 300.0f });
    tick (menu, 200.0); // the opening zoom is over
    menu.openTool_ (0, false);
    menu.hover ({ radial::Hit::action, 1 });
    // No time passes between these hovers, so tool 3 is lit while tool 0's arc stays open, and one
    // image holds both states.
    menu.hover ({ radial::Hit::tool, 3 }); // hovered, not yet opened
    menu.hover ({ radial::Hit::action, 1 });
    menu.hover ({ radial::Hit::tool, 3 });
    ASSERT_EQ (menu.getHoveredTool(), 3);
    ASSERT_EQ (menu.getOpenTool(), 0);

    auto image = paintMenu (menu);
    // The open sector: a gradient from the active colour at the ring to hover at the centre.
    EXPECT_TRUE (nearColour (at (image, pixelAt (menu, 130.0f, toolAxis (0))), theme::radialActive, 10))
        << at (image, pixelAt (menu, 130.0f, toolAxis (0))).toDisplayString (true);
    EXPECT_TRUE (nearColour (at (image, pixelAt (menu, 50.0f, toolAxis (0))), theme::radialHover, 10));
    EXPECT_EQ (at (image, pixelAt (menu, 60.0f, toolAxis (3))), theme::radialHover);
    // An unlit sector shows the body's gradient.
    const auto unlit = pixelAt (menu, 60.0f, toolAxis (5));
    // Uses the body's radius of 135 in plain pixels, so it holds at scale 1 only. The 0.5 takes
    // the pixel's centre: with the menu's centre at y 300 the pixel lies at y 342, and (342.5 -
    // 165) / 270 is about 0.66 of the way from radialRaised to radialBody.
    const float proportion = ((float) unlit.y + 0.5f - (menu.getCentre().y - 135.0f)) / 270.0f;
    EXPECT_TRUE (nearColour (at (image, unlit), theme::radialRaised.interpolatedWith (theme::radialBody, proportion), 3))
        << at (image, unlit).toDisplayString (true);

    // Chips at 205 (above icon and label): plain, chosen, disabled.
    EXPECT_EQ (at (image, pixelAt (menu, 205.0f, chipMiddle (menu, 0))), theme::radialRaised);
    EXPECT_TRUE (nearColour (at (image, pixelAt (menu, 205.0f, chipMiddle (menu, 2))),
                             theme::radialRaised.overlaidWith (theme::radialHover.withAlpha (0.55f)), 2));
    EXPECT_EQ (at (image, pixelAt (menu, 205.0f, chipMiddle (menu, 3))), theme::radialRaised);

    // Hovering chip 1 makes it hot; hovering the disabled chip does not.
    menu.hover ({ radial::Hit::action, 1 });
    image = paintMenu (menu);
    EXPECT_EQ (at (image, pixelAt (menu, 205.0f, chipMiddle (menu, 1))), theme::radialHover);
    menu.hover ({ radial::Hit::action, 3 });
    image = paintMenu (menu);
    EXPECT_EQ (at (image, pixelAt (menu, 205.0f, chipMiddle (menu, 3))), theme::radialRaised);
}

TEST_F (RadialMenuTest, ScrimIsLighterWhileAPreviewShows)
{
    auto model = makeModel ({ 4, 3, 2, 5, 4, 1, 0, 3 }, counters);
    model.tools[0].actions[0].preview = [] {};
    auto& menu = openWith (std::move (model), { 400.0f, 300.0f });
    tick (menu, 200.0);
    // Pixel 5, 5 is far from the ring, so it shows the scrim alone: alpha 0x66 is 102 of 255, or
    // 40 %, against 0x26, about 15 %, during a preview.
    EXPECT_TRUE (nearColour (pixel (paintMenu (menu), 5, 5), theme::gridBackground.withAlpha ((juce::uint8) 0x66), 3));

    menu.openTool_ (0, false);
    menu.hover ({ radial::Hit::action, 0 });
    tick (menu, 150.0);
    ASSERT_EQ (menu.getPreviewTool(), 0);
    EXPECT_TRUE (nearColour (pixel (paintMenu (menu), 5, 5), theme::gridBackground.withAlpha ((juce::uint8) 0x26), 3));
}

TEST_F (RadialMenuTest, OpeningZoomsAndTheArcGrowsUnlessMotionIsReduced)
{
    ScopedSurfaceOpacity opaque (1.0);
    auto& menu = openAt ({ 400.0f, 300.0f });
    // Radius 130 sits just inside the finished body's 135. At 92 % the edge is at 124.2 and at 96
    // % it is at 129.6, so in both cases this pixel falls outside the body and isn't opaque.
    const auto nearRing = pixelAt (menu, 130.0f, toolAxis (5));
    EXPECT_LT (at (paintMenu (menu), nearRing).getAlpha(), 255); // at 92 %: outside the body
    tick (menu, 150.0);
    EXPECT_EQ (at (paintMenu (menu), nearRing).getAlpha(), 255);

    menu.openTool_ (0, true);
    const auto chip = pixelAt (menu, 205.0f, chipMiddle (menu, 0));
    EXPECT_NE (at (paintMenu (menu), chip), theme::radialRaised); // not grown yet
    tick (menu, 130.0);
    EXPECT_EQ (at (paintMenu (menu), chip), theme::radialRaised);

    menu.close (true); // shrinks to 96 % over 100 ms
    tick (menu, 100.0);
    EXPECT_LT (at (paintMenu (menu), nearRing).getAlpha(), 255);

    theme::Motion motion;
    motion.reduceMotion = true;
    KelmoraLookAndFeel lookAndFeel (motion);
    window.setLookAndFeel (&lookAndFeel);
    // Under this look and feel the menu must have its full size and a grown arc with no tick at
    // all. It opens at the same place, so the two pixels found above can be reused.
    auto& still = openAt ({ 400.0f, 300.0f });
    still.openTool_ (0, true);
    const auto image = paintMenu (still);
    EXPECT_EQ (at (image, nearRing).getAlpha(), 255);
    EXPECT_EQ (at (image, chip), theme::radialRaised);
    // lookAndFeel is a local, so the menu goes first and the window then lets go of it before the
    // end of the test destroys it.
    slot.reset();
    window.setLookAndFeel (nullptr);
}

TEST_F (RadialMenuTest, BodyShadowIsRenderedOncePerScaleOpacityAndPixelScale)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    tick (menu, 200.0);
    EXPECT_TRUE (menu.getShadowImage().isNull());
    paintMenu (menu);
    // An equal pointer later means that the image was reused, not merely drawn alike. The pointer
    // is compared and not followed.
    const auto* first = menu.getShadowImage().getPixelData();
    EXPECT_EQ (menu.getShadowImage().getWidth(), 330);
    menu.openTool_ (0, false);
    menu.hover ({ radial::Hit::action, 1 });
    paintMenu (menu);
    EXPECT_EQ (menu.getShadowImage().getPixelData(), first);

    {
        ScopedSurfaceOpacity half (0.5);
        paintMenu (menu);
        EXPECT_NE (menu.getShadowImage().getPixelData(), first);
    }
    // The opacity is back at 0.9 here. At scale 1 the image is 330 wide per unit of pixel scale,
    // hence 330 x 2 = 660.
    paintMenu (menu, 2.0f);
    EXPECT_EQ (menu.getShadowImage().getWidth(), 660);

    // Shrinking the window rescales the open menu to 0.45, so the width becomes 330 x 0.45 x 2 =
    // 297.
    window.setSize (300, 100);
    roll.setSize (300, 100);
    EXPECT_FLOAT_EQ (menu.getScale(), 0.45f);
    paintMenu (menu, 2.0f);
    EXPECT_EQ (menu.getShadowImage().getWidth(), 297); // 148.5 per unit of pixel scale
}

TEST_F (RadialMenuTest, HalfSurfaceOpacityShowsTheNotesThroughTheBodyButNotThroughHotParts)
{
    ScopedSurfaceOpacity half (0.5);
    auto& menu = openAt ({ 400.0f, 300.0f });
    tick (menu, 200.0);
    menu.hover ({ radial::Hit::tool, 3 });
    const auto image = paintMenu (menu);
    const auto body = at (image, pixelAt (menu, 60.0f, toolAxis (5)));
    // A half-opaque body over the 40 % scrim gives 1 - 0.5 x 0.6 = 0.7, about 178 of 255, and the
    // shadow may add to that; hence a range instead of one value.
    EXPECT_GT (body.getAlpha(), 150);
    EXPECT_LT (body.getAlpha(), 240);
    EXPECT_EQ (at (image, pixelAt (menu, 60.0f, toolAxis (3))), theme::radialHover);
}

TEST_F (RadialMenuTest, TipBoxIsDrawnWhereItsBoundsSayAndRemembered)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    tick (menu, 200.0);
    // The remembered bounds come from painting, so each check of them needs a paint first.
    paintMenu (menu);
    EXPECT_TRUE (menu.getLastTipBounds().isEmpty());

    menu.hover ({ radial::Hit::tool, 2 });
    tick (menu, 400.0);
    ASSERT_TRUE (menu.isTipVisible());
    const auto image = paintMenu (menu);
    const auto box = menu.getTipBounds();
    EXPECT_EQ (menu.getLastTipBounds(), box);
    EXPECT_GE (box.getX(), menu.getCentre().x + 214.0f); // beside tool 2, clear of the arcs
    // Three pixels below the box's top edge, halfway along, to hit the background rather than
    // text.
    const auto inside = box.getCentre().translated (0.0f, -box.getHeight() * 0.5f + 3.0f).toInt();
    EXPECT_GT (at (image, inside).getAlpha(), 0xf0);
    EXPECT_TRUE (nearColour (at (image, inside).withAlpha (1.0f), theme::radialRaised, 6)) << at (image, inside).toDisplayString (true);

    menu.hover ({ radial::Hit::outside, -1 });
    paintMenu (menu);
    EXPECT_TRUE (menu.getLastTipBounds().isEmpty());
}

//==============================================================================
namespace
{
/** The radial menu as the roll would build it for one sung note. */
RadialModel noteModel()
{
    RadialModel model;
    model.title = "C4";
    model.subtitle = "1 note";
    // The bytes go through fromUTF8 because juce::String's constructor from a plain char pointer
    // expects ASCII.
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    struct ToolText
    {
        const char* name;
        const char* key;
        RadialIcon icon;
        const char* value;
        const char* hint;
    };
    // Row order is sector order, clockwise from the top, since the loop below copies row t into
    // tool t.
    const ToolText tools[] = {
        { "Pitch", "2", RadialIcon::pitch, "C4 +12 ct", "Moves the notes' pitch. The wheel moves by semitones." },
        { "Drift", "3", RadialIcon::drift, "", "Straightens slow pitch drift inside the notes." },
        { "Vibrato", "4", RadialIcon::vibrato, "100 %", "Scales the vibrato depth." },
        { "Formant", "5", RadialIcon::formant, "", "Shifts the formants to change the voice's character." },
        { "Gain", "9", RadialIcon::gain, "0.0 dB", "Changes the notes' level. The wheel steps by 0.5 dB." },
        { "Reset", "R", RadialIcon::reset, "", "Removes every edit from the notes." },
        { "Split/Join", "7", RadialIcon::join, "", "Splits at the click or joins with a neighbour." },
        { "Timing", "6", RadialIcon::timing, "", "Moves the notes in time." },
    };
    for (int t = 0; t < 8; ++t)
    {
        auto& tool = model.tools[(size_t) t];
        tool.name = tools[t].name;
        tool.key = tools[t].key;
        tool.icon = tools[t].icon;
        tool.value = tools[t].value;
        tool.hint = tools[t].hint;
    }
    auto& pitch = model.tools[0];
    pitch.modified = true;
    // The lambdas are empty because the picture needs the callbacks to exist, not to act. A chip's
    // preview is among them, and the screenshot test expects the tip to go on with the sentence
    // about Alt.
    pitch.actions.push_back ({ "+1 st", "Raises the notes by a semitone.", RadialIcon::up, true, [] {}, "C#4 +12 ct", true, [] {} });
    pitch.actions.push_back ({ minus + "1 st", "Lowers the notes by a semitone.", RadialIcon::down, true, [] {}, "B3 +12 ct", true, [] {} });
    pitch.actions.push_back ({ "Flatten", "Removes the notes' pitch movement.", RadialIcon::flatten, true, [] {}, "", false, [] {} });
    pitch.actions.push_back ({ "Snap to scale", "Moves the notes to the nearest note of the key.", RadialIcon::snapToScale, false, [] {} });
    pitch.actions.push_back ({ "Exact value" + juce::String::fromUTF8 ("\xe2\x80\xa6"), "Types an exact pitch.", RadialIcon::exactValue, true, [] {} });
    pitch.selected = 2;
    model.tools[1].actions.push_back ({ "Less", "Less drift.", RadialIcon::down, true, [] {} });
    model.tools[2].actions.push_back ({ "Deeper", "More vibrato.", RadialIcon::up, true, [] {} });
    model.tools[3].actions.push_back ({ "Up", "Formants up.", RadialIcon::up, true, [] {} });
    model.tools[4].actions.push_back ({ "+1 dB", "Louder.", RadialIcon::up, true, [] {} });
    model.tools[4].actions.push_back ({ minus + "1 dB", "Softer.", RadialIcon::down, true, [] {} });
    model.tools[4].selected = 1;
    model.tools[4].modified = true;
    // Has a click and no chips, so hovering it leaves the ring without an arc; the screenshot test
    // relies on that.
    model.tools[5].click = [] {};
    model.tools[6].actions.push_back ({ "Split here", "Splits the note.", RadialIcon::split, true, [] {} });
    model.lastTool = 4;
    return model;
}

/** A stand-in for the roll: lanes, bar lines and one sung note under the click. */
void paintRollStandIn (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<float> note)
{
    g.setColour (theme::gridBackground);
    g.fillRect (area);
    for (int row = 0; (float) row * 14.0f < area.getHeight(); ++row)
    {
        g.setColour (row % 12 == 1 || row % 12 == 3 || row % 12 == 6 || row % 12 == 8 || row % 12 == 10 ? theme::laneAccidental
                                                                                                          : theme::laneNatural);
        g.fillRect (area.getX(), (float) row * 14.0f, area.getWidth(), 14.0f);
        g.setColour (row % 12 == 0 ? theme::octaveLine : theme::laneLine);
        g.fillRect (area.getX(), (float) row * 14.0f, area.getWidth(), 1.0f);
    }
    g.setColour (theme::barLine);
    for (float x = 60.0f; x < area.getRight(); x += 160.0f)
        g.fillRect (x, area.getY(), 1.0f, area.getHeight());
    // Shifts of 28 and -42 are two rows down and three up, so the neighbours sit in their lanes
    // just as the main note does.
    for (auto other : { note.translated (-260.0f, 28.0f), note.translated (240.0f, -42.0f) })
    {
        g.setColour (theme::noteOffTop);
        g.fillRoundedRectangle (other, 5.0f);
    }
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd9a05b), note.getTopLeft(), juce::Colour (0xffb3773a), note.getBottomLeft(), false));
    g.fillRoundedRectangle (note, 5.0f);
    g.setColour (theme::pitchCurve);
    juce::Path curve;
    curve.startNewSubPath (note.getX() + 4.0f, note.getCentreY() + 3.0f);
    for (float x = 4.0f; x < note.getWidth() - 4.0f; x += 3.0f)
        curve.lineTo (note.getX() + x, note.getCentreY() + 2.5f * std::sin (x * 0.12f));
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}
} // namespace

TEST_F (RadialMenuTest, ScreenshotOfTheMenuOverANoteForALookByEye)
{
    window.setSize (960, 600);
    roll.setSize (960, 600);
    const juce::Rectangle<float> note (250.0f, 286.0f, 420.0f, 14.0f);
    auto& menu = openWith (noteModel(), note.getCentre());
    tick (menu, 200.0);
    menu.openTool_ (0, false);
    menu.hover ({ radial::Hit::action, 1 });
    // 400 ms covers the tip's delay and the preview's 150 ms, so the picture has both.
    tick (menu, 400.0);
    ASSERT_TRUE (menu.isTipVisible());
    ASSERT_TRUE (menu.getTipText().startsWith ("Lowers the notes by a semitone. Hold Alt"));

    const auto shoot = [&] (float pixelScale)
    {
        return kelmora::test::paintInto (960, 600, [&] (juce::Graphics& g)
        {
            paintRollStandIn (g, menu.getHostBounds(), note);
            menu.paint (g);
        }, pixelScale);
    };
    const auto arcShot = shoot (1.0f);
    const auto arcShot2x = shoot (2.0f);
    EXPECT_EQ (at (arcShot, pixelAt (menu, 205.0f, chipMiddle (menu, 1))), theme::radialHover) << "the hot chip";

    menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, {}, 27)); // back to the ring
    menu.hover ({ radial::Hit::tool, 5 }); // a tool without chips: the ring stays alone
    tick (menu, 400.0);
    const auto ringShot = shoot (1.0f);

    // Files are written only if the variable is set; otherwise the test ends after its checks on
    // state and colour.
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        const juce::File dir (folder);
        EXPECT_TRUE (kelmora::test::writePng (arcShot, dir.getChildFile ("radial-menu-arc.png")));
        EXPECT_TRUE (kelmora::test::writePng (arcShot2x, dir.getChildFile ("radial-menu-arc-2x.png")));
        EXPECT_TRUE (kelmora::test::writePng (ringShot, dir.getChildFile ("radial-menu-ring.png")));
    }
}

TEST_F (RadialMenuTest, BandShadowLiesJustOutsideTheArcAtEveryPixelScale)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    tick (menu, 200.0);
    const auto scrimOnly = pixel (paintMenu (menu), 5, 5);
    menu.openTool_ (0, false);
    const float angle = chipMiddle (menu, 1);
    // Radius 214 lies just past the band's outer edge, and 260 beyond the reach of its shadow.
    const auto outside = pixelAt (menu, 214.0f, angle);
    const auto far = pixelAt (menu, 260.0f, angle);

    const auto one = paintMenu (menu);
    const auto two = paintMenu (menu, 2.0f);
    EXPECT_GT (at (one, outside).getAlpha(), scrimOnly.getAlpha() + 6); // the shadow darkens the scrim
    EXPECT_TRUE (nearColour (at (one, far), scrimOnly, 3));               // and fades before 260
    // Pixel p at scale 1 covers 2p and 2p + 1 at scale 2, so the probe takes the second of the
    // pair. The wide tolerance of 12 allows for the shadow's slope within one pixel.
    EXPECT_TRUE (nearColour (pixel (two, outside.x * 2 + 1, outside.y * 2 + 1), at (one, outside), 12))
        << pixel (two, outside.x * 2 + 1, outside.y * 2 + 1).toDisplayString (true) << " " << at (one, outside).toDisplayString (true);
}
