#include "manual/render/WavExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kelmora::manual
{
namespace
{
    /** Why no stream could be opened on the temporary file beside target (its folder exists). */
    juce::String whyNotOpened (const juce::File& target)
    {
        return target.getParentDirectory().hasWriteAccess() ? "A file cannot be created there" : "The folder takes no new files";
    }

    /** A write the disk took short leaves the stream without an error; one more byte at the end of
        what reached the file, forced out, makes the disk say why (the file is thrown away anyway). */
    void askTheDiskWhy (juce::FileOutputStream& stream, const juce::File& file)
    {
        const char probe = 0;
        stream.setPosition (file.getSize());
        stream.write (&probe, 1);
        stream.flush();
    }

    /** Writes the whole take as WAV through the stream, which the writer takes over. Ok only
        when every byte reached the file: the writes succeeded, the stream reports no error after
        its final flush, and the file is as long as what was written; else the reason. */
    juce::Result writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, std::unique_ptr<juce::OutputStream> stream,
                           const juce::File& file)
    {
        auto* const output = stream.get();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (output, sampleRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail ("No WAV writer could be made for it");
        stream.release(); // the writer owns it now

        const auto accepted = writer->writeFromFloatArrays (audio.getArrayOfReadPointers(), audio.getNumChannels(), audio.getNumSamples())
                           && writer->flush();

        output->flush();
        // The data ends here; the writer pads odd-length data to an even length.
        const auto expectedSize = (output->getPosition() + 1) & ~(juce::int64) 1;
        auto status = juce::Result::ok();
        if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (output))
        {
            if (fileStream->getStatus().wasOk() && (! accepted || file.getSize() < output->getPosition()))
                askTheDiskWhy (*fileStream, file);
            status = fileStream->getStatus(); // the disk's own error, such as "No space left on device"
        }

        writer.reset(); // completes the header and closes the file
        if (status.failed())
            return status;
        if (! accepted)
            return juce::Result::fail ("The data could not be written");
        if (const auto size = file.getSize(); size != expectedSize)
            return juce::Result::fail ("The file was written with " + juce::String (size) + " of its "
                                       + juce::String (expectedSize) + " bytes");
        return juce::Result::ok();
    }
} // namespace

juce::Result cannotWrite (const juce::File& target, const juce::String& reason)
{
    return juce::Result::fail ("Cannot write " + target.getFullPathName() + ": " + reason);
}

juce::Result refuseFolderTarget (const juce::File& target)
{
    if (target.isDirectory())
        return juce::Result::fail ("Cannot write " + target.getFullPathName() + " (it is a folder)");
    if (! target.getParentDirectory().isDirectory())
        return cannotWrite (target, "Its folder does not exist");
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
        return cannotWrite (target, whyNotOpened (target));
    }

    const auto written = writeWav (*audio, snapshot.sampleRate, std::move (stream), temporary.getFile());
    audio.reset();

    if (written.failed())
    {
        temporary.deleteTemporaryFile();
        return cannotWrite (target, written.getErrorMessage());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        temporary.deleteTemporaryFile();
        return juce::Result::fail ("Cannot replace " + target.getFullPathName());
    }
    return juce::Result::ok();
}
} // namespace kelmora::manual
