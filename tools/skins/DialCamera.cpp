/*
 * Draws the two still layers of a dial, the platter and the hub, by projecting points of a 3D
 * scene through the camera and filling the resulting 2D shapes. Both functions use a
 * default-constructed camera, so the layers line up when laid over each other. Each paints from
 * back to front, so the order of the calls decides what covers what. Many colours are dark and
 * pale pairs chosen by the light flag, while names such as capEdge and text come straight from the
 * theme, so the flag and the active palette have to agree.
 */
#include "tools/skins/DialCamera.h"

#include "ui/controls/DialGeometry.h"

#include "ui/theme/Palette.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kelmora::tools
{
namespace
{
using juce::Colour;
using namespace kelmora::ui::theme;
using kelmora::ui::fillCylinderSide;
using kelmora::ui::fillVertical;
using kelmora::ui::ringPath;
// Shared by the wall and the top outline, so the two meet at the rim.
constexpr float kPlatterRadius = 284.0f;

// Light variants keep the structure of the dark art with the palette's light surfaces.
Colour pick (bool light, juce::uint32 dark, juce::uint32 pale)
{
    return Colour (light ? pale : dark);
}
} // namespace

void paintDialPlatter (juce::Graphics& g, bool light)
{
    const DialCamera cam;
    const float pi = juce::MathConstants<float>::pi;

    // Drop shadow.
    const auto top = ringPath (cam, kPlatterRadius, 0.0f, 0.0f, 2.0f * pi, 120, true);
    const auto bounds = top.getBounds();
    const auto centre = cam.project (0.0f, 0.0f, 0.0f).translated (0.0f, 5.0f * cam.scale);
    // The shadow reaches 5 % wider and 12 % taller than the projected top, so a border of it shows
    // around the platter.
    const float hx = bounds.getWidth() * 0.5f * 1.05f, hy = bounds.getHeight() * 0.5f * 1.12f;
    {
        // Confines the squashing transform to the shadow; without the restore everything after it
        // would be flattened too.
        juce::Graphics::ScopedSaveState saved (g);
        // The radial gradient is circular, so a circle of radius hx is drawn and scaled vertically
        // by hy / hx about its centre, which gives an ellipse of half height hy.
        g.addTransform (juce::AffineTransform::scale (1.0f, hy / hx, centre.x, centre.y));
        juce::ColourGradient shadow (juce::Colours::black.withAlpha ((juce::uint8) (light ? 0x30 : 0x99)), centre,
                                     juce::Colours::transparentBlack, centre.translated (hx, 0.0f), true);
        // Repeating the centre's alpha at 0.6 keeps the shadow even over the inner 60 % of the
        // radius and leaves the fade to the outer 40 %.
        shadow.addColour (0.6, juce::Colours::black.withAlpha ((juce::uint8) (light ? 0x30 : 0x99)));
        g.setGradientFill (shadow);
        g.fillEllipse (juce::Rectangle<float> (2.0f * hx, 2.0f * hx).withCentre (centre));
    }

    fillCylinderSide (g, cam, kPlatterRadius, 0.0f, -16.0f,
                      { { 0.0f, pick (light, 0xff08090a, 0xffb5b2ab) }, { 0.3f, pick (light, 0xff1c1e22, 0xffe9e7e2) },
                        { 0.62f, pick (light, 0xff121316, 0xffd2cfc8) }, { 1.0f, pick (light, 0xff07080a, 0xffa9a6a0) } });

    fillVertical (g, top, pick (light, 0xff1c1e23, 0xfffbfaf7), pick (light, 0xff101114, 0xffeceae5));
    g.setColour (capEdge);
    g.strokePath (top, juce::PathStrokeType (1.1f));

    // The cast selects the 0 to 255 overload of withAlpha; the float overload expects 0 to 1.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (light ? 0xb0 : 0x12)));
    g.strokePath (ringPath (cam, 283.5f, 0.0f, -1.2f, 1.2f, 40, false), juce::PathStrokeType (1.0f));

    const auto field = ringPath (cam, 236.0f, -3.0f, 0.0f, 2.0f * pi, 120, true);
    fillVertical (g, field, pick (light, 0xff0c0d0f, 0xffeceae5), pick (light, 0xff131417, 0xfff6f5f1));
    g.setColour (panelEdge);
    g.strokePath (field, juce::PathStrokeType (1.0f));

    // The ring and the line after it sit at height -2.95, just above the field's floor at -3.
    g.setColour (pick (light, 0xff1c1e22, 0xffdcd9d2));
    g.strokePath (ringPath (cam, 150.0f, -2.95f, 0.0f, 2.0f * pi, 120, true), juce::PathStrokeType (1.0f));
    g.setColour (pick (light, 0xff22252a, 0xffd6d3cc));
    g.drawLine ({ cam.project (0.0f, -2.95f, 50.0f), cam.project (0.0f, -2.95f, 218.0f) }, 1.0f);

    // Gives 51 ticks, 2.4 degrees per unit of c: c = 10 lies at 24 degrees and the ends at plus
    // and minus 120. Angle 0 points along positive z, the front.
    for (int c = -50; c <= 50; c += 2)
    {
        const float a = (float) c * 2.4f * pi / 180.0f;
        const bool centreTick = c == 0, major = c % 10 == 0;
        // Zero also divides by 10, so centreTick is tested first. All ticks end at 262, which
        // makes them 25, 20 or 13 units long.
        const float inner = centreTick ? 237.0f : major ? 242.0f : 249.0f;
        const float width = centreTick ? 2.2f : major ? 1.4f : 1.1f;
        // The depth near the middle of the tick, used to thin the line with distance as the
        // projection shortens it.
        const float z = 255.0f * std::cos (a);
        g.setColour (centreTick ? text : major ? laneOff : strokeStrong);
        g.drawLine ({ cam.project (inner * std::sin (a), 0.3f, inner * std::cos (a)),
                      cam.project (262.0f * std::sin (a), 0.3f, 262.0f * std::cos (a)) },
                    width * cam.perspective (0.3f, z));
    }
}

void paintDialHub (juce::Graphics& g, bool light)
{
    const DialCamera cam;
    const float pi = juce::MathConstants<float>::pi;

    fillCylinderSide (g, cam, 44.0f, 9.0f, -3.0f,
                      { { 0.0f, pick (light, 0xff0a0b0d, 0xffa9a6a0) }, { 0.3f, pick (light, 0xff24272c, 0xffe9e7e2) },
                        { 0.65f, pick (light, 0xff15161a, 0xffc8c5be) }, { 1.0f, pick (light, 0xff0a0b0d, 0xffa9a6a0) } });
    const auto hubRing = ringPath (cam, 44.0f, 9.0f, 0.0f, 2.0f * pi, 48, true);
    const auto front = cam.project (0.0f, 9.0f, 44.0f), back = cam.project (0.0f, 9.0f, -44.0f);
    // The gradient runs between the projected back and front of the rim, so its shading spans just
    // the cap.
    g.setGradientFill (juce::ColourGradient (pick (light, 0xff2a2d33, 0xfff6f5f1), back, pick (light, 0xff141518, 0xffd2cfc8), front, false));
    g.fillPath (hubRing);
    g.setColour (capEdge);
    g.strokePath (hubRing, juce::PathStrokeType (1.0f));

    // The top of the stem, which is also where the middle of the plate's lower edge lands.
    const auto hub = cam.project (0.0f, 17.0f, 0.0f);
    g.setColour (Colour (0xff1a1c20));
    g.drawLine ({ cam.project (0.0f, 9.0f, 0.0f), hub }, 7.0f * cam.scale);

    // The readout plate stays dark in both variants: the readout's colours are fixed.
    const float w = 0.84f * 132.0f * cam.scale;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
    g.fillEllipse (juce::Rectangle<float> (w, 0.22f * w).withCentre (hub.translated (0.0f, 2.0f * cam.scale)));

    // The plate is laid out directly on screen around the projected hub point, so it faces the
    // viewer without perspective. It rises 100 scaled units and ends at hub.y.
    const juce::Rectangle<float> plate (hub.x - 66.0f * cam.scale, hub.y - 100.0f * cam.scale, 132.0f * cam.scale, 100.0f * cam.scale);
    g.setGradientFill (juce::ColourGradient::vertical (Colour (0xf724272d), plate.getY(), Colour (0xf7131417), plate.getBottom()));
    g.fillRoundedRectangle (plate, 10.0f * cam.scale);
    g.setColour (Colour (0xff33363d));
    g.drawRoundedRectangle (plate.reduced (0.5f), 10.0f * cam.scale, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    // The 10 unit inset on both sides matches the corner radius, so the highlight stays on the
    // straight part of the edge.
    g.fillRect (plate.getX() + 10.0f * cam.scale, plate.getY() + 1.5f, plate.getWidth() - 20.0f * cam.scale, 1.0f);
}
} // namespace kelmora::tools
