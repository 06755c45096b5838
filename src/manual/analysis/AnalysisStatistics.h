#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

// Small numeric helpers shared by the take analyses (pitch, unvoiced sounds,
// classification, events, chords). Pure; any thread.
namespace kelmora::manual::stats
{
/** Value at index floor(fraction × (size − 1)) in ascending order; selection
    on the given (private) copy. The vector must not be empty. */
inline float percentile (std::vector<float> values, double fraction)
{
    const auto index = (std::size_t) std::floor (fraction * (double) (values.size() - 1));
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
    return values[index];
}

/** Upper median: the value at index size / 2 in ascending order; `fallback` when empty.
    Reorders the vector. */
inline float upperMedian (std::vector<float>& values, float fallback = 0.0f)
{
    if (values.empty())
        return fallback;
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

/** The smallest power of two not below lround(seconds × sampleRate), limited to lowest .. highest. */
inline int powerOfTwoSize (double seconds, double sampleRate, int lowest, int highest)
{
    const auto wanted = std::lround (seconds * sampleRate);
    long size = 1;
    while (size < wanted && size < highest)
        size *= 2;
    return (int) std::clamp (size, (long) lowest, (long) highest);
}

/** Periodic Hann window of n points, 0.5 − 0.5·cos(2π i / n), computed in
    `Precision` (float or double) and stored as float. The two precisions give
    slightly different windows; each analysis keeps the one it was tuned with. */
template <typename Precision = float>
std::vector<float> periodicHann (int n)
{
    static_assert (std::is_floating_point_v<Precision>);
    std::vector<float> window ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        window[(std::size_t) i] = (float) (Precision (0.5)
                                           - Precision (0.5) * std::cos (juce::MathConstants<Precision>::twoPi * (Precision) i / (Precision) n));
    return window;
}

/** Level in dB of the mean power of `count` samples whose squares add up to
    `sumOfSquares`; the small offset makes silence read -120 dB. */
inline float meanPowerDb (double sumOfSquares, int count)
{
    return (float) (10.0 * std::log10 (sumOfSquares / count + 1e-12));
}

/** Writes window.size() samples, each times the window, to the front of the
    transform buffer and zeros the rest; returns the sum of squares of the
    samples before windowing. */
inline double windowFrame (const float* samples, const std::vector<float>& window, std::vector<float>& buffer)
{
    const auto n = window.size();
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const float x = samples[i];
        energy += (double) x * x;
        buffer[i] = x * window[i];
    }
    std::fill (buffer.begin() + (std::ptrdiff_t) n, buffer.end(), 0.0f);
    return energy;
}

/** log2 of a power of two, as the order of a juce::dsp::FFT. */
inline int fftOrder (int powerOfTwo)
{
    int order = 0;
    while ((1 << order) < powerOfTwo)
        ++order;
    return order;
}
} // namespace kelmora::manual::stats
