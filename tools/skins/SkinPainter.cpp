// Paints every PNG skin of the interface at its pixel size from vector drawing
// and writes them into a folder (resources/images by default). The images are
// committed; run this again after changing a drawing here (see README.md).

#include "tools/skins/DialCamera.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>
#include <iostream>

namespace
{
using namespace kelmora::ui::theme;
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Rectangle;

constexpr float kPi = juce::MathConstants<float>::pi;
const Colour kTeal { 0xff1a9483 };
const Colour kLampTeal { 0xff2fd3b6 };
const Colour kLedTeal { 0xff4de0c8 };

// The image starts cleared: transparent in ARGB, black in RGB. RGB therefore suits only art that
// covers its whole frame.
Image blank (int w, int h, bool rgb = false)
{
    return Image (rgb ? Image::RGB : Image::ARGB, w, h, true);
}

// A soft shadow under a rounded rectangle (logical units, already scaled g).
void softShadow (Graphics& g, Rectangle<float> r, float corner, Colour colour, int radius, juce::Point<int> offset)
{
    // Draws only the shadow, so the caller paints the body afterwards. The radius and offset
    // follow the transform of g: a radius of 14 at scale 3 spreads over 42 pixels.
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    juce::DropShadow (colour, radius, offset).drawForPath (g, p);
}

void verticalFill (Graphics& g, Rectangle<float> r, float corner, Colour top, Colour bottom)
{
    g.setGradientFill (juce::ColourGradient::vertical (top, r.getY(), bottom, r.getBottom()));
    g.fillRoundedRectangle (r, corner);
}

void topHighlight (Graphics& g, Rectangle<float> r, float inset, Colour colour)
{
    // At twice the inset or less, no width would be left, or a negative one.
    if (r.getWidth() <= 2.0f * inset)
        return;
    g.setColour (colour);
    g.fillRect (r.getX() + inset, r.getY() + 1.0f, r.getWidth() - 2.0f * inset, 1.0f);
}

// Paints frames side by side: frame i drawn by paint(g, i) in logical units.
Image strip (int frameW, int frameH, int frames, float scale, const std::function<void (Graphics&, int)>& paint, bool rgb = false)
{
    // Frame sizes are pixels, while paint works in pixels divided by scale: a 243 pixel frame at
    // scale 3 offers 81 logical units.
    auto image = blank (frameW * frames, frameH, rgb);
    for (int i = 0; i < frames; ++i)
    {
        // A new context for each frame, so clips, transforms and colours don't carry over to the
        // next one.
        Graphics g (image);
        // Set before the transform, while coordinates are still pixels. It keeps shadows and glows
        // from spilling into the neighbouring frame.
        g.reduceClipRegion (i * frameW, 0, frameW, frameH);
        // Scales first and then shifts by whole pixels, so the shift isn't scaled: frame 2 of an
        // 81 pixel strip starts at x = 162.
        g.addTransform (juce::AffineTransform::scale (scale).translated ((float) (i * frameW), 0.0f));
        paint (g, i);
    }
    return image;
}

//==============================================================================
Image card()
{
    return strip (243, 243, 1, 3.0f, [] (Graphics& g, int)
    {
        // The frame is 81 units across, so the body has a margin of 24 on each side. The shadow,
        // with radius 14 and offset 4, needs at most 18 of it.
        const Rectangle<float> body (24.0f, 24.0f, 33.0f, 33.0f);
        softShadow (g, body, 12.0f, juce::Colours::black.withAlpha (isLight() ? 0.10f : 0.45f), 14, { 0, 4 });
        const auto fill = isLight() ? raised : Colour (0xff141518);
        verticalFill (g, body, 12.0f, fill.brighter (0.02f), fill);
        g.setColour (isLight() ? panelEdge : Colour (0xff202227));
        g.drawRoundedRectangle (body.reduced (0.5f), 12.0f, 1.0f);
        if (! isLight())
            topHighlight (g, body, 12.0f, juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
    });
}

Image buttonCaps()
{
    // Frames in order: the resting cap, the same cap in hoverFill, the pressed cap, and an empty
    // well. A frame is 27 units across, with a margin of 5 around the body.
    return strip (81, 81, 4, 3.0f, [] (Graphics& g, int frame)
    {
        const Rectangle<float> body (5.0f, 5.0f, 17.0f, 17.0f);
        const bool pressed = frame == 2, well = frame == 3;
        if (well)
        {
            // The gradient is darker at the top, the reverse of a raised cap, and the dark line
            // goes inside the top edge instead of a shadow outside. Together they make the well
            // look sunken.
            verticalFill (g, body, 6.0f, base.darker (0.08f), base);
            g.setColour (juce::Colours::black.withAlpha (isLight() ? 0.06f : 0.35f));
            g.fillRect (body.getX() + 5.0f, body.getY() + 0.5f, body.getWidth() - 10.0f, 1.0f);
            g.setColour (panelEdge);
            g.drawRoundedRectangle (body.reduced (0.5f), 6.0f, 1.0f);
            return;
        }

        // A pressed cap has no shadow, so it seems to lie flat on the surface.
        if (! pressed)
            softShadow (g, body, 6.0f, juce::Colours::black.withAlpha (isLight() ? 0.10f : 0.40f), 3, { 0, 1 });
        // The pressed fill lies 60 % of the way from hoverFill to base.
        const auto fill = frame == 0 ? raised : pressed ? hoverFill.interpolatedWith (base, 0.6f) : hoverFill;
        verticalFill (g, body, 6.0f, fill.brighter (0.025f), fill.darker (0.04f));
        g.setColour (frame == 0 ? stroke : strokeStrong);
        g.drawRoundedRectangle (body.reduced (0.5f), 6.0f, 1.0f);
        topHighlight (g, body, 6.0f, juce::Colours::white.withAlpha ((juce::uint8) (pressed ? 0x04 : isLight() ? 0xc0 : 0x09)));
    });
}

Image noteCaps()
{
    return strip (87, 87, 9, 3.0f, [] (Graphics& g, int frame)
    {
        // Nine frames hold three kinds of three states each: frame 5 is kind 1, state 2. Kinds 0
        // and 1 are the coloured ones, kind 2 uses the theme's off colours.
        const int kind = frame / 3, state = frame % 3;
        const bool on = kind < 2, down = state == 2, lit = state == 1;
        const Rectangle<float> cap (6.0f, 6.0f, 17.0f, 17.0f);

        // A plain shifted copy serves as the shadow. When down, its offset shrinks from 1.5 to 0.5
        // and its alpha from 76 to 38, so the cap seems to sink.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (down ? 0x26 : 0x4c)));
        g.fillRoundedRectangle (cap.translated (0.0f, down ? 0.5f : 1.5f), 6.0f);

        Colour top = kind == 0 ? Colour (0xff1a9483) : kind == 1 ? Colour (0xff168474) : noteOffTop;
        Colour bottom = kind == 0 ? Colour (0xff12705f) : kind == 1 ? Colour (0xff0f6154) : noteOffBottom;
        if (lit)
        {
            top = top.withMultipliedBrightness (1.12f);
            bottom = bottom.withMultipliedBrightness (1.12f);
        }
        if (down)
        {
            top = top.darker (0.06f);
            bottom = bottom.darker (0.06f);
        }
        verticalFill (g, cap, 6.0f, top, bottom);
        topHighlight (g, cap, 6.0f, juce::Colours::white.withAlpha ((juce::uint8) (on ? 0x29 : 0x0f)));
        // A light, off cap needs a weaker outline, as the usual alpha would look harsh on a pale
        // fill.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (isLight() && ! on ? 0x22 : 0x59)));
        g.drawRoundedRectangle (cap.reduced (0.5f), 6.0f, 1.0f);
    });
}

// Paints a halo that fades to nothing at radius glow, then a solid core over it. The frame needs
// at least glow units around the centre, or the halo is cut. A glowAlpha of 0 leaves just the
// core.
void glowDot (Graphics& g, juce::Point<float> centre, float core, float glow, Colour colour, float glowAlpha)
{
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (glowAlpha), centre, colour.withAlpha (0.0f),
                                             centre.translated (glow, 0.0f), true));
    g.fillEllipse (Rectangle<float> (2.0f * glow, 2.0f * glow).withCentre (centre));
    // The bright point lies up and to the left of the centre, which makes the flat disc look like
    // a lit bead.
    g.setGradientFill (juce::ColourGradient (colour.brighter (0.6f), centre.translated (-0.3f * core, -0.4f * core),
                                             colour, centre.translated (core, core), true));
    g.fillEllipse (Rectangle<float> (2.0f * core, 2.0f * core).withCentre (centre));
}

