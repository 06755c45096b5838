/*
 * Checks the import of an audio file into a take, from refusals through damaged and piped files to
 * the digests made from the samples. Files are built in a scratch folder, apart from the stored
 * ones written by sox, altered byte by byte where a case needs it, then imported and compared with
 * what was written. Refusal and damage cases also ask the header check, which has to agree on
 * whatever a header can show, and damaged files are imported a second time from memory. The last
 * tests hand buffers straight to the analysis signal, the overview and the hash, and compare the
 * results with values worked out by hand.
 */
#include "manual/session/AudioFileImport.h"

#include "manual/session/AudioFileFixtures.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace kelmora::manual
{
namespace
{
using test::ScratchFolder;
using test::WavFiles;

// Puts the output next to the file and makes progress optional; without one, an empty function is
// passed on.
juce::Result import (const juce::File& file, std::shared_ptr<const ImportedAudio>& take,
                     const std::function<bool (float)>& progress = nullptr)
{
    return importAudioFile (file, progress, take);
}

juce::AudioBuffer<float> constantBuffer (int channels, int length, float value)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, length);
    return audio;
}

// A failed assertion returns from this helper alone, so the test that called it goes on.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 16)
{
    ASSERT_TRUE (WavFiles::write (file, audio, rate, bits).wasOk()) << file.getFullPathName();
}

/** Where the chunk named id starts in a WAV or AIFF file's bytes (its header comes before any sample). */
size_t chunkOffset (const juce::MemoryBlock& bytes, const char* id)
{
    // The search starts at 12, past the container's id, size and type, and moves byte by byte
    // rather than from chunk to chunk, so it does not depend on the sizes in the file being right.
    // The bound leaves room for a 4-byte id and a 4-byte size.
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, id, 4) == 0)
            return i;
    ADD_FAILURE() << "no " << id << " chunk";
    return 0;
}

/** Overwrites 32 bits at `offset` past the start of the named chunk, or of the file when the name is empty;
    offset 4 of a chunk is its size. */
void writeSize (const juce::File& file, const char* chunk, std::uint32_t value, bool bigEndian, size_t offset = 4)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // An empty name with the default offset reaches byte 4, the container's overall size. Offset
    // 10 of an AIFF COMM chunk is its frame count, after the 8-byte chunk header and 2 bytes of
    // channel count.
    const auto at = (std::strlen (chunk) == 0 ? 0 : chunkOffset (bytes, chunk)) + offset;
    auto* data = static_cast<std::uint8_t*> (bytes.getData());
    // 0x7ffff000 is stored as 00 f0 ff 7f when little-endian (WAV) and as 7f ff f0 00 when
    // big-endian (AIFF).
    for (int b = 0; b < 4; ++b)
        data[at + (size_t) b] = (std::uint8_t) ((value >> (8 * (bigEndian ? 3 - b : b))) & 0xff);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

