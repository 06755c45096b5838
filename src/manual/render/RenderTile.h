#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace kelmora::manual
{
/**
    One rendered patch that replaces a stretch of a take's base audio.
    Immutable once shared (held through shared pointers to const).
*/
struct RenderTile
{
    /** Reuse key: equal non-zero keys mean equal audio; 0 for assembled patches
        that are played and never looked up. */
    std::uint64_t key = 0;

    /** First sample of the patch on the base audio's timeline. */
    std::int64_t start = 0;

    /** The patch; as many channels as the base audio. */
    juce::AudioBuffer<float> audio;

    std::int64_t end() const { return start + audio.getNumSamples(); }
};
} // namespace kelmora::manual