Image noteLed()
{
    // The frame is 14 units across, so a halo of radius 7 around its centre just touches the
    // edges.
    return strip (42, 42, 1, 3.0f, [] (Graphics& g, int) { glowDot (g, { 7.0f, 7.0f }, 2.6f, 7.0f, kLedTeal, 0.45f); });
}

Image lightSwitch()
{
    return strip (112, 64, 2, 4.0f, [] (Graphics& g, int frame)
    {
        const bool on = frame == 1;
        const Rectangle<float> track (2.0f, 1.5f, 24.0f, 13.0f);
        const auto fill = on ? accent : stroke;
        verticalFill (g, track, 6.5f, fill.darker (0.08f), fill.brighter (0.04f));
        g.setColour (juce::Colours::black.withAlpha (isLight() ? 0.10f : 0.30f));
        g.drawRoundedRectangle (track.reduced (0.5f), 6.0f, 1.0f);
        // The thumb stays 6.5, half the track's height, from the track's end, so it sits in the
        // middle of the rounded cap: x is 8.5 when off and 19.5 when on.
        const juce::Point<float> thumb (on ? track.getRight() - 6.5f : track.getX() + 6.5f, track.getCentreY());
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        // Half a unit wider and 0.6 lower than the thumb, so a thin dark crescent shows beneath
        // it.
        g.fillEllipse (Rectangle<float> (9.5f, 9.5f).withCentre (thumb.translated (0.0f, 0.6f)));
        g.setColour (on ? juce::Colours::white : (isLight() ? juce::Colours::white : textDim));
        g.fillEllipse (Rectangle<float> (9.0f, 9.0f).withCentre (thumb));
    });
}