//==============================================================================
// Every refusal, each on the smallest file that shows it, in the order the checks run.
TEST (AudioFileImportRefusals, EachCheckGivesItsOneLineMessage)
{
    ScratchFolder folder;
    // The lowest rate the import accepts, which keeps a 30-minute file down to 14,400,000 samples.
    const double rate = 8000.0;
    const int thirtyMinutes = (int) (rate * 1800.0);

    // make builds the file inside the loop, just before it is used, and expected receives that
    // file because some messages quote its full path.
    struct Case
    {
        const char* what;
        std::function<juce::File()> make;
        std::function<juce::String (const juce::File&)> expected;
    };

    const std::vector<Case> cases {
        { "missing file", [&] { return folder.file ("missing.wav"); },
          [] (const juce::File& f) { return "File not found: " + f.getFullPathName(); } },
        { "a folder", [&] { auto f = folder.file ("folder.wav"); f.createDirectory(); return f; },
          [] (const juce::File& f) { return "File not found: " + f.getFullPathName(); } },
        { "no path at all", [] { return juce::File(); }, [] (const juce::File&) { return juce::String ("File not found: "); } },
        { "damaged header",
          [&]
          {
              auto f = folder.file ("damaged.wav");
              f.replaceWithText ("RIFF\x10\x00\x00\x00WAVEjunk that is no audio");
              return f;
          },
          [] (const juce::File&) { return juce::String ("Unsupported or damaged audio file: damaged.wav"); } },
        { "a WAV under a name no format claims",
          [&]
          {
              // The bytes are a valid WAV, so the refusal can come from the name alone.
              auto f = folder.file ("take.mp3");
              writeWav (f, constantBuffer (1, 100, 0.1f), rate);
              return f;
          },
          [] (const juce::File&) { return juce::String ("Unsupported or damaged audio file: take.mp3"); } },
        { "3 channels (checked before the rate)",
          [&]
          {
              auto f = folder.file ("three.wav");
              writeWav (f, constantBuffer (3, 100, 0.1f), 4000.0);
              return f;
          },
          [] (const juce::File&) { return juce::String ("Manual Mode needs a mono or stereo vocal (this file has 3 channels)"); } },
        { "6 channels",
          [&]
          {
              auto f = folder.file ("six.wav");
              writeWav (f, constantBuffer (6, 10, 0.1f), rate);
              return f;
          },
          [] (const juce::File&) { return juce::String ("Manual Mode needs a mono or stereo vocal (this file has 6 channels)"); } },
        { "empty",
          [&]
          {
              auto f = folder.file ("empty.wav");
              writeWav (f, juce::AudioBuffer<float> (1, 0), rate);
              return f;
          },
          [] (const juce::File&) { return juce::String ("The file has no audio"); } },
        { "4000 Hz",
          [&]
          {
              auto f = folder.file ("low.wav");
              writeWav (f, constantBuffer (1, 100, 0.1f), 4000.0);
              return f;
          },
          [] (const juce::File&)
          { return juce::String ("The file's sample rate (4000 Hz) is outside the range Manual Mode accepts (8000 to 384000 Hz)"); } },
        { "30 minutes and one sample",
          [&]
          {
              auto f = folder.file ("long.wav");
              writeWav (f, constantBuffer (1, thirtyMinutes + 1, 0.1f), rate);
              return f;
          },
          [] (const juce::File&) { return juce::String ("The file is longer than 30 minutes"); } },
        { "30 minutes and one sample, written through a pipe",
          [&]
          {
              auto f = folder.file ("longpipe.wav");
              writeWav (f, constantBuffer (1, thirtyMinutes + 1, 0.1f), rate);
              // The data size becomes a placeholder that tells nothing about the length. The file
              // still holds 14,400,001 samples, one over the limit, and has to be refused for
              // those.
              writeSize (f, "data", 0x7ffff000u, false);
              return f;
          },
          [] (const juce::File&) { return juce::String ("The file is longer than 30 minutes"); } },
        { "NaN in the last block of the second channel",
          [&]
          {
              // Three full read blocks of 65536 and a last one of 17 samples. The NaN is the very
              // last sample of the second channel, so a check that skips the short block or looks
              // at the first channel alone would let it pass.
              auto audio = constantBuffer (2, 3 * 65536 + 17, 0.1f);
              audio.setSample (1, audio.getNumSamples() - 1, std::numeric_limits<float>::quiet_NaN());
              auto f = folder.file ("nan.wav");
              // Written at 32 bits, because 16-bit integer samples cannot carry a NaN.
              writeWav (f, audio, rate, 32);
              return f;
          },
          [] (const juce::File&) { return juce::String ("Audio contains non-finite samples"); } },
        { "an infinite sample",
          [&]
          {
              auto audio = constantBuffer (1, 1000, 0.1f);
              audio.setSample (0, 10, -std::numeric_limits<float>::infinity());
              auto f = folder.file ("inf.wav");
              writeWav (f, audio, rate, 32);
              return f;
          },
          [] (const juce::File&) { return juce::String ("Audio contains non-finite samples"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make();
        std::shared_ptr<const ImportedAudio> take;
        const auto result = import (file, take);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), c.expected (file));
        EXPECT_EQ (take, nullptr) << "a refusal hands over nothing";

        // The header check refuses the same way, reading no sample: only bad samples pass it.
        const auto header = checkAudioFile (file);
        if (c.expected (file) == "Audio contains non-finite samples")
            EXPECT_TRUE (header.wasOk()) << header.getErrorMessage();
        else
            EXPECT_EQ (header.getErrorMessage(), c.expected (file));
    }
}

//==============================================================================
// Damaged and unusual files: each is refused for its own reason, or imported with what it
// holds and a warning that says how much of the announced length that is.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that has a result.
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

/** The file's bytes held in memory (a take carried in saved state) import as the file does:
    the same refusal, or the same take, warning and name. */
void expectTheSameFromMemory (const juce::File& file, const juce::Result& fromFile,
                              const std::shared_ptr<const ImportedAudio>& take)
{
    // The bytes are read again here, so the file must not have changed since it was imported. The
    // file object goes along with them, and the path in the take is expected to match it.
    std::shared_ptr<const ImportedAudio> held;
    const auto fromMemory = importAudioFile (TakeSource (file, std::make_shared<const juce::MemoryBlock> (bytesOf (file))),
                                             nullptr, held);
    EXPECT_EQ (fromMemory.getErrorMessage(), fromFile.getErrorMessage()) << "from memory";
    // Both takes have to be empty or both set. Past this point one null check covers the two
    // pointers.
    ASSERT_EQ (held == nullptr, take == nullptr) << "from memory";
    if (take == nullptr)
        return;
    // The id is left out of the comparison, because two imports of one file get different ids.
    EXPECT_EQ (held->asset.hash, take->asset.hash) << "from memory";
    EXPECT_EQ (held->asset.length, take->asset.length) << "from memory";
    EXPECT_EQ (held->asset.path, take->asset.path) << "from memory";
    EXPECT_EQ (held->readWarning, take->readWarning) << "from memory";
}

void keepFirstBytes (const juce::File& file, size_t count)
{
    // A count beyond the file's size keeps the whole file.
    const auto bytes = bytesOf (file);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), std::min (count, bytes.getSize())));
}

/** Overwrites the little-endian size of the file's "data" chunk. */
void claimDataBytes (const juce::File& file, std::uint32_t size)
{
    auto bytes = bytesOf (file);
    auto* data = static_cast<char*> (bytes.getData());
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, "data", 4) == 0)
        {
            // Low byte first: 115,200,000 bytes (0x06ddd000) are stored as 00 d0 dd 06. The RIFF
            // size at the start of the file is left as it was.
            for (int b = 0; b < 4; ++b)
                data[i + 4 + (size_t) b] = (char) ((size >> (8 * b)) & 0xff);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return;
        }
    FAIL() << "no data chunk in " << file.getFullPathName();
}

