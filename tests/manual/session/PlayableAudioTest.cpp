/*
 * Checks sample rate conversion on generated sines, whose exact value at the new rate can be
 * computed, so no reference recordings are needed. The resampleBuffer tests look at length, shape,
 * level, refused input and progress. The playableAt test then uses a small take to check that a
 * matching rate shares its buffers and another rate converts both the audio and the mono analysis
 * signal. Both functions accept a callback that receives the progress and returns true to go on;
 * false leaves an empty result.
 */
#include "manual/session/PlayableAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace kelmora::manual
{
namespace
{
// Each channel starts c radians later in phase, so swapped or duplicated channels show up as an
// error in worstError, which computes the same formula.
juce::AudioBuffer<float> sine (double hz, double rate, int length, int channels = 1)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + c)));
    return audio;
}

/** Largest difference from the analytic sine, away from the edges where the kernel runs out of input. */
double worstError (const juce::AudioBuffer<float>& audio, double hz, double rate)
{
    double worst = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 64; i < audio.getNumSamples() - 64; ++i)
        {
            const double expected = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + c);
            worst = std::max (worst, std::abs (audio.getSample (c, i) - expected));
        }
    return worst;
}

// Measures channel 0 only and skips 64 samples at each end, hence the divisor of length - 128. The
// buffer must be longer than 128 samples.
double rms (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;
    for (int i = 64; i < audio.getNumSamples() - 64; ++i)
        sum += (double) audio.getSample (0, i) * audio.getSample (0, i);
    return std::sqrt (sum / (audio.getNumSamples() - 128));
}

