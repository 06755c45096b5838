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

namespace kelmora::dsp
{
struct GodModeProbe
{
    static float presenceGain (const GodMode& g) { return g.presenceGain; }
    static float airGain (const GodMode& g) { return g.airGain; }
    static float shimmerMix (const GodMode& g) { return g.shimmerMix; }
    static float saturationMix (const GodMode& g) { return g.saturationMix; }
    static float depth (const GodMode& g) { return g.modulationDepth; }
    static float lfoIncrement (const GodMode& g) { return g.lfoIncrement; }
    static float baseDelay (const GodMode& g) { return g.baseDelay; }
    static int lineLength (const GodMode& g) { return g.shimmerDelay.getMaximumDelayInSamples(); }
    static void setLfoPhase (GodMode& g, float phase) { g.lfoPhase = phase; }
};
} // namespace kelmora::dsp
using kelmora::dsp::GodModeProbe;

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

TEST (GodMode, DerivedValuesFollowTheAmountAndTheRate)
{
    struct Case
    {
        double rate;
        float amount;
        float presence, air, shimmer, saturation, depth, lfoHz, baseDelay;
        int line;
    };
    const Case cases[] = {
        { 44100.0, 1.0f, 0.6406f, 0.9055f, 0.9f, 0.3f, 1.15f, 0.35f, 70.56f, 227 },
        { 48000.0, 1.0f, 0.6406f, 0.9055f, 0.9f, 0.3f, 1.15f, 0.35f, 76.8f, 247 },
        { 44100.0, 0.5f, 0.2809f, 0.3804f, 0.225f, 0.15f, 0.75f, 0.265f, 70.56f, 227 },
    };
    for (const auto& c : cases)
    {
        GodMode enhancer;
        enhancer.prepare (c.rate, 512, c.amount);
        enhancer.advance();
        const auto where = ::testing::Message() << c.rate << " Hz, amount " << c.amount;
        EXPECT_NEAR (GodModeProbe::presenceGain (enhancer), c.presence, 1e-4f) << where;
        EXPECT_NEAR (GodModeProbe::airGain (enhancer), c.air, 1e-4f) << where;
        EXPECT_NEAR (GodModeProbe::shimmerMix (enhancer), c.shimmer, 1e-6f) << where;
        EXPECT_NEAR (GodModeProbe::saturationMix (enhancer), c.saturation, 1e-6f) << where;
        EXPECT_NEAR (GodModeProbe::depth (enhancer), c.depth, 1e-6f) << where;
        EXPECT_NEAR (GodModeProbe::lfoIncrement (enhancer) * c.rate / (2.0 * M_PI), c.lfoHz, 1e-5) << where;
        EXPECT_NEAR (GodModeProbe::baseDelay (enhancer), c.baseDelay, 1e-3f) << where;
        EXPECT_EQ (GodModeProbe::lineLength (enhancer), c.line) << where;
    }
}

TEST (GodMode, ChannelOneRunsItsShimmerAQuarterCycleAhead)
{
    // The same input on channel 1 of one enhancer and on channel 0 of another
    // whose LFO starts a quarter cycle later gives the same output.
    constexpr double rate = 44100.0;
    const auto input = whiteNoise (44100, 5u, 0.2f)[0];
    GodMode right, left;
    right.prepare (rate, 512, 1.0f);
    left.prepare (rate, 512, 1.0f);
    GodModeProbe::setLfoPhase (left, juce::MathConstants<float>::halfPi);
    float worst = 0.0f;
    for (const float x : input)
    {
        right.advance();
        left.advance();
        worst = std::max (worst, std::abs (right.processSample (1, x) - left.processSample (0, x)));
    }
    EXPECT_LT (worst, 1e-4f);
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
    const double airHz = 9900.0; // the harmonic of 220 Hz nearest the 10 kHz band centre
    const double airGain = bandLevelDb (dullOut[0], from, to, airHz, rate) - bandLevelDb (voice, from, to, airHz, rate);
    std::printf ("presence gain: dull voice %.2f dB, white noise %.2f dB; air gain on the dull voice %.2f dB\n", dullGain,
                 brightGain, airGain);
    // Measured 2.59 dB and 3.04 dB (the full boosts are 4.3 and 5.6 dB at the band
    // centres; the shimmer's equal-power mix takes some of it).
    EXPECT_NEAR (dullGain, 2.6, 0.5);
    EXPECT_NEAR (airGain, 3.0, 0.5);
    EXPECT_NEAR (brightGain, 0.0, 1.5); // the weight falls to 0 for a bright signal

    for (const auto* out : { &dullOut, &brightOut })
        for (const auto& channel : *out)
            for (float x : channel)
                ASSERT_TRUE (std::isfinite (x));
}

TEST (GodMode, ShimmerSweepsAnUpperToneThroughItsCombOnceAnLfoCycle)
{
    // A 2 kHz tone is mixed with a copy delayed by 22 to 223 samples (1.6 ms times
    // e^(+-1.15)) at 0.9 of its level: over one LFO cycle (2.9 s at full amount)
    // its level sweeps from the comb's peaks (+3 dB, on top of the presence boost)
    // into its notches. Measured: -12.5 to +6.2 dB in 10 ms frames.
    constexpr double rate = 44100.0;
    const auto tone = SyntheticVoice::sine (2000.0, 3.5, rate, 0.1f).samples;
    GodMode enhancer;
    enhancer.prepare (rate, 512, 1.0f);
    const auto out = run (enhancer, { tone, tone });

    constexpr size_t frame = 441;
    double lowest = 1e9, highest = -1e9;
    for (size_t start = 22050; start + frame <= tone.size(); start += frame)
    {
        double in = 0.0, o = 0.0;
        for (size_t i = start; i < start + frame; ++i)
        {
            in += (double) tone[i] * tone[i];
            o += (double) out[0][i] * out[0][i];
        }
        const double gainDb = 10.0 * std::log10 (o / in);
        lowest = std::min (lowest, gainDb);
        highest = std::max (highest, gainDb);
    }
    std::printf ("shimmer on a 2 kHz tone: level %+.1f .. %+.1f dB over 10 ms frames\n", lowest, highest);
    EXPECT_NEAR (highest, 6.2, 1.0);
    EXPECT_NEAR (lowest, -12.5, 2.0);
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