/** Scrambles count bytes from the middle of the file with a fixed pattern. */
void damageMiddle (const juce::File& file, size_t count)
{
    auto bytes = bytesOf (file);
    auto* data = static_cast<unsigned char*> (bytes.getData());
    // The pattern depends on the position alone: the first three bytes are XORed with 0x5a, 0x7f
    // and 0xa4, so the same file gets the same damage on another run. The loop also stops at the
    // end of a file too short to hold count bytes after its middle.
    for (size_t i = 0, at = bytes.getSize() / 2; i < count && at + i < bytes.getSize(); ++i)
        data[at + i] = (unsigned char) (data[at + i] ^ (0x5a + 37 * i));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** A valid 64-bit floating-point WAV (format tag 3) of the given samples. */
void write64BitFloatWav (const juce::File& file, const std::vector<double>& samples, int rate)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (int) (samples.size() * 8);
    out.write ("RIFF", 4);
    // The RIFF size covers what follows it: 4 bytes for WAVE, 8 + 16 for the fmt chunk, 8 for the
    // data header, and the samples. 4800 samples make 38,400 data bytes and a size of 38,436.
    out.writeInt (4 + 8 + 16 + 8 + dataBytes);
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (3);
    out.writeShort (1);
    out.writeInt (rate);
    // One channel of 8-byte samples, so a second takes rate × 8 bytes and a frame takes 8.
    out.writeInt (rate * 8);
    out.writeShort (8);
    out.writeShort (64);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    for (auto x : samples)
        out.writeDouble (x);
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

TEST (AudioFileImportDamage, EachDamagedFileIsRefusedForItsCauseOrImportedWithAWarning)
{
    ScratchFolder folder;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const double rate = 48000.0;
    // In stereo the samples take 384,000 bytes at 16 bits and 576,000 at 24; the cuts in the cases
    // are counted from these sizes.
    const auto phrase = test::stereoPhrase (96000, rate, 3); // 2 s

    // A case either gives a refusal, and its other fields then go unused, or leaves it empty and
    // describes the imported take. The cases fill the fields by position, so the order of
    // declaration matters.
    struct Case
    {
        const char* what;
        std::function<juce::File()> make;
        juce::String refusal;     // expected refusal; empty: imported
        juce::int64 length = -1;  // imported length; -1: shorter than announced, not exact
        juce::String warning;     // the start of the imported take's warning; empty: none
        bool exact = true;        // the kept samples are the original's (false: damaged bytes)
    };
    const juce::String cutShort = "The file is cut short or damaged: only ";

    const std::vector<Case> cases {
        { "WAV announcing 10 minutes, holding 2 s",
          [&]
          {
              auto f = folder.file ("claims.wav");
              test::writeAudioFile (wav, f, phrase, rate, 16);
              // 115,200,000 bytes at 4 bytes a frame are 28,800,000 frames, or 10:00 at 48 kHz,
              // while the file holds 96,000.
              claimDataBytes (f, (std::uint32_t) (10 * 60 * 48000 * 4));
              return f;
          },
          {}, 96000, cutShort + "2.0 s of the 10:00 it announces could be read, so the take ends there" },
        { "WAV announcing 0x7fffffff bytes in a small file: a pipe's placeholder, what the file holds is the take",
          [&]
          {
              auto f = folder.file ("twogig.wav");
              test::writeAudioFile (wav, f, phrase, 44100.0, 16);
              // The size is above 0x7f000000, where the next case puts the smallest placeholder,
              // so it counts as an unknown length and no warning is due.
              claimDataBytes (f, 0x7fffffffu);
              return f;
          },
          {}, 96000, {} },
        { "WAV announcing one frame less than a pipe's smallest placeholder",
          [&]
          {
              auto f = folder.file ("underplaceholder.wav");
              test::writeAudioFile (wav, f, phrase, 44100.0, 16);
              // 2,130,706,428 bytes are 532,676,607 frames, which last 12,078.8 s at 44.1 kHz and
              // show as 3:21:19. One frame below the limit, the size is taken at its word and the
              // shortfall is reported.
              claimDataBytes (f, 0x7f000000u - 4);
              return f;
          },
          {}, 96000, cutShort + "2.2 s of the 3:21:19 it announces could be read, so the take ends there" },
        { "AIFF announcing one frame less than a pipe's smallest placeholder",
          [&]
          {
              auto f = folder.file ("underplaceholder.aiff");
              test::writeAudioFile (aiff, f, phrase, rate, 24);
              // The division drops bytes that do not fill a 6-byte frame, which leaves 355,117,737
              // frames after the subtraction, or 7398.3 s. COMM states this as frames and SSND as
              // bytes, so both are changed to agree. The 8 added for SSND are its offset and block
              // size fields.
              const auto frames = 0x7f000000u / 6 - 1;
              writeSize (f, "COMM", frames, true, 10);
              writeSize (f, "SSND", frames * 6 + 8, true);
              return f;
          },
          {}, 96000, cutShort + "2.0 s of the 2:03:18 it announces could be read, so the take ends there" },
        { "WAV cut in half",
          [&]
          {
              auto f = folder.file ("half.wav");
              test::writeAudioFile (wav, f, phrase, rate, 16);
              // Takes 48,000 frames of 4 bytes off the end, which leaves 1.0 s, while the header
              // goes on announcing 96,000 frames.
              keepFirstBytes (f, (size_t) f.getSize() - 48000 * 4);
              return f;
          },
          {}, 48000, cutShort + "1.0 s of the 2.0 s it announces could be read, so the take ends there" },
        { "AIFF cut in half",
          [&]
          {
              auto f = folder.file ("half.aiff");
              test::writeAudioFile (aiff, f, phrase, rate, 24);
              // The same second of audio at 24 bits, where a frame takes 6 bytes.
              keepFirstBytes (f, (size_t) f.getSize() - 48000 * 6);
              return f;
          },
          {}, 48000, cutShort + "1.0 s of the 2.0 s it announces could be read, so the take ends there" },
        { "FLAC cut in half",
          [&]
          {
              auto f = folder.file ("half.flac");
              test::writeAudioFile (flac, f, phrase, rate, 16);
              // Half the bytes of a compressed file need not be half its frames, so this case asks
              // for a length above 0 and below 96,000 instead of an exact one.
              keepFirstBytes (f, (size_t) f.getSize() / 2);
              return f;
          },
          {}, -1, cutShort },
        { "FLAC with damaged bytes",
          [&]
          {
              auto f = folder.file ("damaged.flac");
              test::writeAudioFile (flac, f, phrase, rate, 16);
              damageMiddle (f, 64);
              return f;
          },
          {}, -1, cutShort, false },
        { "Ogg Vorbis cut in half",
          [&]
          {
              auto f = folder.file ("half.ogg");
              test::writeAudioFile (ogg, f, phrase, rate, 16, 5);
              // Vorbis is lossy, so the kept samples are not compared with the phrase even though
              // the bytes that remain are untouched.
              keepFirstBytes (f, (size_t) f.getSize() / 2);
              return f;
          },
          {}, -1, "The file is cut short: its audio stops after ", false },
        { "Ogg Vorbis with damaged bytes",
          [&]
          {
              auto f = folder.file ("damaged.ogg");
              test::writeAudioFile (ogg, f, phrase, rate, 16, 5);
              // Damage inside the Ogg file does not shorten the take, unlike in the FLAC case: the
              // length stays 96,000 and the loss shows in the warning alone.
              damageMiddle (f, 64);
              return f;
          },
          {}, 96000, "The file is damaged: only its first ", false },
        { "WAV whose samples are all missing",
          [&]
          {
              auto f = folder.file ("headeronly.wav");
              test::writeAudioFile (wav, f, phrase, rate, 16);
              // Removes all 384,000 sample bytes, so the file ends with the data chunk's 8-byte
              // header. claimDataBytes still finds that header, because its loop accepts a match
              // whose size field ends exactly at the last byte.
              keepFirstBytes (f, (size_t) f.getSize() - 96000 * 4);
              claimDataBytes (f, 96000 * 4);
              return f;
          },
          "The file's header is damaged: it announces 2.0 s of audio, but the file holds none" },
        { "7999 Hz",
          [&]
          {
              auto f = folder.file ("low.wav");
              writeWav (f, constantBuffer (1, 8000, 0.1f), 7999.0);
              return f;
          },
          "The file's sample rate (7999 Hz) is outside the range Manual Mode accepts (8000 to 384000 Hz)" },
        { "400 kHz",
          [&]
          {
              auto f = folder.file ("high.wav");
              writeWav (f, constantBuffer (1, 8000, 0.1f), 400000.0);
              return f;
          },
          "The file's sample rate (400000 Hz) is outside the range Manual Mode accepts (8000 to 384000 Hz)" },
        { "64-bit float WAV",
          [&]
          {
              auto f = folder.file ("double.wav");
              write64BitFloatWav (f, std::vector<double> (4800, 0.25), 48000);
              return f;
          },
          "64-bit floating-point WAV files cannot be read (save it as 32-bit float or 24-bit): double.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make();
        std::shared_ptr<const ImportedAudio> take;
        const auto result = import (file, take);
        // Runs ahead of the branches below, so refused files are compared as well as imported
        // ones.
        expectTheSameFromMemory (file, result, take);
        if (c.refusal.isNotEmpty())
        {
            EXPECT_EQ (result.getErrorMessage(), c.refusal);
            // The header check has to find these faults by itself and report them in the same
            // words as the import.
            EXPECT_EQ (checkAudioFile (file).getErrorMessage(), c.refusal);
            EXPECT_EQ (take, nullptr);
            continue;
        }

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (checkAudioFile (file).wasOk());
        const auto length = take->asset.length;
        if (c.length >= 0)
            EXPECT_EQ (length, c.length);
        else
            EXPECT_LT (length, phrase.getNumSamples());
        EXPECT_GT (length, 0);
        EXPECT_EQ (take->audio.getNumSamples(), length) << "the take holds no more than was read";
        EXPECT_EQ (take->mono.size(), (size_t) length);
        if (c.warning.isEmpty())
            EXPECT_EQ (take->readWarning, juce::String());
        else
            EXPECT_TRUE (take->readWarning.startsWith (c.warning)) << take->readWarning;
        EXPECT_TRUE (take->asset.isValid());

        // What was kept is the file's own audio, never silence put in place of what was missing.
        if (! c.exact)
            continue;
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) std::min (length, (juce::int64) phrase.getNumSamples()); ++i)
                worst = std::max (worst, std::abs (take->audio.getSample (ch, i) - phrase.getSample (ch, i)));
        // One 16-bit step with a small margin for rounding. The 24-bit AIFF cases are held to the
        // same, wider bound.
        EXPECT_LE (worst, 1.0f / 32768.0f * 1.0001f);
    }
}

