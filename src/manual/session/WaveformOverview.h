#pragma once

#include <vector>

namespace kelmora::manual
{
/**
    What the note roll draws of a take's waveform: the smallest and largest
    sample of every block of blockSize mono samples (the last block may be
    shorter), and the level the drawing is scaled to. Immutable once built;
    any thread may read it.
*/
struct WaveformOverview
{
    static constexpr int blockSize = 256;

    std::vector<float> minimum;
    std::vector<float> maximum;

    /** The 98th-percentile block peak, never below 1e-4; 1 for an empty signal. */
    float displayPeak = 1.0f;
};
} // namespace kelmora::manual