Image lightTick()
{
    return strip (64, 64, 2, 4.0f, [] (Graphics& g, int frame)
    {
        const Rectangle<float> box (0.0f, 0.0f, 16.0f, 16.0f);
        // The filled frame is a plain accent box; no tick mark is painted into it.
        if (frame == 1)
        {
            verticalFill (g, box, 4.0f, accent.brighter (0.08f), accent.darker (0.08f));
            return;
        }
        verticalFill (g, box, 4.0f, base.darker (0.05f), base);
        g.setColour (strokeStrong);
        // The box fills the 16 unit frame with no margin, so the outline is pulled in by half its
        // width or its outer half would be clipped.
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
    });
}

Image lightLed()
{
    return strip (56, 56, 2, 4.0f, [] (Graphics& g, int frame)
    {
        const juce::Point<float> centre (7.0f, 7.0f);
        if (frame == 1)
        {
            glowDot (g, centre, 3.0f, 7.0f, accent, 0.5f);
            return;
        }
        g.setColour (isLight() ? Colour (0xffd8c6c6) : Colour (0xff3a1c1e));
        // The unlit disc is 6 across, the same as the lit core of radius 3, so the lamp keeps its
        // size when it switches.
        g.fillEllipse (Rectangle<float> (6.0f, 6.0f).withCentre (centre));
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.drawEllipse (Rectangle<float> (6.0f, 6.0f).withCentre (centre), 0.6f);
    });
}

Image lightPower()
{
    return strip (72, 72, 2, 4.0f, [] (Graphics& g, int frame)
    {
        const Rectangle<float> box (3.0f, 3.0f, 12.0f, 12.0f);
        if (frame == 1)
        {
            // The halo's radius of 9 is half of the 18 unit frame, so it fades out right at the
            // edges. It goes under the icon, which must be drawn last.
            const auto c = box.getCentre();
            g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.35f), c, accent.withAlpha (0.0f), c.translated (9.0f, 0.0f), true));
            g.fillEllipse (Rectangle<float> (18.0f, 18.0f).withCentre (c));
            drawIcon (g, Icon::power, box, accent.brighter (0.1f), {});
            return;
        }
        drawIcon (g, Icon::power, box, textDim, {});
    });
}

