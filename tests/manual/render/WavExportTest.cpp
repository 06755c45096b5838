#include "manual/render/WavExport.h"
#include "support/ExportFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>

namespace kelmora::test::wav_export_test
{
using kelmora::manual::exportWav;
using kelmora::manual::exportWavThrough;
using kelmora::manual::RenderSnapshot;
using kelmora::manual::RenderTile;
using kelmora::test::DiskFullStream;
using kelmora::test::RefusingStream;
using kelmora::test::ScratchFolder;

namespace
{
/** A take of `channels` channels with one tile over part of it; samples within full scale. */
RenderSnapshot makeSnapshot (int channels, int length, double sampleRate)
{
    auto base = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            base->setSample (c, i, 0.8f * (float) std::sin (0.01 * i + c));

    auto tile = std::make_shared<RenderTile>();
    tile->start = length / 3;
    tile->audio.setSize (channels, length / 4);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < tile->audio.getNumSamples(); ++i)
            tile->audio.setSample (c, i, -0.5f + 0.001f * (float) (i % 1000) - 0.1f * (float) c);

    RenderSnapshot snapshot;
    snapshot.base = base;
    snapshot.tiles.push_back (tile);
    snapshot.sampleRate = sampleRate;
    return snapshot;
}

void writeText (const juce::File& file, const char* text)
{
    ASSERT_TRUE (file.replaceWithText (text));
}

} // namespace

TEST (WavExport, NothingToExportCreatesNoFile)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("take.wav");

    RenderSnapshot empty;
    EXPECT_EQ (exportWav (empty, target).getErrorMessage(), "Nothing to export");

    RenderSnapshot silent;
    silent.base = std::make_shared<juce::AudioBuffer<float>> (2, 0);
    silent.sampleRate = 48000.0;
    EXPECT_EQ (exportWav (silent, target).getErrorMessage(), "Nothing to export");
    EXPECT_TRUE (scratch.entries().isEmpty());
}

// The file holds 24-bit samples at the snapshot's rate with the base's channels, equal to what the
// snapshot plays with its tiles (within 24-bit rounding); an existing target is replaced.
TEST (WavExport, WritesWhatTheSnapshotPlays)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("edited.wav");
    writeText (target, "an older export");

    for (const auto& [channels, rate] : { std::pair { 1, 44100.0 }, std::pair { 2, 96000.0 }, std::pair { 1, 22050.0 } })
    {
        const auto length = 20001; // odd, so a mono file's data is padded to an even length
        const auto snapshot = makeSnapshot (channels, length, rate);
        const auto result = exportWav (snapshot, target);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (scratch.entries(), juce::StringArray ("edited.wav"));

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (target.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ ((int) reader->numChannels, channels);
        EXPECT_EQ (reader->sampleRate, rate);
        ASSERT_EQ (reader->lengthInSamples, length);

        juce::AudioBuffer<float> fromFile (channels, length), expected (channels, length);
        reader->read (&fromFile, 0, length, 0, true, true);
        snapshot.read (expected.getArrayOfWritePointers(), channels, 0, 0, length, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (fromFile.getSample (c, i), expected.getSample (c, i), 1.0 / (1 << 23)) << "channel " << c << ", sample " << i;
    }
}

// Every failure leaves the old target as it was and no temporary file behind, and says why.
TEST (WavExport, FailedWritesKeepTheOldFile)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("edited.wav");
    writeText (target, "the previous export");
    const auto snapshot = makeSnapshot (2, 50000, 48000.0);
    const auto expectWriteFailure = [&] (const juce::Result& result, const juce::String& reason, const char* what)
    {
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Cannot write " + target.getFullPathName() + ": " + reason))
            << what << ": " << result.getErrorMessage();
        EXPECT_EQ (target.loadFileAsString(), "the previous export") << what;
        EXPECT_EQ (scratch.entries(), juce::StringArray ("edited.wav")) << what;
    };

    // The disk fills up: the writes seem to succeed but the file stays short.
    for (const juce::int64 limit : { 0, 100, 16384, 250000 })
        expectWriteFailure (exportWavThrough (snapshot, target,
                                              [limit] (const juce::File& file) { return std::make_unique<DiskFullStream> (file, limit); }),
                            "The file was written with " + juce::String (limit) + " of its ", "disk full");

    expectWriteFailure (exportWavThrough (snapshot, target, [] (const juce::File&) { return std::make_unique<RefusingStream>(); }),
                        "The data could not be written", "refused writes");
    expectWriteFailure (exportWavThrough (snapshot, target, [] (const juce::File&) { return nullptr; }),
                        "A file cannot be created there", "no stream");

    // With every byte arriving, the same path succeeds.
    const auto whole = exportWavThrough (snapshot, target, [] (const juce::File& file) { return std::make_unique<DiskFullStream> (file, 1 << 30); });
    EXPECT_TRUE (whole.wasOk()) << whole.getErrorMessage();
    EXPECT_EQ (scratch.entries(), juce::StringArray ("edited.wav"));
}

TEST (WavExport, UnwritableFolderOrTargetFail)
{
    ScratchFolder scratch;
    const auto snapshot = makeSnapshot (1, 1000, 44100.0);

    // A folder that cannot hold files: its path names a regular file.
    const auto notAFolder = scratch.folder.getChildFile ("plain");
    writeText (notAFolder, "x");
    const auto inside = notAFolder.getChildFile ("edited.wav");
    EXPECT_EQ (exportWav (snapshot, inside).getErrorMessage(), "Cannot write " + inside.getFullPathName() + ": Its folder does not exist");

    // A target that is a folder, empty or not, is refused and left as it was.
    const auto folderTarget = scratch.folder.getChildFile ("taken.wav");
    folderTarget.createDirectory();
    writeText (folderTarget.getChildFile ("keep"), "y");
    const auto emptyFolder = scratch.folder.getChildFile ("empty.wav");
    emptyFolder.createDirectory();
    for (const auto& folder : { folderTarget, emptyFolder })
    {
        EXPECT_EQ (exportWav (snapshot, folder).getErrorMessage(), "Cannot write " + folder.getFullPathName() + " (it is a folder)");
        EXPECT_TRUE (folder.isDirectory());
    }
    EXPECT_EQ (scratch.entries(), juce::StringArray ({ "empty.wav", "plain", "taken.wav" }));
}

TEST (WavExport, ReadOnlyFolderFails)
{
    const auto snapshot = makeSnapshot (1, 1000, 44100.0);
    if (::geteuid() == 0)
    {
        // Permissions do not bind the superuser; the process file system takes no new files from anyone.
        const juce::File target ("/proc/tallowmere-export-test.wav");
        EXPECT_EQ (exportWav (snapshot, target).getErrorMessage(), "Cannot write " + target.getFullPathName() + ": A file cannot be created there");
        EXPECT_FALSE (target.exists());
        return;
    }

    ScratchFolder scratch;
    const auto locked = scratch.folder.getChildFile ("locked");
    locked.createDirectory();
    const auto lockedTarget = locked.getChildFile ("edited.wav");
    writeText (lockedTarget, "old");
    ASSERT_TRUE (locked.setReadOnly (true));
    EXPECT_EQ (exportWav (snapshot, lockedTarget).getErrorMessage(),
               "Cannot write " + lockedTarget.getFullPathName() + ": The folder takes no new files");
    EXPECT_EQ (lockedTarget.loadFileAsString(), "old");
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
} // namespace kelmora::test::wav_export_test
