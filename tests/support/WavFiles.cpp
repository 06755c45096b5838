/*
 * Moves audio between WAV files and float buffers through JUCE's WAV format, turning failures into
 * messages that name the file. Writing checks its arguments, clears the target, opens a stream and
 * passes it to a writer; the vector overload wraps its samples in a one-channel buffer and takes
 * the same path. Reading fills a local buffer first, so the caller's arguments change only once
 * everything before has succeeded.
 */
#include "support/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kelmora::test
{
juce::Result WavFiles::write (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                              double sampleRate, int bitsPerSample)
{
    // Both argument checks come before the old file is deleted, so a call with 20 bits or no
    // channels leaves an existing file as it was.
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": a WAV file here is 16-bit, 24-bit or 32-bit float, not "
                                   + juce::String (bitsPerSample) + "-bit.");
    if (buffer.getNumChannels() == 0)
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": the buffer has no channels.");

    // FileOutputStream appends to an existing file: start from an empty one.
    if (! file.getParentDirectory().createDirectory() || (file.exists() && ! file.deleteFile()))
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": the file or its folder cannot be replaced.");

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));
    // On refusal the stream is still owned here and closes on return; an earlier file of that name
    // is already gone by now.
    if (writer == nullptr)
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": the WAV writer refused "
                                   + juce::String (sampleRate) + " Hz with " + juce::String (buffer.getNumChannels()) + " channels.");
    stream.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": writing the samples failed.");
    // The writer is destroyed on return, which completes the WAV header and closes the file, so
    // the caller can read it straight away.
    return juce::Result::ok();
}

juce::Result WavFiles::write (const juce::File& file, const std::vector<float>& monoSamples,
                              double sampleRate, int bitsPerSample)
{
    juce::AudioBuffer<float> buffer (1, (int) monoSamples.size());
    buffer.copyFrom (0, 0, monoSamples.data(), (int) monoSamples.size());
    return write (file, buffer, sampleRate, bitsPerSample);
}

juce::Result WavFiles::read (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("Cannot read " + file.getFullPathName() + ": the file does not exist.");

    auto stream = file.createInputStream();
    if (stream == nullptr)
        return juce::Result::fail ("Cannot read " + file.getFullPathName() + ": the file cannot be opened.");

    juce::WavAudioFormat format;
    // Passing false leaves the stream with the unique_ptr when no reader can be made, so it is
    // deleted exactly once.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.get(), false));
    if (reader == nullptr)
        return juce::Result::fail ("Cannot read " + file.getFullPathName() + ": it is not a WAV file.");
    stream.release(); // the reader owns the stream now

    // The length is 64-bit but buffer sizes are int: the casts below hold up to 2147483647 samples
    // per channel, about 12.4 hours at 48 kHz.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return juce::Result::fail ("Cannot read " + file.getFullPathName() + ": it is too long for one buffer.");

    juce::AudioBuffer<float> loaded ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&loaded, 0, loaded.getNumSamples(), 0, true, true))
        return juce::Result::fail ("Cannot read " + file.getFullPathName() + ": the sample data is damaged or cut short.");

    buffer = std::move (loaded);
    sampleRate = reader->sampleRate;
    return juce::Result::ok();
}
} // namespace kelmora::test