Image logoMark()
{
    // At scale 1 the coordinates here are image pixels.
    return strip (180, 98, 1, 1.0f, [] (Graphics& g, int)
    {
        drawIcon (g, Icon::logo, { 2.0f, 8.0f, 82.0f, 82.0f }, text, accent);
        g.setColour (text);
        g.setFont (sans (25.0f, true));
        // The final false turns ellipses off. The text box ends at 92 + 88 = 180, the full width
        // of the image.
        g.drawText ("TALLOW", Rectangle<float> (92.0f, 16.0f, 88.0f, 34.0f), juce::Justification::centredLeft, false);
        g.setColour (textDim);
        g.setFont (sans (25.0f, false));
        g.drawText ("MERE", Rectangle<float> (92.0f, 48.0f, 88.0f, 34.0f), juce::Justification::centredLeft, false);
    });
}

//==============================================================================
// Scale Finder art.
Image finderMeter()
{
    // The two frames are layers and not states: frame 0 is the face behind, frame 1 the bezel and
    // glass to be laid over it.
    return strip (780, 540, 2, 3.0f, [] (Graphics& g, int frame)
    {
        // Logical 260 x 180: the gauge (240 wide) plus a margin of 10 on every side.
        const Rectangle<float> face (10.0f, 10.0f, 240.0f, 160.0f);
        // The marks, the coloured arc and the cap in the front layer all share this centre, so the
        // layers agree only while both use it.
        const juce::Point<float> pivot (130.0f, 150.0f);
        if (frame == 0)
        {
            softShadow (g, face, 12.0f, juce::Colours::black.withAlpha (0.35f), 10, { 0, 3 });
            verticalFill (g, face, 12.0f, Colour (isLight() ? 0xfff6efe0 : 0xffefe6d3), Colour (isLight() ? 0xffe8dcc4 : 0xffdccfb4));
            g.setColour (Colour (0xff3a3328).withAlpha (0.8f));
            for (int i = -20; i <= 20; ++i)
            {
                // Marks stand 2.5 degrees apart, from -50 to 50. Each fifth one, such as i = 5 at
                // 12.5 degrees, is longer and thicker.
                const float a = (float) i * 2.5f * kPi / 180.0f;
                const float inner = i % 5 == 0 ? 92.0f : 99.0f;
                // Angle 0 points straight up; the cosine is negated because y grows downwards.
                const juce::Point<float> d (std::sin (a), -std::cos (a));
                g.drawLine ({ pivot + d * inner, pivot + d * 106.0f }, i % 5 == 0 ? 1.4f : 0.8f);
            }
            juce::Path redZone;
            // JUCE measures arc angles in radians clockwise from the top, the same way as the
            // marks. The range 0.5 to 0.87 is about 28.6 to 49.8 degrees, so the arc ends at the
            // last mark.
            redZone.addCentredArc (pivot.x, pivot.y, 103.0f, 103.0f, 0.0f, 0.5f, 0.87f, true);
            g.setColour (accent.withAlpha (0.85f));
            // A 4 unit stroke centred on radius 103 covers 101 to 105, inside the marks' outer end
            // at 106.
            g.strokePath (redZone, juce::PathStrokeType (4.0f));
            return;
        }
        // Front: bezel with a glass sheen, open over the face.
        juce::Path bezel;
        bezel.addRoundedRectangle (face.expanded (2.0f), 14.0f);
        bezel.addRoundedRectangle (face.reduced (5.0f), 8.0f);
        // Even-odd filling turns the inner rectangle into a hole. With non-zero winding both
        // rectangles would fill and hide the face.
        bezel.setUsingNonZeroWinding (false);
        g.setGradientFill (juce::ColourGradient::vertical (Colour (isLight() ? 0xffd9d6cf : 0xff3a3d44), face.getY(),
                                                           Colour (isLight() ? 0xffb9b5ad : 0xff17181b), face.getBottom()));
        g.fillPath (bezel);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.fillRoundedRectangle (face.reduced (5.0f).withHeight (50.0f), 8.0f);
        g.setColour (Colour (0xff1a1c20));
        g.fillEllipse (Rectangle<float> (14.0f, 14.0f).withCentre (pivot));
    });
}

