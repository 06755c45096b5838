#include "stretch/OverlapAddOutput.h"

#include <algorithm>

namespace kelmora::stretch
{
void OverlapAddOutput::configure (int channels, int frameLength)
{
    numChannels = std::max (1, channels);
    capacity = 1;
    while (capacity < frameLength + 1)
        capacity <<= 1;
    mask = capacity - 1;
    sums.assign ((size_t) (capacity * numChannels), 0.0f);
    readPosition = 0;
}

void OverlapAddOutput::clear() noexcept
{
    std::fill (sums.begin(), sums.end(), 0.0f);
    readPosition = 0;
}

void OverlapAddOutput::add (int channel, std::int64_t start, const float* frame, int length) noexcept
{
    auto* ring = sums.data() + channel * capacity;
    const auto first = (int) std::clamp<std::int64_t> (readPosition - start, 0, length);
    const auto last = (int) std::min<std::int64_t> (length, readPosition + capacity - start);

    for (int i = first; i < last; ++i)
        ring[(start + i) & mask] += frame[i];
}

void OverlapAddOutput::emit (float* const* outputs, int offset, int count) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* ring = sums.data() + c * capacity;
        auto* out = outputs[c] + offset;
        for (int i = 0; i < count; ++i)
        {
            auto& slot = ring[(readPosition + i) & mask];
            out[i] = slot;
            slot = 0.0f;
        }
    }

    readPosition += count;
}
} // namespace kelmora::stretch
