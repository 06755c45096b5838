#pragma once

#include "manual/render/RenderSnapshot.h"

#include <cstdint>

namespace kelmora::manual
{
/**
    Hands spans of a snapshot's audio (its base with or without its tiles) to the time
    stretcher: reads [start, start + count) into a scratch that grows on demand, silent
    wherever the span lies outside the base. One owner thread.
*/
class AudioFeed
{
public:
    AudioFeed (const RenderSnapshot& source, int channels, bool withTiles, int initialCapacity);

    /** Pointers to count samples per channel, valid until the next call. */
    const float* const* read (std::int64_t start, int count);

private:
    const RenderSnapshot& source;
    bool withTiles;
    juce::AudioBuffer<float> scratch;
};
} // namespace kelmora::manual