//==============================================================================
// A program that writes a WAV or AIFF to a pipe cannot go back to fill in its lengths and
// leaves a placeholder: the length is not known, and the take is all the file holds.
TEST (AudioFileImportPipedFiles, PlaceholderLengthsImportWholeWithoutAWarning)
{
    ScratchFolder folder;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const double rate = 48000.0;
    const auto phrase = test::stereoPhrase (96000, rate, 5);

    struct Case
    {
        const char* what;
        std::function<juce::File()> make;
        float tolerance;
    };
    // One quantisation step of each depth, widened slightly for rounding.
    const float sixteenBits = 1.0f / 32768.0f * 1.0001f, twentyFourBits = 1.0f / 8388608.0f * 1.01f;
    const std::vector<Case> cases {
        { "WAV as sox writes it to a pipe",
          [&]
          {
              auto f = folder.file ("sox.wav");
              test::writeAudioFile (wav, f, phrase, rate, 16);
              // The RIFF size is the data size plus 36: 4 for WAVE, 24 for the fmt chunk and 8 for
              // the data header.
              writeSize (f, "", 0x7ffff000u + 36, false);
              writeSize (f, "data", 0x7ffff000u, false);
              return f;
          },
          sixteenBits },
        { "WAV with 0xFFFFFFFF sizes",
          [&]
          {
              auto f = folder.file ("ffff.wav");
              test::writeAudioFile (wav, f, phrase, rate, 24);
              // Both sizes are the largest that 32 bits can hold. As a byte count this is no whole
              // number of 6-byte frames, so a reader cannot expect a placeholder to divide evenly.
              writeSize (f, "", 0xffffffffu, false);
              writeSize (f, "data", 0xffffffffu, false);
              return f;
          },
          twentyFourBits },
        { "24-bit WAV whose placeholder is cut to whole frames",
          [&]
          {
              auto f = folder.file ("frames.wav");
              test::writeAudioFile (wav, f, phrase, rate, 24);
              // 0x7ffff000 leaves 4 over when divided by 6, so the size written is 0x7fffeffc, or
              // 357,913,258 whole frames. A comparison with the exact value 0x7ffff000 would miss
              // it.
              writeSize (f, "data", 0x7ffff000u - 0x7ffff000u % 6, false);
              return f;
          },
          twentyFourBits },
        { "AIFF with a placeholder of 0x7ffff000 bytes",
          [&]
          {
              auto f = folder.file ("placeholder.aiff");
              test::writeAudioFile (aiff, f, phrase, rate, 24);
              // Besides the samples, FORM counts 4 bytes of type, 26 of COMM and 16 of SSND header
              // and fields, which makes 46.
              writeSize (f, "", 0x7ffff000u + 46, true);
              writeSize (f, "COMM", 0x7ffff000u / 6, true, 10); // frames
              writeSize (f, "SSND", 0x7ffff000u + 8, true);
              return f;
          },
          twentyFourBits },
        { "AIFF with 0xFFFFFFFF sizes",
          [&]
          {
              auto f = folder.file ("ffff.aiff");
              test::writeAudioFile (aiff, f, phrase, rate, 16);
              writeSize (f, "", 0xffffffffu, true);
              writeSize (f, "COMM", 0xffffffffu, true, 10);
              writeSize (f, "SSND", 0xffffffffu, true);
              return f;
          },
          sixteenBits },
        { "WAV whose data chunk is followed by another chunk: the take ends where the data ends",
          [&]
          {
              auto f = folder.file ("list.wav");
              test::writeAudioFile (wav, f, phrase, rate, 16);
              // The stream opens an existing file at its end, so the new chunk lands after the
              // samples.
              juce::FileOutputStream out (f);
              out.write ("LIST", 4);
              // 4 bytes for INFO and 1000 × 4 for the filler.
              out.writeInt (4004);
              out.write ("INFO", 4);
              for (int i = 0; i < 1000; ++i)
                  out.writeInt (0x7fff7fff); // would be heard as loud clicks if read as samples
              // The bytes have to reach the file before its size is read.
              out.flush();
              const auto size = (std::uint32_t) f.getSize();
              // The container's size grows to take in the new chunk, while the data chunk keeps
              // its true size. Reading on to the end of the file would add 4012 bytes, or 1003
              // frames, to the take.
              writeSize (f, "", size - 8, false);
              return f;
          },
          sixteenBits },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make();
        EXPECT_TRUE (checkAudioFile (file).wasOk()) << checkAudioFile (file).getErrorMessage();
        std::shared_ptr<const ImportedAudio> take;
        const auto result = import (file, take);
        // Records the failure and moves on, where an ASSERT would end the test and skip the
        // remaining cases.
        if (! result.wasOk())
        {
            ADD_FAILURE() << result.getErrorMessage();
            continue;
        }
        EXPECT_EQ (take->asset.length, phrase.getNumSamples());
        EXPECT_EQ (take->audio.getNumSamples(), phrase.getNumSamples());
        EXPECT_EQ (take->readWarning, juce::String()) << "nothing was lost";

        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < phrase.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (take->audio.getSample (ch, i) - phrase.getSample (ch, i)));
        EXPECT_LE (worst, c.tolerance);
    }
}