Image finderLamps()
{
    return strip (60, 60, 3, 3.0f, [] (Graphics& g, int lamp)
    {
        const juce::Point<float> c (10.0f, 10.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // The dark seat is 13 across under a 12 unit lamp, so a narrow rim remains visible, mostly
        // at the bottom.
        g.fillEllipse (Rectangle<float> (13.0f, 13.0f).withCentre (c.translated (0.0f, 0.6f)));
        if (lamp == 0)
        {
            verticalFill (g, Rectangle<float> (12.0f, 12.0f).withCentre (c), 6.0f, isLight() ? Colour (0xffd6d3cc) : Colour (0xff2a2d33),
                          isLight() ? Colour (0xffc2bfb8) : Colour (0xff17181b));
            return;
        }
        // With a glowAlpha of 0 the halo is invisible and only the core is seen. Lamp 1 is teal
        // and lamp 2 uses the accent.
        glowDot (g, c, 6.0f, 10.0f, lamp == 2 ? accent : kLampTeal, 0.0f);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.fillEllipse (Rectangle<float> (4.0f, 2.5f).withCentre (c.translated (-1.5f, -3.0f)));
    });
}

Image finderIcon()
{
    return strip (96, 96, 2, 3.0f, [] (Graphics& g, int frame)
    {
        // Logical 32 x 32: a note head inside a magnifier.
        drawIcon (g, Icon::search, { 5.0f, 5.0f, 22.0f, 22.0f }, frame == 1 ? accent : textDim, {});
        g.setColour (frame == 1 ? accentText : textDim);
        // The stem below spans y 8.5 to 16 and the head y 14 to 18, so they overlap and read as
        // one shape.
        g.fillEllipse (11.0f, 14.0f, 5.0f, 4.0f);
        g.fillRect (15.0f, 8.5f, 1.2f, 7.5f);
    });
}

Image finderDial()
{
    return strip (303, 810, 1, 3.0f, [] (Graphics& g, int)
    {
        // The 101 by 270 unit frame leaves a margin of 6 on every side of the plate.
        const Rectangle<float> plate (6.0f, 6.0f, 89.0f, 258.0f);
        softShadow (g, plate, 40.0f, juce::Colours::black.withAlpha (isLight() ? 0.12f : 0.45f), 8, { 0, 3 });
        verticalFill (g, plate, 40.0f, raised.brighter (0.03f), surface.darker (0.03f));
        g.setColour (stroke);
        g.drawRoundedRectangle (plate.reduced (0.5f), 40.0f, 1.0f);
        g.setColour (panelEdge);
        g.drawRoundedRectangle (plate.reduced (8.0f), 33.0f, 1.0f);
    });
}

Image finderKeys()
{
    return strip (216, 528, 4, 3.0f, [] (Graphics& g, int column)
    {
        // Logical 72 x 176; the key body is inset by 8 (it paints outside its bounds).
        const bool on = column % 2 == 1, black = column >= 2;
        const Rectangle<float> body (8.0f, 8.0f, 56.0f, 160.0f);
        softShadow (g, body, 8.0f, juce::Colours::black.withAlpha (0.35f), 5, { 0, 2 });
        Colour top, bottom;
        if (black)
        {
            top = on ? Colour (0xff168474) : Colour (0xff2a2d33);
            bottom = on ? Colour (0xff0f6154) : Colour (0xff141518);
        }
        else
        {
            top = on ? Colour (0xff2fd3b6) : Colour (0xfffbfaf7);
            bottom = on ? Colour (0xff1a9483) : Colour (0xffdedcd6);
        }
        verticalFill (g, body, 8.0f, top, bottom);
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.drawRoundedRectangle (body.reduced (0.5f), 8.0f, 1.0f);
        topHighlight (g, body, 8.0f, juce::Colours::white.withAlpha (black ? 0.12f : 0.6f));
    });
}

Image finderBed()
{
    return strip (408, 408, 1, 3.0f, [] (Graphics& g, int)
    {
        const Rectangle<float> bed (8.0f, 8.0f, 120.0f, 120.0f);
        // Darker at the top than at the bottom, so the bed looks sunken, as the button well does.
        verticalFill (g, bed, 10.0f, panelEdge.darker (0.15f), panelEdge);
        g.setColour (juce::Colours::black.withAlpha (isLight() ? 0.10f : 0.45f));
        g.fillRect (bed.getX() + 10.0f, bed.getY() + 0.5f, bed.getWidth() - 20.0f, 1.5f);
        g.setColour (stroke);
        g.drawRoundedRectangle (bed.reduced (0.5f), 10.0f, 1.0f);
    });
}

Image finderListen()
{
    return strip (360, 360, 3, 3.0f, [] (Graphics& g, int frame)
    {
        // Logical 120 x 120: a disc 100 across.
        const bool down = frame == 1, lit = frame == 2;
        // The pressed disc moves down by one unit; everything below takes its position from disc
        // and follows.
        const auto disc = Rectangle<float> (100.0f, 100.0f).withCentre ({ 60.0f, down ? 61.0f : 60.0f });
        if (lit)
        {
            const auto c = disc.getCentre();
            // The halo runs from the centre to radius 60, but the disc drawn later covers the
            // inner 50. What shows is the outer ring, starting at about a sixth of 0.35, or 0.06
            // alpha.
            g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.35f), c, accent.withAlpha (0.0f), c.translated (60.0f, 0.0f), true));
            g.fillEllipse (Rectangle<float> (120.0f, 120.0f).withCentre (c));
        }
        juce::Path circle;
        circle.addEllipse (disc);
        if (! down)
            juce::DropShadow (juce::Colours::black.withAlpha (isLight() ? 0.15f : 0.5f), 8, { 0, 3 }).drawForPath (g, circle);
        g.setGradientFill (juce::ColourGradient::vertical (raised.brighter (0.04f), disc.getY(), hoverFill.darker (down ? 0.1f : 0.04f), disc.getBottom()));
        g.fillPath (circle);
        g.setColour (lit ? accent : strokeStrong);
        // Insetting by half the stroke width, 1.5 for 3 and 0.5 for 1, keeps the outline's outer
        // edge on the disc's edge in either state.
        g.drawEllipse (disc.reduced (lit ? 1.5f : 0.5f), lit ? 3.0f : 1.0f);
        // No icon: the button draws its microphone or stop square over the disc.
    });
}

