#pragma once

#include <vector>

namespace kelmora::manual
{
/** A take's peak overview: the smallest and largest sample of every 256 source samples,
    and the largest magnitude over the whole take. Built once per take, then read-only. */
struct WaveformOverview
{
    static constexpr int samplesPerBin = 256;

    std::vector<float> minima; ///< one per bin, at most 0 for sound that crosses zero
    std::vector<float> maxima; ///< one per bin, same length as minima
    float peak = 0.0f;         ///< largest |sample| of the take
};
} // namespace kelmora::manual