TEST (ResampleBuffer, LengthFollowsTheRatioAndAToneKeepsItsShape)
{
    // Largest error against the analytic tone, measured 5.4e-7, 7.5e-7, 7.9e-6 and 2.7e-5.
    struct Case
    {
        double from, to, tolerance;
    };
    for (const auto& c : { Case { 44100.0, 48000.0, 1.0e-6 }, Case { 48000.0, 44100.0, 1.5e-6 },
                           Case { 44100.0, 96000.0, 1.5e-5 }, Case { 96000.0, 22050.0, 5.0e-5 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const int length = 10007;
        const auto out = resampleBuffer (sine (1000.0, c.from, length, 2), c.from, c.to, nullptr);
        EXPECT_EQ (out.getNumChannels(), 2);
        // The length is rounded up, not to the nearest: 10007 samples from 96000 to 22050 Hz come
        // to 2298.48, so 2299 are expected.
        EXPECT_EQ (out.getNumSamples(), (int) std::ceil (length * c.to / c.from));
        // Sample i is compared with the tone at time i / c.to, so a delay or a drifting ratio
        // fails here as well as a wrong level.
        EXPECT_LT (worstError (out, 1000.0, c.to), c.tolerance);
    }
}

TEST (ResampleBuffer, DownsamplingRemovesWhatTheNewRateCannotHold)
{
    // 23.5 kHz fits under 48 kHz's Nyquist frequency but lies beyond the cutoff for 44.1 kHz (0.95 × 22050 Hz).
    const auto tone = sine (23500.0, 48000.0, 20000);
    // The RMS of a sine is its peak over the square root of 2: 0.5 gives about 0.354.
    const double toneRms = 0.5 / std::sqrt (2.0);
    // Left in, the tone would fold back to 44.1 - 23.5 = 20.6 kHz and still count in this RMS.
    const double left = rms (resampleBuffer (tone, 48000.0, 44100.0, nullptr));
    std::cout << "[ measured ] 23.5 kHz after 48 -> 44.1 kHz: " << 20.0 * std::log10 (left / toneRms) << " dB\n";
    EXPECT_LT (left, toneRms * std::pow (10.0, -70.0 / 20.0)) << "at least 70 dB down";

    // Upsampling keeps a tone well inside the old band.
    const auto high = sine (15000.0, 48000.0, 20000);
    EXPECT_NEAR (rms (resampleBuffer (high, 48000.0, 96000.0, nullptr)), toneRms, 0.01 * toneRms);
}

TEST (ResampleBuffer, InvalidRatesAStopAndTooLongResultsGiveNothing)
{
    const auto audio = sine (440.0, 44100.0, 9000);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last pair has valid rates, but 9000 samples times 1e9 is 9e12, more than an int can
    // count.
    for (const auto& [from, to] : { std::pair { 0.0, 48000.0 }, { 44100.0, -1.0 }, { nan, 48000.0 }, { 44100.0, inf },
                                    { 1.0, 1.0e9 } })
        EXPECT_EQ (resampleBuffer (audio, from, to, nullptr).getNumSamples(), 0) << from << " -> " << to;

    int asked = 0;
    // The first call makes asked 1, and 1 > 1 is false, so the very first answer is a stop.
    const auto stopped = resampleBuffer (audio, 44100.0, 48000.0, [&] (float) { return ++asked > 1; });
    EXPECT_EQ (stopped.getNumSamples(), 0);
    EXPECT_EQ (stopped.getNumChannels(), 0);
    EXPECT_EQ (asked, 1) << "stopped at the first question";

    // Asked at 0 and then every 4096 output samples of each channel, in order.
    std::vector<float> reported;
    resampleBuffer (sine (440.0, 44100.0, 9000, 2), 44100.0, 44100.0, [&] (float p) { reported.push_back (p); return true; });
    // Progress runs over both channels as one span of 18000 samples: channel 1 starts at 9000 /
    // 18000 = 0.5, and its next report is (9000 + 4096) / 18000. Zero is expected twice, once more
    // than channel 1's start. Equal rates keep the output at 9000 samples per channel.
    const std::vector<double> expected { 0.0, 0.0, 4096.0 / 18000, 8192.0 / 18000, 0.5, 13096.0 / 18000, 17192.0 / 18000 };
    ASSERT_EQ (reported.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (reported[i], expected[i], 1.0e-6) << i;
}

//==============================================================================
std::shared_ptr<const ImportedAudio> takeAt (double rate, int length)
{
    // The mono signal is a plain copy of channel 0, not a mix, so that after resampling it can be
    // compared with channel 0 sample by sample.
    auto take = std::make_shared<ImportedAudio>();
    take->asset.sampleRate = rate;
    take->asset.hash = "0123456789abcdef";
    take->audio = sine (440.0, rate, length, 2);
    take->mono.assign ((size_t) length, 0.0f);
    for (int i = 0; i < length; ++i)
        take->mono[(size_t) i] = take->audio.getSample (0, i);
    return take;
}

TEST (PlayableAt, SharesTheTakeAtItsOwnRateAndResamplesOtherwise)
{
    const auto take = takeAt (44100.0, 5000);
    // A difference of 5e-7 Hz counts as the same rate, and a rate of zero or below falls back to
    // the take's own.
    for (const double rate : { 44100.0, 44100.0000005, 0.0, -1.0 })
    {
        const auto same = playableAt (take, rate, nullptr);
        // Comparing addresses proves that the buffer is shared; an equal copy would fail.
        EXPECT_EQ (same.audio.get(), &take->audio) << rate;
        EXPECT_EQ (same.mono.get(), &take->mono);
        EXPECT_EQ (same.sampleRate, 44100.0);
        EXPECT_EQ (same.hash, "0123456789abcdef");
    }

    std::vector<float> reported;
    const auto resampled = playableAt (take, 48000.0, [&] (float p) { reported.push_back (p); return true; });
    // 5000 samples become 5442.18, rounded up to 5443.
    const int expected = (int) std::ceil (5000.0 * 48000.0 / 44100.0);
    ASSERT_NE (resampled.audio, nullptr);
    EXPECT_EQ (resampled.audio->getNumSamples(), expected);
    EXPECT_EQ (resampled.audio->getNumChannels(), 2);
    ASSERT_NE (resampled.mono, nullptr);
    EXPECT_EQ ((int) resampled.mono->size(), expected);
    EXPECT_EQ (resampled.sampleRate, 48000.0);
    EXPECT_EQ (resampled.hash, "0123456789abcdef");
    for (int i = 0; i < expected; ++i)
        ASSERT_EQ ((*resampled.mono)[(size_t) i], resampled.audio->getSample (0, i)) << "mono follows channel 0 here";
    ASSERT_FALSE (reported.empty());
    // Audio and analysis signal are resampled one after the other but report as one progress that
    // must not jump back.
    EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    EXPECT_LE (reported.back(), 1.0f);
    EXPECT_GE (reported.back(), 0.7f) << "the analysis signal is resampled in the last 30 %";

    // A stop while the audio is resampled, or later while its analysis signal is, gives an empty take.
    for (const float stopAt : { 0.0f, 0.7f })
    {
        // With stopAt 0 the first report of 0 is already refused; with 0.7 the reports below it
        // pass, and the stop comes once the progress reaches the analysis signal's share.
        const auto empty = playableAt (take, 48000.0, [stopAt] (float p) { return p < stopAt; });
        EXPECT_EQ (empty.audio, nullptr) << stopAt;
        EXPECT_EQ (empty.mono, nullptr);
        EXPECT_EQ (empty.sampleRate, 0.0);
        EXPECT_TRUE (empty.hash.isEmpty());
    }
}
} // namespace
} // namespace kelmora::manual
