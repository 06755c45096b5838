#pragma once

#include <cstdint>
#include <vector>

namespace kelmora::stretch
{
/**
    Overlap-add accumulator for synthesised frames, addressed by absolute
    output position. Frames are added ahead of the read position; emit() hands
    out finished samples in order and clears them for reuse.

    Beside the signal it sums each frame's window weight, and emit() divides
    by that sum: where a frame left part of its window out (an attack cut from
    its analysis), the other frames make up the level. Weights near zero are
    floored, so a stretch that no frame covers well is attenuated rather than
    amplified.

    Threading: one owner thread. configure() allocates; everything else is
    real-time safe.
*/
class OverlapAddOutput
{
public:
    /** Sizes the ring so that a frame of frameLength samples fits ahead of the read position. */
    void configure (int channels, int frameLength);

    /** Clears the sum; the read position returns to 0. */
    void clear() noexcept;

    /** Adds frame[0 .. length) at output positions [start, start + length); parts before
        the read position are dropped (they were emitted already, or never will be). */
    void add (int channel, std::int64_t start, const float* frame, int length) noexcept;

    /** Adds one frame's window weights (shared by all channels) at [start, start + length). */
    void addWeights (std::int64_t start, const float* weights, int length) noexcept;

    /** Writes the next `count` finished samples of every channel to outputs[c][offset ...]. */
    void emit (float* const* outputs, int offset, int count) noexcept;

private:
    std::vector<float> sums; // channel-major, `capacity` per channel
    std::vector<float> weights;
    int numChannels = 0;
    std::int64_t capacity = 0; // power of two
    std::int64_t mask = 0;
    std::int64_t readPosition = 0;
};
} // namespace kelmora::stretch
