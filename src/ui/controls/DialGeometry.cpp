/*
 * Turns circles lying at a given height in the dial's 3D space into 2D shapes by sampling points
 * along them and passing each one through the camera. Angle 0 is the front, at positive z, and a
 * quarter turn leads to positive x.
 */
#include "ui/controls/DialGeometry.h"

#include <cmath>

namespace kelmora::ui
{
juce::Path ringPath (const Dial3DCamera& camera, float radius, float height, float startAngle, float endAngle, int segments,
                     bool closed)
{
    juce::Path p;
    for (int i = 0; i <= segments; ++i)
    {
        // segments must be above zero because it divides here. The loop includes both ends, so 4
        // segments give 5 points.
        const float a = startAngle + (float) i * (endAngle - startAngle) / (float) segments;
        const auto pt = camera.project (radius * std::sin (a), height, radius * std::cos (a));
        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    if (closed)
        p.closeSubPath();
    return p;
}

void fillCylinderSide (juce::Graphics& g, const Dial3DCamera& camera, float radius, float topHeight, float bottomHeight,
                       const std::vector<std::pair<float, juce::Colour>>& stops)
{
    const float pi = juce::MathConstants<float>::pi;
    juce::Path p;
    for (int i = 0; i <= 40; ++i)
    {
        const float a = (float) i * pi / 40.0f - pi / 2.0f;
        const auto pt = camera.project (radius * std::sin (a), topHeight, radius * std::cos (a));
        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    // Walks the bottom edge back from right to left, so the outline runs on from the top edge's
    // last point without crossing itself.
    for (int i = 40; i >= 0; --i)
    {
        const float a = (float) i * pi / 40.0f - pi / 2.0f;
        p.lineTo (camera.project (radius * std::sin (a), bottomHeight, radius * std::cos (a)));
    }
    p.closeSubPath();

    juce::ColourGradient gradient (stops.front().second, camera.project (-radius, topHeight, 0.0f), stops.back().second,
                                   camera.project (radius, topHeight, 0.0f), false);
    // The first and last stops supply only their colours, since the gradient's ends fix their
    // positions; stops must therefore not be empty.
    for (size_t i = 1; i + 1 < stops.size(); ++i)
        gradient.addColour (stops[i].first, stops[i].second);
    g.setGradientFill (gradient);
    g.fillPath (p);
}
void fillVertical (juce::Graphics& g, const juce::Path& p, juce::Colour top, juce::Colour bottom)
{
    const auto b = p.getBounds();
    g.setGradientFill (juce::ColourGradient::vertical (top, b.getY(), bottom, b.getBottom()));
    g.fillPath (p);
}

} // namespace kelmora::ui
