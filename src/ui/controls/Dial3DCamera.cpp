/*
 * Projects the platter rims and the readout's top once to find the scale and offset that fit the
 * dial into the design space, which project then applies to each point.
 */
#include "ui/controls/Dial3DCamera.h"

#include <cmath>

namespace kelmora::ui
{
Dial3DCamera::Dial3DCamera()
{
    // The platter's top and bottom rims at 96 angles and the top of the
    // readout, 100 units above the projected hub top (0, -16.053).
    const float pi = juce::MathConstants<float>::pi;
    float left = 0.0f, right = 0.0f, top = -116.053f, bottom = top;
    for (int i = 0; i < 96; ++i)
    {
        const float a = (float) i * 2.0f * pi / 96.0f;
        for (float y : { 0.0f, -16.0f })
        {
            const auto p = projectUnfitted (284.0f * std::sin (a), y, 284.0f * std::cos (a));
            left = std::min (left, p.x);
            right = std::max (right, p.x);
            top = std::min (top, p.y);
            bottom = std::max (bottom, p.y);
        }
    }
    // The smaller ratio fits both ways; the width decides, at about 0.906 against 0.924 for the
    // height. projectUnfitted reads neither scale nor offset, so it can run before they are set.
    scale = std::min (528.0f / (right - left), 240.0f / (bottom - top));
    offset = juce::Point<float> (382.0f, 130.0f) - juce::Point<float> (left + right, top + bottom) * (0.5f * scale);
}

juce::Point<float> Dial3DCamera::projectUnfitted (float x, float y, float z) const
{
    const float yt = y * cosTilt - z * sinTilt;
    const float w = distance / (distance - depth (y, z));
    return { x * w, -yt * w };
}

juce::Point<float> Dial3DCamera::project (float x, float y, float z) const
{
    return offset + projectUnfitted (x, y, z) * scale;
}
} // namespace kelmora::ui
