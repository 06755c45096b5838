#pragma once

#include <algorithm>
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
/** How far, in semitones, the spectral envelope of `shifted` lies from that of
    `original` (both voices at the same f0 over x[from, to)): the shift of the
    original's harmonic envelope (log amplitude, interpolated along log frequency)
    that best fits the shifted voice's harmonics, level aside. Searched over
    -18..+18 semitones in steps of 0.05. Slow, for tests only. */
inline double envelopeShiftSemitones (const std::vector<float>& original, const std::vector<float>& shifted, size_t from,
                                      size_t to, double f0, double rate, int harmonics)
{
    std::vector<double> in, out;
    for (int h = 1; h <= harmonics; ++h)
    {
        in.push_back (0.5 * std::log (hannBinPower (original, from, to, f0 * h, rate) + 1e-30));
        out.push_back (0.5 * std::log (hannBinPower (shifted, from, to, f0 * h, rate) + 1e-30));
    }
    // The original's log amplitude at any frequency between its first and last harmonic.
    const auto envelope = [&] (double hz)
    {
        const double position = std::log2 (hz / f0); // log2 of the harmonic number
        const double harmonic = std::exp2 (position);
        const auto below = std::clamp ((int) std::floor (harmonic), 1, harmonics - 1);
        const double u = (std::log2 (harmonic) - std::log2 ((double) below)) / (std::log2 (below + 1.0) - std::log2 ((double) below));
        return in[(size_t) below - 1] + u * (in[(size_t) below] - in[(size_t) below - 1]);
    };

    double bestShift = 0.0, bestError = 1e300;
    for (int step = -360; step <= 360; ++step)
    {
        const double shift = step * 0.05;
        const double factor = std::exp2 (shift / 12.0);
        std::vector<double> difference;
        for (int h = 1; h <= harmonics; ++h)
        {
            const double source = f0 * h / factor;
            if (source >= f0 && source <= f0 * harmonics)
                difference.push_back (out[(size_t) h - 1] - envelope (source));
        }
        if (difference.size() < (size_t) harmonics / 3)
            continue;
        double mean = 0.0;
        for (const double d : difference)
            mean += d;
        mean /= (double) difference.size();
        double error = 0.0;
        for (const double d : difference)
            error += (d - mean) * (d - mean);
        error /= (double) difference.size();
        if (error < bestError)
        {
            bestError = error;
            bestShift = shift;
        }
    }
    return bestShift;
}
} // namespace kelmora::test
