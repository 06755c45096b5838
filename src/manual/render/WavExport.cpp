#include "manual/render/WavExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kelmora::manual
{
namespace
{
    juce::Result cannotWrite (const juce::File& target)
    {
        return juce::Result::fail ("Cannot write " + target.getFullPathName());
    }

    /** Writes the whole take as WAV through the stream, which the writer takes over. True only
        when every byte reached the file: the writes succeeded, the stream reports no error after
        its final flush, and the file is as long as what was written. */
    bool writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, std::unique_ptr<juce::OutputStream> stream,
                   const juce::File& file)
    {
        auto* const output = stream.get();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (output, sampleRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        auto written = writer->writeFromFloatArrays (audio.getArrayOfReadPointers(), audio.getNumChannels(), audio.getNumSamples())
                    && writer->flush();

        output->flush();
        // The data ends here; the writer pads odd-length data to an even length.
        const auto expectedSize = (output->getPosition() + 1) & ~(juce::int64) 1;
        if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (output))
            written = written && fileStream->getStatus().wasOk();

        writer.reset(); // completes the header and closes the file
        return written && file.getSize() == expectedSize;
    }
} // namespace

juce::Result refuseFolderTarget (const juce::File& target)
{
    if (target.isDirectory())
        return juce::Result::fail ("Cannot write " + target.getFullPathName() + " (it is a folder)");
    return juce::Result::ok();
}

std::unique_ptr<juce::OutputStream> openFileOutputStream (const juce::File& file, int bufferBytes)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, (size_t) bufferBytes);
    if (stream->failedToOpen())
        return nullptr;
    return stream;
}

std::unique_ptr<juce::OutputStream> openExportFileStream (const juce::File& file)
{
    constexpr int streamBufferBytes = 16384;
    return openFileOutputStream (file, streamBufferBytes);
}

juce::Result exportWav (const RenderSnapshot& snapshot, const juce::File& target)
{
    return exportWavThrough (snapshot, target, openExportFileStream);
}

juce::Result exportWavThrough (const RenderSnapshot& snapshot, const juce::File& target, const ExportStreamOpener& openStream)
{
    if (snapshot.base == nullptr || snapshot.base->getNumSamples() == 0 || snapshot.base->getNumChannels() == 0)
        return juce::Result::fail ("Nothing to export");
    if (auto folder = refuseFolderTarget (target); folder.failed())
        return folder;

    const auto channels = snapshot.base->getNumChannels();
    const auto length = snapshot.base->getNumSamples();
    auto audio = std::make_unique<juce::AudioBuffer<float>> (channels, length);
    snapshot.read (audio->getArrayOfWritePointers(), channels, 0, 0, length, true);

    juce::TemporaryFile temporary (target);
    auto stream = openStream (temporary.getFile());
    if (stream == nullptr)
    {
        temporary.deleteTemporaryFile();
        return cannotWrite (target);
    }

    const auto written = writeWav (*audio, snapshot.sampleRate, std::move (stream), temporary.getFile());
    audio.reset();

    if (! written)
    {
        temporary.deleteTemporaryFile();
        return cannotWrite (target);
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        temporary.deleteTemporaryFile();
        return juce::Result::fail ("Cannot replace " + target.getFullPathName());
    }
    return juce::Result::ok();
}
} // namespace kelmora::manual
