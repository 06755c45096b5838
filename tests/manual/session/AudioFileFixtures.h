#pragma once

#include "support/ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace kelmora::test
{
/** Writes a buffer through any of JUCE's formats; quality index as the format lists them. */
inline void writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                            double sampleRate, int bitsPerSample, int qualityIndex = 0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, qualityIndex));
    ASSERT_NE (writer, nullptr) << format.getFormatName() << " refused " << sampleRate << " Hz, "
                                << audio.getNumChannels() << " channels, " << bitsPerSample << " bits";
    stream.release(); // the writer owns it now
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** A stereo phrase whose channels differ: two sines and a little seeded noise, within ±0.8. */
inline juce::AudioBuffer<float> stereoPhrase (int length, double sampleRate, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        audio.setSample (0, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)) + noise (random));
        audio.setSample (1, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t)) + noise (random));
    }
    return audio;
}
} // namespace kelmora::test
