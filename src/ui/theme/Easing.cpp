/*
 * Evaluates the curve in two stages: easeOut solves x(u) = t for the parameter u by Newton steps,
 * then returns y(u). For example, t = 0.275 leads to u = 0.5 and a result of about 0.8.
 */
#include "ui/theme/Easing.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui::theme
{
namespace
{
constexpr float kX1 = 0.2f, kY1 = 0.8f, kX2 = 0.2f, kY2 = 1.0f;

// The end points are fixed at 0 and 1, so the (1 - u) cubed term drops out.
float bezier (float u, float p1, float p2)
{
    const float v = 1.0f - u;
    return 3.0f * v * v * u * p1 + 3.0f * v * u * u * p2 + u * u * u;
}

float bezierSlope (float u, float p1, float p2)
{
    const float v = 1.0f - u;
    return 3.0f * v * v * p1 + 6.0f * v * u * (p2 - p1) + 3.0f * u * u * (1.0f - p2);
}
} // namespace

float easeOut (float t)
{
    t = std::clamp (t, 0.0f, 1.0f);

    // Newton's method for the curve parameter whose x is t.
    float u = t;
    for (int step = 0; step < 6; ++step)
    {
        const float slope = bezierSlope (u, kX1, kX2);
        if (std::abs (slope) < 1.0e-5f)
            break;
        u = std::clamp (u - (bezier (u, kX1, kX2) - t) / slope, 0.0f, 1.0f);
    }
    return bezier (u, kY1, kY2);
}
} // namespace kelmora::ui::theme