//==============================================================================
// What sox writes to a pipe, kept as sox wrote it (fixtures/sox/make-fixtures made the files
// and says when to make them again): WAV and AIFF at each bit depth, mono and stereo. Each
// imports whole, without a warning, with the samples of the same signal written to a file sox
// could seek in, whose header announces what it holds.
juce::File soxFixtures (const char* folder)
{
    // The folder comes from a macro that the build has to define as a path.
    return juce::File (TALLOWMERE_SOX_FIXTURES).getChildFile (folder);
}

TEST (AudioFileImportPipedFiles, WhatSoxWritesToAPipeImportsWholeWithoutAWarning)
{
    auto piped = soxFixtures ("piped").findChildFiles (juce::File::findFiles, false);
    piped.sort();
    // With an empty or missing folder the loop below would pass without testing anything, so the
    // number of files is fixed.
    ASSERT_EQ (piped.size(), 20) << soxFixtures ("piped").getFullPathName();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& file : piped)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        std::shared_ptr<const ImportedAudio> reference, take;
        // The two folders pair their files by name, so a piped file needs a seekable one called
        // the same.
        const auto seekable = soxFixtures ("seekable").getChildFile (file.getFileName());
        const auto read = import (seekable, reference);
        ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();
        ASSERT_EQ (reference->asset.length, 441) << "0.01 s at 44100 Hz";
        ASSERT_EQ (reference->readWarning, juce::String());
        EXPECT_NEAR (reference->audio.getMagnitude (0, 441), 0.5f, 0.01f) << "a sine at half of full scale";

        // The piped file's header holds sox's placeholder: it announces more frames than the file has bytes.
        const std::unique_ptr<juce::AudioFormatReader> raw (formats.createReaderFor (file));
        ASSERT_NE (raw, nullptr);
        // A frame takes at least one byte, so a true frame count cannot exceed the file's size in
        // bytes; a larger one has to be a placeholder.
        EXPECT_GT (raw->lengthInSamples, file.getSize());

        EXPECT_TRUE (checkAudioFile (file).wasOk()) << checkAudioFile (file).getErrorMessage();
        const auto result = import (file, take);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (take->readWarning, juce::String()) << "nothing was lost";
        EXPECT_EQ (take->asset.length, reference->asset.length);
        EXPECT_EQ (take->audio.getNumChannels(), reference->audio.getNumChannels());
        // The comparison below reads 441 samples from both takes and uses one channel count for
        // the two, so it is skipped when either differs.
        if (take->asset.length != reference->asset.length || take->audio.getNumChannels() != reference->audio.getNumChannels())
            continue;
        // Compared sample for sample without a tolerance, since both files are expected to hold
        // the same quantised signal.
        for (int ch = 0; ch < take->audio.getNumChannels(); ++ch)
            EXPECT_TRUE (std::equal (take->audio.getReadPointer (ch), take->audio.getReadPointer (ch) + 441,
                                     reference->audio.getReadPointer (ch)))
                << "channel " << ch;
    }
}

//==============================================================================
// An Ogg file whose samples all decoded lost nothing, whatever surrounds its pages.

