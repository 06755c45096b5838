#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace kelmora::manual
{
/** The take as a render receives it; built by the preparation job and copied into each render job. */
struct SourceAudio
{
    /** The take at sampleRate. */
    std::shared_ptr<const juce::AudioBuffer<float>> audio;

    /** Mono analysis signal at the same rate. */
    std::shared_ptr<const std::vector<float>> mono;

    double sampleRate = 0.0;

    /** The take's content hash, 16 lower-case hexadecimal digits. */
    juce::String hash;
};
} // namespace kelmora::manual
