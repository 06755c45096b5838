#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace kelmora::manual
{
/**
    The identity of a take's audio: which file or host source it is, its format
    and a content hash that recognises the same audio under another name or path.
    A plain value type; any thread may copy it.
*/
struct SourceAsset
{
    juce::String id;   ///< identifier of the source; empty = no source
    juce::String name; ///< display name of the take
    juce::String path; ///< file the take's audio was read from
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 length = 0; ///< samples
    juce::String hash;      ///< content hash of the samples, lower-case hexadecimal

    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;
    static constexpr juce::int64 maxLength = 2147483647;

    /** A usable identity: an id, a rate of 8 to 384 kHz, mono or stereo, 1 to 2^31 - 1 samples. */
    bool isValid() const noexcept
    {
        return id.isNotEmpty() && std::isfinite (sampleRate) && sampleRate >= minSampleRate
               && sampleRate <= maxSampleRate && (channels == 1 || channels == 2) && length >= 1
               && length <= maxLength;
    }

    /** Length in seconds; 0 while the rate is unknown. */
    double durationSeconds() const noexcept { return sampleRate > 0.0 ? (double) length / sampleRate : 0.0; }
};
} // namespace kelmora::manual