/** Clears the end-of-stream flag of the file's last page and mends that page's checksum. */
void dropEndOfStreamFlag (const juce::File& file)
{
    auto bytes = bytesOf (file);
    auto* data = static_cast<std::uint8_t*> (bytes.getData());
    // Searches back from the last place where four bytes fit, so the match found is the one
    // nearest the end of the file.
    size_t last = bytes.getSize() - 4;
    while (last > 0 && std::memcmp (data + last, "OggS", 4) != 0)
        --last;
    // Byte 5 of an Ogg page header holds its flags, and 0x04 marks the last page of a stream.
    ASSERT_NE (data[last + 5] & 0x04, 0) << "the writer ends its stream with the flag";
    data[last + 5] = (std::uint8_t) (data[last + 5] & ~0x04);

    // An Ogg checksum is computed with its own four bytes, 22 to 25 of the page, set to zero. With
    // a checksum that does not match, the decoder would drop the page, and the case would test
    // damage instead of a missing flag.
    std::memset (data + last + 22, 0, 4);
    std::uint32_t crc = 0;
    // The last page runs to the end of the file, so the loop needs no page length.
    for (size_t i = last; i < bytes.getSize(); ++i)
    {
        // A CRC-32 taken from the top bit down, starting at 0 and without a final inversion, as
        // Ogg defines it. The result is stored low byte first.
        crc ^= (std::uint32_t) data[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int b = 0; b < 4; ++b)
        data[last + 22 + (size_t) b] = (std::uint8_t) (crc >> (8 * b));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** Puts an ID3v2.4 tag of `payload` bytes (a title frame and padding) in front of the file. */
void prependId3Tag (const juce::File& file, int payload)
{
    juce::MemoryOutputStream out;
    out.write ("ID3\x04\x00\x00", 6);
    // The top bit of a size byte stays clear: 4096 is 32 × 128 and becomes 00 00 20 00. The size
    // leaves out the tag's own 10-byte header.
    for (int shift : { 21, 14, 7, 0 }) // the size in 7-bit bytes
        out.writeByte ((char) ((payload >> shift) & 0x7f));
    // A frame of 15 bytes: a 10-byte header announcing 5 bytes of content, then the encoding byte
    // and four letters. payload therefore has to be at least 15, or the padding count on the next
    // line wraps round.
    out.write ("TIT2\x00\x00\x00\x05\x00\x00\x03take", 15);
    out.writeRepeatedByte (0, (size_t) payload - 15);
    out << bytesOf (file);
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

TEST (AudioFileImportOgg, AFileWhoseSamplesAllDecodedGetsNoWarning)
{
    ScratchFolder folder;
    juce::OggVorbisAudioFormat ogg;
    const double rate = 48000.0;
    const auto phrase = test::stereoPhrase (144000, rate, 9); // 3 s

    // The unchanged file is the reference. The cases alter what surrounds the coded audio, so
    // length and hash have to come out the same as here.
    const auto plain = folder.file ("plain.ogg");
    test::writeAudioFile (ogg, plain, phrase, rate, 16, 5);
    std::shared_ptr<const ImportedAudio> reference;
    ASSERT_TRUE (import (plain, reference).wasOk());
    ASSERT_EQ (reference->readWarning, juce::String());

    const std::vector<std::pair<const char*, std::function<void (const juce::File&)>>> cases {
        { "an ID3v2 tag in front", [] (const juce::File& f) { prependId3Tag (f, 4096); } },
        { "an ID3v2 tag holding the capture pattern", [] (const juce::File& f)
          {
              prependId3Tag (f, 64);
              auto bytes = bytesOf (f);
              // The tag with its header covers bytes 0 to 73 and the title frame ends at byte 24,
              // so offset 40 lies in the padding. A search for the first OggS in the file would
              // take this one for a page.
              std::memcpy (static_cast<char*> (bytes.getData()) + 40, "OggS", 4);
              ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
          } },
        { "a last page without the end-of-stream flag", [] (const juce::File& f) { dropEndOfStreamFlag (f); } },
    };
    for (const auto& [what, change] : cases)
    {
        SCOPED_TRACE (what);
        const auto file = folder.file ("changed.ogg");
        // The copy replaces the file changed by the case before, so the changes do not add up.
        ASSERT_TRUE (plain.copyFileTo (file));
        change (file);

        std::shared_ptr<const ImportedAudio> take;
        const auto result = import (file, take);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        expectTheSameFromMemory (file, result, take);
        EXPECT_EQ (take->asset.length, reference->asset.length) << "every sample decoded";
        EXPECT_EQ (take->asset.hash, reference->asset.hash);
        EXPECT_EQ (take->readWarning, juce::String());
    }
}

TEST (AudioFileImportRefusals, ExactlyThirtyMinutesIsAccepted)
{
    ScratchFolder folder;
    const auto file = folder.file ("thirty.wav");
    // 14,400,000 samples, right at the limit; the refusal case uses one more.
    writeWav (file, constantBuffer (1, 8000 * 1800, 0.25f), 8000.0);

    std::shared_ptr<const ImportedAudio> take;
    const auto result = import (file, take);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (take->asset.length, 8000 * 1800);
    EXPECT_EQ (take->audio.getNumSamples(), 8000 * 1800);
}

TEST (AudioFileImportRefusals, StopWhileReadingOrDigestingCancelsWithNothingHandedOver)
{
    ScratchFolder folder;
    const auto file = folder.file ("take.wav");
    writeWav (file, test::stereoPhrase (5 * 65536, 44100.0, 3), 44100.0);

    // A first run that is not stopped counts how often progress is asked. The loop then repeats
    // the import and stops it at each of those questions in turn, so the number asked has to be
    // the same from run to run.
    int questions = 0;
    std::shared_ptr<const ImportedAudio> whole;
    ASSERT_TRUE (import (file, whole, [&] (float) { ++questions; return true; }).wasOk());
    EXPECT_GT (questions, 5 + 5 + 10 + 5) << "5 blocks read, then the analysis signal, the hash and the overview ask too";

    // A stop at any question, while reading or while the take is digested, hands over nothing.
    for (int stopAt = 1; stopAt <= questions; ++stopAt)
    {
        SCOPED_TRACE (stopAt);
        int asked = 0;
        std::shared_ptr<const ImportedAudio> take;
        // With stopAt = 1 the first question is already answered with false; with 3, two are let
        // through and the third stops the import.
        const auto result = import (file, take, [&] (float) { return ++asked < stopAt; });
        EXPECT_EQ (result.getErrorMessage(), "Import cancelled");
        EXPECT_EQ (take, nullptr);
        EXPECT_EQ (asked, stopAt) << "nothing more is asked once stopped";
    }
}

//==============================================================================
// Each supported format gives back the samples that were written to it.
TEST (AudioFileImportFormats, EveryFormatDecodesTheSameSamples)
{
    ScratchFolder folder;
    const double rate = 44100.0;
    const auto original = test::stereoPhrase (70000, rate, 11); // more than one read block

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        const char* name;
        juce::AudioFormat* format;
        int bits;
        int quality;
        float tolerance; // largest difference from the original
    };
    // The steps bound the rounding of integer formats. The 32-bit WAV has tolerance 0 in the
    // table, so its samples have to come back exactly.
    const float step16 = 1.0f / 32768.0f, step24 = 1.0f / 8388608.0f;
    const std::vector<Case> cases {
        { "take16.wav", &wav, 16, 0, step16 },        { "take24.wav", &wav, 24, 0, step24 },
        { "take32.wav", &wav, 32, 0, 0.0f },          { "take16.aiff", &aiff, 16, 0, step16 },
        { "take24.aif", &aiff, 24, 0, step24 },       { "take16.flac", &flac, 16, 0, step16 },
        { "take24.flac", &flac, 24, 0, step24 },      { "take.bwf", &wav, 24, 0, step24 },
    };

    std::map<juce::String, juce::String> hashByBits;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        test::writeAudioFile (*c.format, file, original, rate, c.bits, c.quality);

        std::shared_ptr<const ImportedAudio> take;
        const auto result = import (file, take);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        EXPECT_EQ (take->asset.name, file.getFileNameWithoutExtension());
        EXPECT_EQ (take->asset.path, file.getFullPathName());
        EXPECT_EQ (take->asset.sampleRate, rate);
        EXPECT_EQ (take->asset.channels, 2);
        EXPECT_EQ (take->asset.length, original.getNumSamples());
        EXPECT_TRUE (take->asset.isValid());
        EXPECT_EQ (take->readWarning, juce::String()) << "a whole file imports without a warning";
        EXPECT_EQ (take->mono.size(), (size_t) original.getNumSamples());
        // Rounded up to whole blocks of 256: 70,000 samples give 274.
        EXPECT_EQ (take->overview.minimum.size(), (size_t) (original.getNumSamples() + 255) / 256);

        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < original.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (take->audio.getSample (ch, i) - original.getSample (ch, i)));
        EXPECT_LE (worst, c.tolerance * 1.0001f);

        // The same quantised audio hashes alike whatever the container.
        const auto key = juce::String (c.bits);
        // The first file of a depth sets the hash and later ones have to match it. There is a
        // single 32-bit file, so that one is compared with itself.
        if (hashByBits.count (key) == 0)
            hashByBits[key] = take->asset.hash;
        EXPECT_EQ (take->asset.hash, hashByBits[key]);
    }
    EXPECT_NE (hashByBits["16"], hashByBits["24"]);
}

