#include "manual/render/AudioFeed.h"

#include <algorithm>

namespace kelmora::manual
{
AudioFeed::AudioFeed (const juce::AudioBuffer<float>& sourceToRead, int initialCapacity)
    : source (sourceToRead), scratch (sourceToRead.getNumChannels(), std::max (1, initialCapacity))
{
}

const float* const* AudioFeed::read (std::int64_t start, int count)
{
    count = std::max (0, count);
    if (count > scratch.getNumSamples())
        scratch.setSize (scratch.getNumChannels(), count, false, false, true);

    scratch.clear (0, count);
    const auto from = std::max<std::int64_t> (start, 0);
    const auto to = std::min<std::int64_t> (start + count, source.getNumSamples());
    for (int c = 0; c < scratch.getNumChannels() && from < to; ++c)
        scratch.copyFrom (c, (int) (from - start), source, c, (int) from, (int) (to - from));

    return scratch.getArrayOfReadPointers();
}
} // namespace kelmora::manual