//==============================================================================
Image knobBody()
{
    return strip (1024, 1024, 1, 1.0f, [] (Graphics& g, int)
    {
        // The body's radius is 0.325 of the image, its centre 0.451117 of the image from the top.
        const float S = 1024.0f, R = 0.325f * S;
        // In pixels the radius is 332.8 and the centre is at about y = 462, above the middle,
        // which leaves more room below for the shadow that is shifted down by 36.
        const juce::Point<float> c (0.5f * S, 0.451117f * S);
        juce::Path disc;
        disc.addEllipse (Rectangle<float> (2.0f * R, 2.0f * R).withCentre (c));
        juce::DropShadow (juce::Colours::black.withAlpha (isLight() ? 0.30f : 0.75f), 60, { 0, 36 }).drawForPath (g, disc);

        const bool light = isLight();
        const Colour rimTop = light ? Colour (0xffffffff) : Colour (0xff4a4e56);
        const Colour rimBottom = light ? Colour (0xffb5b2ab) : Colour (0xff0c0d0f);
        g.setGradientFill (juce::ColourGradient::vertical (rimTop, c.y - R, rimBottom, c.y + R));
        // The full disc becomes the rim: the smaller top painted over it leaves a ring about 33
        // pixels wide.
        g.fillPath (disc);

        const float r2 = R * 0.9f;
        const auto top = Rectangle<float> (2.0f * r2, 2.0f * r2).withCentre (c);
        g.setGradientFill (juce::ColourGradient::vertical (light ? Colour (0xfff6f5f1) : Colour (0xff2b2e34), top.getY(),
                                                           light ? Colour (0xffdcd9d2) : Colour (0xff17181b), top.getBottom()));
        g.fillEllipse (top);
        // Machined rings.
        for (float r = r2 * 0.12f; r < r2; r += 6.0f)
        {
            // The cast applies to r before the division. The radii start near 35.9 and grow by 6,
            // the divisor, so the quotient rises by one per ring (35 / 6 = 5, 41 / 6 = 6) and the
            // two alphas alternate.
            g.setColour ((light ? juce::Colours::black : juce::Colours::white).withAlpha (((int) r / 6) % 2 == 0 ? 0.025f : 0.012f));
            g.drawEllipse (Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c), 2.0f);
        }
        // The white sheen fades out at the centre line, so only the upper half of the top is
        // brightened.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (light ? 0.5f : 0.10f), c.x, c.y - r2,
                                                 juce::Colours::white.withAlpha (0.0f), c.x, c.y, false));
        g.fillEllipse (top);
        g.setColour (juce::Colours::black.withAlpha (light ? 0.18f : 0.6f));
        // Drawn last, so the line covers the seam between the top and the rim.
        g.drawEllipse (top, 3.0f);
    });
}

