#include "stretch/OverlapAddOutput.h"

#include <algorithm>

namespace kelmora::stretch
{
namespace
{
// Frames normally add up to a weight of 1; below this the sum is not trusted. Just after an
// attack only the frames past it count, whose windows are still rising (about 1/6 at a quarter-
// block hop), so the floor stays below that.
constexpr float weightFloor = 0.1f;
} // namespace

void OverlapAddOutput::configure (int channels, int frameLength)
{
    numChannels = std::max (1, channels);
    capacity = 1;
    while (capacity < frameLength + 1)
        capacity <<= 1;
    mask = capacity - 1;
    sums.assign ((size_t) (capacity * numChannels), 0.0f);
    weights.assign ((size_t) capacity, 0.0f);
    readPosition = 0;
}

void OverlapAddOutput::clear() noexcept
{
    std::fill (sums.begin(), sums.end(), 0.0f);
    std::fill (weights.begin(), weights.end(), 0.0f);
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

void OverlapAddOutput::addWeights (std::int64_t start, const float* frameWeights, int length) noexcept
{
    const auto first = (int) std::clamp<std::int64_t> (readPosition - start, 0, length);
    const auto last = (int) std::min<std::int64_t> (length, readPosition + capacity - start);

    for (int i = first; i < last; ++i)
        weights[(size_t) ((start + i) & mask)] += frameWeights[i];
}

void OverlapAddOutput::emit (float* const* outputs, int offset, int count) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* ring = sums.data() + c * capacity;
        auto* out = outputs[c] + offset;
        for (int i = 0; i < count; ++i)
        {
            const auto index = (size_t) ((readPosition + i) & mask);
            out[i] = ring[index] / std::max (weights[index], weightFloor);
            ring[index] = 0.0f;
        }
    }

    for (int i = 0; i < count; ++i)
        weights[(size_t) ((readPosition + i) & mask)] = 0.0f;

    readPosition += count;
}
} // namespace kelmora::stretch
