#include "dsp/GodMode.h"
#include "support/AllocationGuard.h"
#include "support/SpectrumProbe.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

using kelmora::dsp::GodMode;
using kelmora::test::SyntheticVoice;

namespace
{
using Stereo = std::array<std::vector<float>, 2>;

/** Runs the enhancer like the audio callback: advance once per frame, then each channel. */
Stereo run (GodMode& enhancer, const Stereo& input)
{
    Stereo out = input;
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        enhancer.advance();
        for (int c = 0; c < 2; ++c)
            out[c][i] = enhancer.processSample (c, input[c][i]);
    }
    return out;
}

Stereo whiteNoise (size_t length, unsigned seed, float amplitude)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    Stereo s;
    for (auto& channel : s)
    {
        channel.resize (length);
        for (auto& x : channel)
            x = uniform (random);
    }
    return s;
}

/** Level in dB of the band around `hz`. */
double bandLevelDb (const std::vector<float>& x, size_t from, size_t to, double hz, double rate)
{
    return 10.0 * std::log10 (kelmora::test::hannBinPower (x, from, to, hz, rate) + 1e-30);
}

/** Mean level over a few bands near `hz`, which steadies the noise estimate. */
double averageBandDb (const std::vector<float>& x, size_t from, size_t to, double hz, double rate)
{
    double sum = 0.0;
    for (int k = -4; k <= 4; ++k)
        sum += bandLevelDb (x, from, to, hz + 37.0 * k, rate);
    return sum / 9.0;
}
} // namespace

TEST (GodMode, AtZeroItPassesSamplesThroughUntouched)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        GodMode enhancer;
        enhancer.prepare (rate, 512, 0.0f);
        const auto input = whiteNoise (4000, 3u, 1.0f);
        EXPECT_EQ (run (enhancer, input), input);
        EXPECT_FALSE (enhancer.isActive());
    }
}

TEST (GodMode, RampsInAndBackToAnExactPassThroughAfterReachingZero)
{
    constexpr double rate = 44100.0;
    GodMode enhancer;
    enhancer.prepare (rate, 512, 0.0f);
    const auto input = whiteNoise (4410 + 10, 4u, 0.5f);

    enhancer.setAmount (1.0f);
    const auto rampedIn = run (enhancer, input);
    EXPECT_TRUE (enhancer.isActive());
    EXPECT_NE (rampedIn[0], input[0]);

    // The 100 ms ramp down still colours the signal; once at 0 the enhancer resets
    // and the very next frame is untouched again.
    enhancer.setAmount (0.0f);
    const auto rampedOut = run (enhancer, input);
    EXPECT_NE (rampedOut[0][100], input[0][100]);
    EXPECT_EQ (run (enhancer, input), input);
    EXPECT_FALSE (enhancer.isActive());
}

TEST (GodMode, BoostsPresenceOnADullVoiceAndLeavesABrightSignalAlone)
{
    constexpr double rate = 44100.0;
    constexpr size_t from = 8820, to = 8820 + 16384; // after the 5 ms and 40 ms followers settle

    // Dull: a tenor vowel, little energy near 10 kHz.
    auto settings = SyntheticVoice::tenor (rate);
    settings.notes = { { 57.0, 0.7, 0.0 } };
    settings.breathLevel = 0.0;
    settings.driftCents = 0.0;
    settings.vibratoDepthCents = 0.0;
    settings.level = 0.1f; // keep the saturation out of the way
    const auto voice = SyntheticVoice::render (settings).samples;
    const Stereo dull { voice, voice };
    const Stereo bright = whiteNoise (voice.size(), 9u, 0.05f);

    GodMode enhancer;
    enhancer.prepare (rate, 512, 1.0f);
    const auto dullOut = run (enhancer, dull);
    enhancer.prepare (rate, 512, 1.0f);
    const auto brightOut = run (enhancer, bright);

    const double presenceHz = 3080.0; // a harmonic of 220 Hz near the 3.2 kHz band centre
    const double dullGain = bandLevelDb (dullOut[0], from, to, presenceHz, rate) - bandLevelDb (voice, from, to, presenceHz, rate);
    const double brightGain = averageBandDb (brightOut[0], from, to, 3200.0, rate) - averageBandDb (bright[0], from, to, 3200.0, rate);
    std::printf ("presence gain: dull voice %.2f dB, white noise %.2f dB\n", dullGain, brightGain);
    EXPECT_GT (dullGain, 2.0);  // up to 4.3 dB at the band centre
    EXPECT_LT (dullGain, 5.5);
    EXPECT_NEAR (brightGain, 0.0, 1.5); // the weight falls to 0 for a bright signal

    for (const auto* out : { &dullOut, &brightOut })
        for (const auto& channel : *out)
            for (float x : channel)
                ASSERT_TRUE (std::isfinite (x));
}

TEST (GodMode, StaysBoundedOnFullScaleInputAtEverySampleRate)
{
    for (const double rate : { 22050.0, 44100.0, 96000.0, 192000.0, 0.0 })
    {
        SCOPED_TRACE (rate);
        GodMode enhancer;
        enhancer.prepare (rate, 256, 1.0f);
        const auto out = run (enhancer, whiteNoise (20000, 11u, 1.0f));
        for (const auto& channel : out)
            for (float x : channel)
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 4.0f) << x;
    }
}

TEST (GodMode, RecoversFromAnInputItsFollowersCannotHold)
{
    GodMode enhancer;
    enhancer.prepare (44100.0, 256, 1.0f);
    auto input = whiteNoise (8000, 5u, 0.5f);
    for (auto& channel : input)
        for (size_t i = 1000; i < 1010; ++i)
            channel[i] = i % 2 == 0 ? 3.0e38f : std::numeric_limits<float>::infinity();

    const auto out = run (enhancer, input);
    for (const auto& channel : out)
    {
        for (size_t i = 2000; i < channel.size(); ++i)
            ASSERT_TRUE (std::isfinite (channel[i])) << "at sample " << i;
        EXPECT_GT (std::abs (channel.back()) + std::abs (channel[channel.size() - 2]), 0.0f);
    }
}

TEST (GodMode, ProcessingDoesNotAllocate)
{
    GodMode enhancer;
    enhancer.prepare (48000.0, 512, 0.0f);
    const auto input = whiteNoise (512, 12u, 0.5f);
    EXPECT_NO_ALLOCATION ({
        enhancer.setAmount (0.8f);
        float sum = 0.0f;
        for (int i = 0; i < 512; ++i)
        {
            enhancer.advance();
            sum += enhancer.processSample (0, input[0][(size_t) i]) + enhancer.processSample (1, input[1][(size_t) i]);
        }
        enhancer.reset();
        EXPECT_TRUE (std::isfinite (sum));
    });
}
