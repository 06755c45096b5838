/*
 * Checks the block-wise copying of a decoder's samples into a buffer: what arrives, which error
 * comes back and how often progress is asked. BufferReader takes the decoder's place and serves
 * samples from memory, failing at a chosen call. The ramp's sample values tell their position, so
 * a block put in the wrong place shows. The table test walks through options and failures, and the
 * last test reads one channel with default options.
 */
#include "manual/session/AudioBlockReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace kelmora::manual
{
namespace
{
/** A float reader over a buffer whose read of a chosen block fails. */
class BufferReader final : public juce::AudioFormatReader
{
public:
    BufferReader (const juce::AudioBuffer<float>& audio, int failingRead)
        : juce::AudioFormatReader (nullptr, "buffer"), source (audio), failing (failingRead)
    {
        sampleRate = 48000.0;
        numChannels = (unsigned int) audio.getNumChannels();
        lengthInSamples = audio.getNumSamples();
        bitsPerSample = 32;
        // With this set, the int pointers handed to readSamples point to float data, which is why
        // the copy there casts them.
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Calls count from 0, so failing = 1 refuses the second read and -1 matches none.
        if (reads++ == failing)
            return false;
        // A null pointer marks a channel the caller does not want.
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer,
                                                   source.getReadPointer (c, (int) startSampleInFile), numSamples);
        return true;
    }

private:
    // Held by reference: the buffer has to outlive the reader.
    const juce::AudioBuffer<float>& source;
    int failing;
    int reads = 0;
};

/** Two channels of 150,000 samples (three blocks, the last one short), each sample its own index. */
juce::AudioBuffer<float> rampAudio()
{
    // Blocks of 65536 give 65536 + 65536 + 18928 samples. Values stay below 2^24, so float holds
    // them exactly, and the second channel is one higher, which shows swapped channels.
    juce::AudioBuffer<float> audio (2, 150000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, (float) (i + c));
    return audio;
}

TEST (AudioBlockReader, ReadsEveryBlockAndRefusesWhatItsOptionsAskFor)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::optional<int> nanAt;   // a NaN in the second channel at this sample
        bool rejectNonFinite;
        int failingRead;            // -1: every read succeeds
        int cancelAtCall;           // -1: progress always answers true
        const char* error;          // empty: the read succeeds
        int progressCalls;
    };
    // Progress is asked before a block is read: the failing second read has had 2 calls, and a NaN
    // in the first block stops the read after 1.
    const Case cases[] = {
        { "plain", std::nullopt, true, -1, -1, "", 3 },
        { "NaN in the last block, refused", 149999, true, -1, -1, "Audio contains non-finite samples", 3 },
        { "NaN in the first block, refused at once", 10, true, -1, -1, "Audio contains non-finite samples", 1 },
        { "NaN kept when not checked", 10, false, -1, -1, "", 3 },
        { "failing second read", std::nullopt, true, 1, -1, "Could not decode take.wav", 2 },
        { "cancelled before the third block", std::nullopt, true, -1, 2, "Import cancelled", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto source = rampAudio();
        if (c.nanAt)
            source.setSample (1, *c.nanAt, nan);
        BufferReader reader (source, c.failingRead);

        std::vector<float> seen;
        BlockReadOptions options;
        options.progress = [&] (float p)
        {
            seen.push_back (p);
            // The size is taken after the push, so minus one makes it this call's index;
            // cancelAtCall 2 answers false at the third call.
            return (int) seen.size() - 1 != c.cancelAtCall;
        };
        options.progressShare = 0.3f;
        options.rejectNonFinite = c.rejectNonFinite;
        options.sourceName = "take.wav";

        juce::AudioBuffer<float> audio (2, source.getNumSamples());
        const auto result = readAudioBlocks (reader, audio, options);
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.error));
        EXPECT_EQ ((int) seen.size(), c.progressCalls);

        // Progress is the reading's share times the fraction read before each block.
        for (size_t call = 0; call < seen.size(); ++call)
            EXPECT_FLOAT_EQ (seen[call], 0.3f * (float) (call * blockReadSamples) / 150000.0f);

        if (result.wasOk())
        {
            EXPECT_EQ (audio.getSample (0, 149999), 149999.0f);
            // The first sample of the second block, in the channel whose values are the index plus
            // 1.
            EXPECT_EQ (audio.getSample (1, 65536), 65537.0f);
            EXPECT_EQ (std::isnan (audio.getSample (1, 10)), c.nanAt == 10);
        }
    }
}

TEST (AudioBlockReader, ReadsAMonoBufferWithoutProgress)
{
    juce::AudioBuffer<float> source (1, 70000);
    for (int i = 0; i < source.getNumSamples(); ++i)
        source.setSample (0, i, (float) i);
    BufferReader reader (source, -1);

    juce::AudioBuffer<float> audio (1, 70000);
    ASSERT_TRUE (readAudioBlocks (reader, audio, {}).wasOk());
    EXPECT_EQ (audio.getSample (0, 69999), 69999.0f);
    EXPECT_EQ (audio.getSample (0, 65536), 65536.0f);
}
} // namespace
} // namespace kelmora::manual
