#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelmora::ara
{
/**
    The part of a host-document renderer that the processor's preparation
    reaches: resources for a sample rate and block size, and their release.
    Message thread (or the host's preparation thread), while no audio runs.
*/
class Renderer
{
public:
    virtual ~Renderer() = default;

    virtual void prepareToPlay (double sampleRate, int maximumBlockSize, int numChannels,
                                juce::AudioProcessor::ProcessingPrecision precision, bool alwaysNonRealtime) = 0;
    virtual void releaseResources() = 0;
};
} // namespace kelmora::ara
