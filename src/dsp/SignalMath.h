#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kelmora::dsp
{
/** Small numeric helpers shared by the DSP classes. */
inline constexpr double kPi = 3.14159265358979323846;

/** The rate every engine falls back to when it is handed no usable one. */
inline constexpr double kDefaultSampleRate = 44100.0;

inline float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

/** A positive, finite sample rate, else the default: an infinite or NaN rate
    would size buffers without bound. */
inline double usableSampleRate (double rate) noexcept
{
    return rate > 0.0 && std::isfinite (rate) ? rate : kDefaultSampleRate;
}

/** Catmull-Rom cubic through x[-1], x[0], x[1], x[2], read at fraction u of the way from x[0] to x[1]. */
inline float catmullRom (float xm1, float x0, float x1, float x2, float u) noexcept
{
    return x0 + 0.5f * u * ((x1 - xm1) + u * ((2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2) + u * (3.0f * (x0 - x1) + x2 - xm1)));
}

/** Sum of reference[n] * candidate[n * stride] over n < points, and the sum of
    the squared candidate values in `energy`. Four partial sums per quantity
    keep the additions independent of each other. */
template <typename Stride>
inline double crossAndEnergy (const double* reference, const double* candidate, int points, Stride stride, double& energy)
{
    double cross4[4] = {}, energy4[4] = {};
    int n = 0;
    for (; n + 4 <= points; n += 4)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const double b = candidate[(n + lane) * stride];
            cross4[lane] += reference[n + lane] * b;
            energy4[lane] += b * b;
        }
    }
    for (; n < points; ++n)
    {
        const double b = candidate[n * stride];
        cross4[0] += reference[n] * b;
        energy4[0] += b * b;
    }
    energy = (energy4[0] + energy4[1]) + (energy4[2] + energy4[3]);
    return (cross4[0] + cross4[1]) + (cross4[2] + cross4[3]);
}

/** Sum of reference[n] * candidate[n * stride] over n < points, in four partial sums. */
template <typename Stride>
inline double strideDot (const double* reference, const double* candidate, int points, Stride stride)
{
    double cross4[4] = {};
    int n = 0;
    for (; n + 4 <= points; n += 4)
        for (int lane = 0; lane < 4; ++lane)
            cross4[lane] += reference[n + lane] * candidate[(n + lane) * stride];
    for (; n < points; ++n)
        cross4[0] += reference[n] * candidate[n * stride];
    return (cross4[0] + cross4[1]) + (cross4[2] + cross4[3]);
}

/** Parabolic vertex offset through three neighbouring values, or 0 when flat. */
inline double parabolicOffset (double left, double centre, double right)
{
    const double curvature = left - 2.0 * centre + right;
    if (std::abs (curvature) <= 1e-12)
        return 0.0;
    return std::clamp (0.5 * (left - right) / curvature, -0.5, 0.5);
}
} // namespace kelmora::dsp
