#pragma once

#include <cstdint>
#include <vector>

namespace kelmora::stretch
{
/**
    The recent input of a stretcher, addressed by absolute sample position.

    Position 0 is the first sample pushed after clear(). Positions before 0,
    positions not pushed yet and positions already overwritten (older than the
    capacity) read as silence, so an analysis window that reaches outside what
    is known sees zeros rather than stale samples. Non-finite input is stored
    as 0 so that one bad sample cannot poison the phase state for good.

    Threading: one owner thread. configure() allocates; everything else is
    real-time safe.
*/
class InputHistory
{
public:
    /** Sizes the ring for at least minimumCapacity samples per channel, then clears. */
    void configure (int channels, int minimumCapacity);

    /** Forgets everything; the next pushed sample gets position 0. */
    void clear() noexcept;

    /** Position one past the newest sample. */
    std::int64_t end() const noexcept { return writePosition; }

    /** Appends `count` samples of every channel, starting at inputs[c][offset]. */
    void push (const float* const* inputs, int offset, int count) noexcept;

    /** Copies positions [start, start + count) of one channel into dest. */
    void read (int channel, std::int64_t start, int count, float* dest) const noexcept;

private:
    std::vector<float> samples; // channel-major, `capacity` per channel
    int numChannels = 0;
    std::int64_t capacity = 0;  // power of two
    std::int64_t mask = 0;
    std::int64_t writePosition = 0;
};
} // namespace kelmora::stretch
