#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace kelmora::manual
{
/**
    Hands spans of a buffer to the time stretcher: copies channels over [start, start + count)
    into a scratch that grows on demand, with silence wherever the span lies outside the
    buffer. One owner thread.
*/
class AudioFeed
{
public:
    AudioFeed (const juce::AudioBuffer<float>& source, int initialCapacity);

    /** Pointers to count samples per channel, valid until the next call. */
    const float* const* read (std::int64_t start, int count);

private:
    const juce::AudioBuffer<float>& source;
    juce::AudioBuffer<float> scratch;
};
} // namespace kelmora::manual