TEST (AudioFileImportFormats, OggVorbisDecodesWithinTheCodecTolerance)
{
    ScratchFolder folder;
    const double rate = 44100.0;
    const auto original = test::stereoPhrase (44100, rate, 5);
    juce::OggVorbisAudioFormat ogg;
    const auto file = folder.file ("take.ogg");
    test::writeAudioFile (ogg, file, original, rate, 16, ogg.getQualityOptions().size() - 1);

    std::shared_ptr<const ImportedAudio> take;
    const auto result = import (file, take);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_EQ (take->asset.length, original.getNumSamples());
    EXPECT_EQ (take->readWarning, juce::String());

    // Lossy: the error stays far below the signal (better than 30 dB on each channel).
    for (int ch = 0; ch < 2; ++ch)
    {
        double signal = 0.0, error = 0.0;
        for (int i = 0; i < original.getNumSamples(); ++i)
        {
            const double d = take->audio.getSample (ch, i) - original.getSample (ch, i);
            signal += (double) original.getSample (ch, i) * original.getSample (ch, i);
            error += d * d;
        }
        // 30 dB means an error energy below a thousandth of the signal's. The floor of 1e-30 keeps
        // the division defined if the decoded samples equal the originals.
        EXPECT_GT (10.0 * std::log10 (signal / std::max (error, 1e-30)), 30.0) << "channel " << ch;
    }
}

TEST (AudioFileImportFormats, ProgressClimbsToOneTenthWhileReadingAndIdsAreFresh)
{
    ScratchFolder folder;
    const auto file = folder.file ("take.wav");
    // Four full read blocks, hence the demand for at least four reports below.
    writeWav (file, test::stereoPhrase (4 * 65536, 48000.0, 9), 48000.0);

    std::vector<float> reported;
    std::shared_ptr<const ImportedAudio> first, second;
    ASSERT_TRUE (import (file, first, [&] (float p) { reported.push_back (p); return true; }).wasOk());
    ASSERT_TRUE (import (file, second).wasOk());

    ASSERT_GE (reported.size(), 4u);
    // The first report comes before anything has been read, so it is exactly 0.
    EXPECT_EQ (reported.front(), 0.0f);
    EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    EXPECT_LE (reported.back(), 0.1f);

    for (const auto* take : { first.get(), second.get() })
        EXPECT_TRUE (take->asset.id.length() == 32 && take->asset.id.containsOnly ("0123456789abcdef")) << take->asset.id;
    // The id belongs to one import and the hash to the audio: a second import of the same file
    // changes the first and keeps the second.
    EXPECT_NE (first->asset.id, second->asset.id);
    EXPECT_EQ (first->asset.hash, second->asset.hash);
}

