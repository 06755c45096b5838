/*
 * Checks the WAV helpers by writing files under the sandbox's home folder and reading them back.
 * The first test compares sample rate, channel count, length and samples at three bit depths, then
 * sends a short mono vector through the other overload. The second provokes failures and checks
 * their messages, and that failed reads leave the caller's buffer and sample rate alone.
 */
#include "support/HomeSandbox.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

namespace kelmora::test
{
namespace
{
// Channel 0 climbs from -0.9 to just below 0.9 (sample 1500 of 3000 is about 0) and channel 1 is a
// sine of peak 0.5. Both stay inside full scale, so the integer formats do not clip, and they
// differ, so swapped channels would show.
juce::AudioBuffer<float> twoChannelRamp (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int n = 0; n < numSamples; ++n)
    {
        buffer.setSample (0, n, -0.9f + 1.8f * (float) n / (float) numSamples);
        buffer.setSample (1, n, 0.5f * std::sin (0.01f * (float) n));
    }
    return buffer;
}
} // namespace

TEST (WavFiles, RoundTripsAtTheChosenResolution)
{
    HomeSandbox sandbox;
    const auto original = twoChannelRamp (3000);
    struct Case
    {
        int bits;
        double sampleRate;
        float tolerance;
    };
    // 24-bit keeps half a step of 2^-23; float is exact.
    for (const auto c : { Case { 24, 48000.0, 1.0f / 8388608.0f }, Case { 32, 96000.0, 0.0f }, Case { 16, 44100.0, 1.0f / 32768.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.bits << " bits");
        const auto file = sandbox.home().getChildFile ("take " + juce::String (c.bits) + ".wav");
        ASSERT_TRUE (WavFiles::write (file, original, c.sampleRate, c.bits).wasOk());
        ASSERT_TRUE (WavFiles::write (file, original, c.sampleRate, c.bits).wasOk()); // replaces, no append

        juce::AudioBuffer<float> loaded;
        double sampleRate = 0.0;
        const auto result = WavFiles::read (file, loaded, sampleRate);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (sampleRate, c.sampleRate);
        // Channel count and length must match before the loops below index both buffers.
        ASSERT_EQ (loaded.getNumChannels(), 2);
        ASSERT_EQ (loaded.getNumSamples(), original.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < original.getNumSamples(); ++n)
                ASSERT_NEAR (loaded.getSample (ch, n), original.getSample (ch, n), c.tolerance) << ch << ":" << n;
    }

    const std::vector<float> mono { 0.0f, 0.25f, -0.5f };
    const auto monoFile = sandbox.home().getChildFile ("mono.wav");
    ASSERT_TRUE (WavFiles::write (monoFile, mono, 22050.0, 32).wasOk());
    juce::AudioBuffer<float> loaded;
    double sampleRate = 0.0;
    ASSERT_TRUE (WavFiles::read (monoFile, loaded, sampleRate).wasOk());
    ASSERT_EQ (loaded.getNumChannels(), 1);
    EXPECT_EQ (loaded.getSample (0, 2), -0.5f);
}

TEST (WavFiles, FailuresSayWhatWentWrong)
{
    HomeSandbox sandbox;
    // Seven samples and 123.0 serve as markers that must survive both failed reads.
    juce::AudioBuffer<float> untouched (1, 7);
    double sampleRate = 123.0;

    const auto missing = sandbox.home().getChildFile ("nothing here.wav");
    auto result = WavFiles::read (missing, untouched, sampleRate);
    EXPECT_FALSE (result.wasOk());
    EXPECT_EQ (result.getErrorMessage(), "Cannot read " + missing.getFullPathName() + ": the file does not exist.");

    // Plain text under a .wav name passes the existence and open checks, so the refusal comes from
    // the WAV reader.
    const auto text = sandbox.home().getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("these are not samples"));
    result = WavFiles::read (text, untouched, sampleRate);
    EXPECT_EQ (result.getErrorMessage(), "Cannot read " + text.getFullPathName() + ": it is not a WAV file.");
    EXPECT_EQ (untouched.getNumSamples(), 7);
    EXPECT_EQ (sampleRate, 123.0);

    result = WavFiles::write (text, untouched, 44100.0, 20);
    EXPECT_TRUE (result.getErrorMessage().contains ("16-bit, 24-bit or 32-bit float")) << result.getErrorMessage();
}
} // namespace kelmora::test
