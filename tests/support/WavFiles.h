#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace kelmora::test
{
/**
    WAV fixtures for tests: write a buffer as 16-bit, 24-bit or 32-bit float
    WAV (replacing any existing file) and read one back. Failures come back
    as a juce::Result with a sentence naming the file. Any thread; allocates.
*/
class WavFiles
{
public:
    /** bitsPerSample: 16 or 24 (integer PCM) or 32 (IEEE float). */
    static juce::Result write (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                               double sampleRate, int bitsPerSample = 24);
    static juce::Result write (const juce::File& file, const std::vector<float>& monoSamples,
                               double sampleRate, int bitsPerSample = 24);

    /** On success replaces `buffer` with the file's channels and sets `sampleRate`; on failure leaves both alone. */
    static juce::Result read (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate);
};
} // namespace kelmora::test
