#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace kelmora::ui::radial
{
// Angles and points shared by the radial menu's files. Angles are radians,
// 0 pointing right, clockwise on screen.
inline constexpr float pi = juce::MathConstants<float>::pi;
inline constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** x taken into [0, 2 pi). */
inline float wrapAngle (float x)
{
    auto r = std::fmod (x, twoPi);
    if (r < 0.0f)
        r += twoPi;
    return r >= twoPi ? 0.0f : r;
}

inline float easeOutCubic (float t)
{
    const float u = 1.0f - juce::jlimit (0.0f, 1.0f, t);
    return 1.0f - u * u * u;
}

/** Direction of tool t's sector: 0 straight up, clockwise. */
inline float toolDirection (int tool)
{
    return (float) tool * pi / 4.0f - pi / 2.0f;
}

inline juce::Point<float> pointAt (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle) };
}
} // namespace kelmora::ui::radial