Image tempoDisplay()
{
    return strip (75, 54, 2, 3.0f, [] (Graphics& g, int frame)
    {
        // Logical 25 x 18: a pill in the accent tint, a brighter tint and accent edge when active.
        const bool active = frame == 1;
        // The half unit offset already leaves room for the outline, so the pill is stroked without
        // being reduced.
        const Rectangle<float> pill (0.5f, 0.5f, 24.0f, 17.0f);
        auto fill = accentTint;
        if (active)
            fill = Colour::fromFloatRGBA (1.0f - (1.0f - fill.getFloatRed()) * 0.8f, 1.0f - (1.0f - fill.getFloatGreen()) * 0.8f,
                                          1.0f - (1.0f - fill.getFloatBlue()) * 0.8f, 1.0f);
        if (! isLight())
            fill = active ? accentTint.brighter (0.25f) : accentTint;
        verticalFill (g, pill, 8.5f, fill.brighter (0.04f), fill.darker (0.04f));
        g.setColour (active ? accent : accentEdge);
        g.drawRoundedRectangle (pill, 8.5f, 1.0f);
    });
}

Image pianoKeys()
{
    // Three one-octave strips stacked (heights 288, 720, 1728), C at the bottom.
    auto image = blank (144, 2736, true);
    Graphics g (image);
    int y0 = 0;
    for (int height : { 288, 720, 1728 })
    {
        // One row per semitone: 24, 60 or 144 pixels for the three heights.
        const float row = (float) height / 12.0f;
        const Rectangle<float> strip (0.0f, (float) y0, 144.0f, (float) height);
        g.setColour (Colour (0xfff4f3ef));
        g.fillRect (strip);
        // White-key boundaries: between E-F and B-C on the row edges, others through the black keys.
        const float edges[] = { 0.0f, 1.5f, 3.5f, 5.0f, 6.5f, 8.5f, 10.5f, 12.0f };
        for (float e : edges)
        {
            const float y = strip.getBottom() - e * row;
            g.setColour (Colour (0xffb9b6af));
            // Each line is centred on its boundary. At the ends of the octave only one of its two
            // pixels lies inside the strip, so stacked octaves share a line of normal width.
            g.fillRect (0.0f, y - 1.0f, 144.0f, 2.0f);
        }
        for (int pc : { 1, 3, 6, 8, 10 })
        {
            // Key pc fills the row pc counted from the bottom: in the first strip pc = 1 covers y
            // 240 to 264. The keys come after the boundaries, so those show only to the right of
            // the 88 pixel black keys.
            const auto key = Rectangle<float> (0.0f, strip.getBottom() - (float) (pc + 1) * row, 88.0f, row);
            g.setGradientFill (juce::ColourGradient::horizontal (Colour (0xff2a2d33), key.getX(), Colour (0xff121315), key.getRight()));
            g.fillRoundedRectangle (key.reduced (0.0f, 1.0f), 3.0f);
        }
        g.setColour (Colour (0xff8f8c86));
        // A dark line along the right edge, drawn over the ends of the boundary lines.
        g.fillRect (142.0f, strip.getY(), 2.0f, strip.getHeight());
        y0 += height;
    }
    return image;
}

