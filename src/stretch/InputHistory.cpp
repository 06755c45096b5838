/*
 * Keeps one ring per channel and finds a sample's slot from the low bits of its absolute position.
 * The channels share writePosition, so push moves it past the stored samples only after the last
 * channel is written, and read uses it to tell which positions the ring still holds.
 */
#include "stretch/InputHistory.h"

#include <algorithm>
#include <cmath>

namespace kelmora::stretch
{
void InputHistory::configure (int channels, int minimumCapacity)
{
    numChannels = std::max (1, channels);
    // A power of two lets the mask replace a modulo: a minimum of 1000 gives 1024 slots, and
    // position 1500 lands in slot 476.
    capacity = 1;
    while (capacity < minimumCapacity)
        capacity <<= 1;
    mask = capacity - 1;
    samples.assign ((size_t) (capacity * numChannels), 0.0f);
    writePosition = 0;
}

void InputHistory::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    writePosition = 0;
}

void InputHistory::push (const float* const* inputs, int offset, int count) noexcept
{
    if (count <= 0)
        return;

    // Only the newest `capacity` samples can ever be read again.
    const auto skipped = std::max<std::int64_t> (0, count - capacity);
    // Skipped samples still count as positions: pushing 1500 into 1024 slots drops the first 476
    // but advances the end by 1500.
    writePosition += skipped;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* ring = samples.data() + c * capacity;
        const auto* in = inputs[c] + offset;
        for (auto i = skipped; i < count; ++i)
        {
            const auto value = in[i];
            ring[(writePosition + i - skipped) & mask] = std::isfinite (value) ? value : 0.0f;
        }
    }

    writePosition += count - skipped;
}

void InputHistory::read (int channel, std::int64_t start, int count, float* dest) const noexcept
{
    const auto* ring = samples.data() + channel * capacity;
    const auto oldest = std::max<std::int64_t> (0, writePosition - capacity);

    for (int i = 0; i < count; ++i)
    {
        const auto position = start + i;
        dest[i] = (position >= oldest && position < writePosition) ? ring[position & mask] : 0.0f;
    }
}
} // namespace kelmora::stretch
