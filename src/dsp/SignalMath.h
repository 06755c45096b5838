#pragma once

#include <cmath>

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
} // namespace kelmora::dsp