//==============================================================================
// The analysis signal.
TEST (AnalysisMono, MonoIsCopiedAndPolarityFlippedStereoGivesTheLouderChannel)
{
    auto mono = test::stereoPhrase (5000, 44100.0, 1);
    // Cuts the phrase down to its left channel while keeping the samples.
    mono.setSize (1, 5000, true);
    const auto copied = analysisMono (mono);
    ASSERT_EQ (copied.size(), 5000u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (copied[(size_t) i], mono.getSample (0, i));

    // right = −scale · left: the mid is (nearly) silent, so one channel is taken whole.
    for (const float scale : { 1.0f, 2.0f, 0.5f })
    {
        SCOPED_TRACE (scale);
        // With scale 2 the mid is -0.5 × left and the side 1.5 × left, nine times the energy; with
        // 0.5 they are 0.25 and 0.75 × left, the same ratio. With 1 the mid is zero.
        juce::AudioBuffer<float> stereo (3, 5000);
        for (int i = 0; i < 5000; ++i)
        {
            stereo.setSample (0, i, mono.getSample (0, i));
            stereo.setSample (1, i, -scale * mono.getSample (0, i));
            stereo.setSample (2, i, 0.9f); // a third channel is ignored
        }
        const auto result = analysisMono (stereo);
        const int louder = scale > 1.0f ? 1 : 0; // equal energies pick the left channel
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (result[(size_t) i], stereo.getSample (louder, i)) << i;
    }

    EXPECT_TRUE (analysisMono (juce::AudioBuffer<float>()).empty());
    EXPECT_EQ (analysisMono (juce::AudioBuffer<float> (0, 0)).size(), 0u);
}

TEST (AnalysisMono, SideTakesOverOnlyInTheBlockWhereItDominatesWithRampsAtItsEdges)
{
    // Ten 2400-sample blocks of a centred signal, except block 4 which is all side.
    const int length = 10 * 2400;
    // In the side block the channels are opposite, so the mid is zero; in the other blocks they
    // are equal, so the side is zero. One of the two signals is silent at any sample, which makes
    // a wrong choice or a wrong weight plain to see.
    juce::AudioBuffer<float> audio (2, length);
    const auto centre = [] (int i) { return 0.3f * std::sin (0.01f * (float) i); };
    const auto side = [] (int i) { return 0.2f * std::sin (0.013f * (float) i + 1.0f); };
    for (int i = 0; i < length; ++i)
    {
        const bool inSideBlock = i / 2400 == 4;
        audio.setSample (0, i, inSideBlock ? side (i) : centre (i));
        audio.setSample (1, i, inSideBlock ? -side (i) : centre (i));
    }

    const auto result = analysisMono (audio);
    for (int i = 0; i < length; ++i)
    {
        const float left = audio.getSample (0, i), right = audio.getSample (1, i);
        // w is the side's share. It climbs from 0 at sample 9600 through 0.5 at 9840 to 1 at
        // 10080, holds to the end of the block, then falls from 1 at 12000 to 0 at 12480. Both
        // ramps lie after a block edge, so the fall happens inside block 5.
        float w = i / 2400 == 4 ? 1.0f : 0.0f;
        if (i >= 4 * 2400 && i < 4 * 2400 + 480)
            w = (float) (i - 4 * 2400) / 480.0f; // ramp up at the start of the side block
        if (i >= 5 * 2400 && i < 5 * 2400 + 480)
            w = 1.0f - (float) (i - 5 * 2400) / 480.0f; // and down at the start of the next
        // The shares of side and mid add up to 1, a straight crossfade.
        const float expected = (left - right) * 0.5f * w + (left + right) * 0.5f * (1.0f - w);
        ASSERT_NEAR (result[(size_t) i], expected, 1.0e-6f) << "sample " << i;
    }

    // Side that does not exceed twice the mid energy leaves the mid alone.
    juce::AudioBuffer<float> mild (2, 4800);
    for (int i = 0; i < 4800; ++i)
    {
        mild.setSample (0, i, 0.5f);
        mild.setSample (1, i, 0.1f); // mid 0.3, side 0.2: side energy 0.44 × mid
    }
    for (const float v : analysisMono (mild))
        ASSERT_FLOAT_EQ (v, 0.3f);
}

//==============================================================================
TEST (MakeOverview, BlocksOf256AndThe98thPercentilePeak)
{
    std::vector<float> mono (1000);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = (i % 2 == 0 ? 1.0f : -1.0f) * (float) i / 1000.0f;
    // Even samples are positive and odd ones negative, with a magnitude of index / 1000. Block 0
    // covers 0 to 255, so its maximum is 0.254 and its minimum -0.255; the last block covers 768
    // to 999.
    const auto overview = makeOverview (mono);
    ASSERT_EQ (overview.minimum.size(), 4u); // 256, 256, 256 and 232 samples
    ASSERT_EQ (overview.maximum.size(), 4u);
    EXPECT_FLOAT_EQ (overview.maximum[0], 254.0f / 1000.0f);
    EXPECT_FLOAT_EQ (overview.minimum[0], -255.0f / 1000.0f);
    EXPECT_FLOAT_EQ (overview.maximum[3], 998.0f / 1000.0f);
    EXPECT_FLOAT_EQ (overview.minimum[3], -999.0f / 1000.0f);
    // A block's peak is the larger of its two magnitudes: 0.255, 0.511, 0.767 and 0.999. Rank 2,
    // counted from 0, is 0.767, so the loudest block does not set the display peak here.
    EXPECT_FLOAT_EQ (overview.displayPeak, 767.0f / 1000.0f) << "floor(3 × 0.98) = rank 2 of the sorted peaks";

    // 200 blocks with peaks 1..200 (in reverse): rank floor(199 × 0.98) = 195 holds 196.
    std::vector<float> ramp (200 * 256, 0.0f);
    // One nonzero sample is enough to set a block's peak. Block 0 gets 0.200 and block 199 gets
    // 0.001, so the peaks have to be sorted before a rank is picked.
    for (int b = 0; b < 200; ++b)
        ramp[(size_t) b * 256 + 7] = (float) (200 - b) / 1000.0f;
    EXPECT_FLOAT_EQ (makeOverview (ramp).displayPeak, 196.0f / 1000.0f);

    // Silence gives a display peak of 0.0001 and an empty signal gives 1, so neither yields zero.
    const auto silent = makeOverview (std::vector<float> (300, 0.0f));
    EXPECT_EQ (silent.minimum.size(), 2u);
    EXPECT_EQ (silent.displayPeak, 1.0e-4f);

    const auto empty = makeOverview ({});
    EXPECT_TRUE (empty.minimum.empty() && empty.maximum.empty());
    EXPECT_EQ (empty.displayPeak, 1.0f);
}

//==============================================================================
/** The hash written out by hand: FNV-1a over little-endian 32-bit words from the take's start value. */
juce::String referenceHash (const std::vector<std::int32_t>& words)
{
    // Bytes go in low first: 2 feeds 02 00 00 00, and -8388607 (0xff800001) feeds 01 00 80 ff. A
    // byte is XORed in before the multiplication, which wraps at 64 bits; swapping the two steps
    // would give another hash.
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (const auto word : words)
        for (int byte = 0; byte < 4; ++byte)
        {
            h ^= ((std::uint32_t) word >> (8 * byte)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    // The hex conversion leaves out leading zeros, so the padding restores the fixed 16 digits.
    return juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}

TEST (HashAudio, CountsAndQuantisedSamplesIn16LowerCaseDigits)
{
    // The channel and sample counts are hashed ahead of the samples, so buffers without samples
    // still differ by shape.
    EXPECT_EQ (hashAudio (juce::AudioBuffer<float>()), referenceHash ({ 0, 0 }));
    EXPECT_EQ (hashAudio (juce::AudioBuffer<float> (2, 0)), referenceHash ({ 2, 0 }));
    EXPECT_EQ (hashAudio (juce::AudioBuffer<float> (0, 5)), referenceHash ({ 0, 5 })) << "no samples are fed without channels";

    juce::AudioBuffer<float> audio (2, 3);
    const float samples[2][3] = { { 0.5f, -1.0f, 2.0f }, { -3.0f, 0.25f, 0.0f } };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            audio.setSample (c, i, samples[c][i]);
    // 0.5 × 8388607 is 4194303.5 and becomes 4194304; 0.25 gives 2097151.75 and becomes 2097152.
    // The 2.0 and -3.0 are clamped before scaling and end at 8388607 and -8388607.
    const auto hash = hashAudio (audio);
    // Channel 0 then channel 1; beyond ±1 counts as ±1; 0.5 × 8388607 rounds away from zero.
    EXPECT_EQ (hash, referenceHash ({ 2, 3, 4194304, -8388607, 8388607, -8388607, 2097152, 0 }));
    EXPECT_EQ (hash.length(), 16);
    EXPECT_TRUE (hash.containsOnly ("0123456789abcdef"));

    // A change below half a quantisation step keeps the hash; a whole step changes it.
    auto nudged = audio;
    // This sample was 0: 0.4 of a step rounds back to 0, while a full step gives the word 1.
    nudged.setSample (1, 2, 0.4f / 8388607.0f);
    EXPECT_EQ (hashAudio (nudged), hash);
    nudged.setSample (1, 2, 1.0f / 8388607.0f);
    EXPECT_NE (hashAudio (nudged), hash);

    // The same samples laid out as one channel of six are another take.
    juce::AudioBuffer<float> flat (1, 6);
    EXPECT_NE (hashAudio (flat), hashAudio (juce::AudioBuffer<float> (2, 3)));
}
} // namespace
} // namespace kelmora::manual