//==============================================================================
// The 3D dial's platter and hub, projected through the dial camera.
Image dialPlatter()
{
    // The platter and the hub use the same 764 by 260 unit frame and the same camera, so the two
    // images fit when placed at one position.
    return strip (2292, 780, 1, 3.0f, [] (Graphics& g, int) { kelmora::tools::paintDialPlatter (g, isLight()); });
}

Image dialHub()
{
    return strip (2292, 780, 1, 3.0f, [] (Graphics& g, int) { kelmora::tools::paintDialHub (g, isLight()); });
}

//==============================================================================
struct Skin
{
    const char* name;          // file name without ".png"; the light file adds "light"
    // False for art painted only in fixed colours, which would come out the same under either
    // palette.
    bool hasLight;
    // Called once for each variant. The painters read the active palette when they run, so it must
    // be set before the call.
    std::function<Image()> paint;
};

bool write (const juce::File& folder, const juce::String& name, const Image& image)
{
    auto file = folder.getChildFile (name + ".png");
    // A FileOutputStream on an existing file starts at its end, so without this the new image
    // would be appended to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // The stream is checked first, and short-circuiting keeps the encoder from writing to one that
    // failed to open.
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFileName() << " " << image.getWidth() << " x " << image.getHeight() << "\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // Must live until main returns: JUCE's fonts and drawing rely on what it sets up.
    juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile takes an absolute argument as it is and resolves a relative one against the
    // working directory.
    const juce::File folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                       : juce::File::getCurrentWorkingDirectory().getChildFile ("resources/images");
    folder.createDirectory();

    const Skin skins[] = {
        { "card", true, card },
        { "buttoncaps", true, buttonCaps },
        { "notecaps", true, noteCaps },
        { "noteled", false, noteLed },
        { "lightswitch", true, lightSwitch },
        { "lighttick", true, lightTick },
        { "lightled", true, lightLed },
        { "lightpower", true, lightPower },
        { "logomark", true, logoMark },
        { "findermeter", true, finderMeter },
        { "finderlamps", true, finderLamps },
        { "findericon", true, finderIcon },
        { "finderdial", true, finderDial },
        { "finderkeys", true, finderKeys },
        { "finderbed", true, finderBed },
        { "finderlisten", true, finderListen },
        { "knobbody", true, knobBody },
        { "dialplatter", true, dialPlatter },
        { "dialhub", true, dialHub },
        { "tempodisplay", true, tempoDisplay },
        { "pianokeys", false, pianoKeys },
    };

    const kelmora::tools::DialCamera camera;
    // The dial painters construct the same default camera, so these numbers describe the
    // projection in the dial images and can be used to line other drawing up with them.
    std::cout << "dial camera: scale " << camera.scale << ", centre at (" << camera.offset.x << ", " << camera.offset.y << ")\n";

    bool ok = true;
    for (const auto& skin : skins)
    {
        // Needed in every round, because the light variant of the previous skin leaves the light
        // palette active.
        setPalette (false);
        // The write comes before ok in the expression, so an earlier failure doesn't stop later
        // skins from being written.
        ok = write (folder, skin.name, skin.paint()) && ok;
        if (skin.hasLight)
        {
            setPalette (true);
            // The suffix joins the name directly, so "card" also produces "cardlight.png".
            ok = write (folder, juce::String (skin.name) + "light", skin.paint()) && ok;
        }
    }
    setPalette (false);
    // One failed write is enough for exit code 1, even if the other images were written.
    return ok ? 0 : 1;
}
