#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace kelmora::test
{
/** Power at `hz` of x[from, to) through a Hann-windowed single-bin transform.
    Direct O(to - from): slow, for tests only. Any thread. */
inline double hannBinPower (const std::vector<float>& x, size_t from, size_t to, double hz, double rate)
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * (double) (i - from) / (double) (to - from));
        re += w * x[i] * std::cos (twoPi * hz * (double) i / rate);
        im += w * x[i] * std::sin (twoPi * hz * (double) i / rate);
    }
    return re * re + im * im;
}

/** Amplitude-weighted mean frequency of the first `harmonics` harmonics of f0 in x[from, to):
    follows the spectral envelope, not the pitch. */
inline double harmonicCentroid (const std::vector<float>& x, size_t from, size_t to, double f0, double rate, int harmonics)
{
    double weighted = 0.0, total = 0.0;
    for (int h = 1; h <= harmonics; ++h)
    {
        const double hz = f0 * h;
        const double magnitude = std::sqrt (hannBinPower (x, from, to, hz, rate));
        weighted += magnitude * hz;
        total += magnitude;
    }
    return weighted / total;
}
} // namespace kelmora::test
