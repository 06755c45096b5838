/*
 * Lends out snapshot audio through one reused scratch whose channel count is fixed at construction
 * while its length can only grow.
 */
#include "manual/render/AudioFeed.h"

#include <algorithm>

namespace kelmora::manual
{
AudioFeed::AudioFeed (const RenderSnapshot& sourceToRead, int channels, bool readTiles, int initialCapacity)
    : source (sourceToRead), withTiles (readTiles), scratch (channels, std::max (1, initialCapacity))
{
}

const float* const* AudioFeed::read (std::int64_t start, int count)
{
    count = std::max (0, count);
    // Old samples are dropped, since the read below fills the span.
    if (count > scratch.getNumSamples())
        scratch.setSize (scratch.getNumChannels(), count, false, false, true);

    source.read (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), 0, start, count, withTiles);
    return scratch.getArrayOfReadPointers();
}
} // namespace kelmora::manual
