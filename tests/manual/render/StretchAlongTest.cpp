/*
 * Checks stretchAlong, which warps a buffer along a time map, and warpedTakeFits, which decides
 * whether a result of a given length may be allocated. Each map point pairs an output time with an
 * input time, both in seconds, so { 2 * duration, duration } at the end doubles the length. The
 * tests cover alignment, refusal, the memory limit and pitch. The voice has no vibrato, drift or
 * breath, so a pitch deviation in the output comes from the stretch or the tracker.
 */
#include "manual/render/StretchAlong.h"

#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iostream>
#include <limits>

namespace kelmora::test::stretch_along_test
{
using kelmora::manual::warpedTakeFits;
using kelmora::manual::stretchAlong;
using kelmora::manual::TimeMap;
using kelmora::test::ReferencePitchTracker;
using kelmora::test::SyntheticNote;
using kelmora::test::SyntheticVoice;

namespace
{
constexpr double sampleRate = 48000.0;

kelmora::test::SyntheticVoiceClip steadyPhrase()
{
    // Starts from the tenor preset and switches off what would make pitch or level wander. The
    // first two notes run straight into the next, so the glides between them are part of the
    // signal.
    auto settings = SyntheticVoice::tenor (sampleRate);
    settings.notes = { SyntheticNote { 57.0, 0.6, 0.0 }, SyntheticNote { 60.0, 0.6, 0.0 }, SyntheticNote { 55.0, 0.6, 0.1 } };
    settings.vibratoDepthCents = 0.0;
    settings.driftCents = 0.0;
    settings.breathLevel = 0.0;
    settings.leadInSeconds = 0.05;
    return SyntheticVoice::render (settings);
}

std::vector<float> channel (const juce::AudioBuffer<float>& buffer, int c)
{
    return { buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples() };
}

// Sums a[i] * b[i + lag], so a peak at a positive lag means b is late. Leaving out 4800 samples at
// both ends keeps i + lag inside b for lags up to 4800 either way, provided b is as long as a. The
// sum is not normalised, and an input of 9600 samples or fewer gives 0.
double correlationAt (const std::vector<float>& a, const std::vector<float>& b, int lag)
{
    double sum = 0.0;
    for (std::size_t i = 4800; i + 4800 < a.size(); ++i)
        sum += (double) a[i] * b[(std::size_t) ((std::int64_t) i + lag)];
    return sum;
}
} // namespace

TEST (StretchAlong, IdentityMapGivesTheInputBackAlignedToTheSample)
{
    const auto clip = steadyPhrase();
    const auto input = clip.toBuffer (2);
    const auto duration = clip.durationSeconds();

    const auto output = stretchAlong (input, sampleRate, { { 0.0, 0.0 }, { duration, duration } }, nullptr);
    ASSERT_TRUE (output.has_value());
    ASSERT_EQ (output->getNumChannels(), 2);
    ASSERT_EQ (output->getNumSamples(), input.getNumSamples());

    const auto in = channel (input, 0);
    for (int c = 0; c < 2; ++c)
    {
        // Both output channels are compared with input channel 0, so the test relies on the two
        // input channels carrying the same voice.
        const auto out = channel (*output, c);
        int bestLag = 0;
        // Lower than a real correlation can get, so the first lag tried replaces it. On a tie the
        // earlier lag stays.
        double best = -1.0e300;
        for (int lag = -64; lag <= 64; ++lag)
            if (const auto value = correlationAt (in, out, lag); value > best)
            {
                best = value;
                bestLag = lag;
            }
        EXPECT_EQ (bestLag, 0) << "channel " << c;
        // Divided by the input's correlation with itself, so a loss of level counts too: a perfect
        // copy at 0.8 of the level gives 0.8 and fails.
        EXPECT_GT (best / correlationAt (in, in, 0), 0.9) << "channel " << c;
    }
}

TEST (StretchAlong, CancelAndRefusedMapsGiveNoResult)
{
    const auto input = steadyPhrase().toBuffer (1);
    const auto seconds = input.getNumSamples() / sampleRate;

    int calls = 0;
    const auto cancel = [&calls] (float fraction)
    {
        ++calls;
        EXPECT_EQ (fraction, 0.0f);
        return false;
    };
    EXPECT_FALSE (stretchAlong (input, sampleRate, { { 0.0, 0.0 }, { seconds, seconds } }, cancel).has_value());
    // One question, at fraction 0, and the refusal ends the work.
    EXPECT_EQ (calls, 1);

    // A warped take that would not fit in memory (or a buffer) is refused up front.
    calls = 0;
    // 1.0e9 s at 48 kHz is 4.8e13 samples, far more than an int can index. This map and the empty
    // one below must be turned down before the callback is asked, hence the count of 0.
    EXPECT_FALSE (stretchAlong (input, sampleRate, { { 0.0, 0.0 }, { 1.0e9, seconds } }, cancel).has_value());
    EXPECT_FALSE (stretchAlong (input, sampleRate, {}, cancel).has_value());
    EXPECT_EQ (calls, 0);

    // How much longer the take becomes is no limit by itself: a short take slows down 8 times.
    juce::AudioBuffer<float> shortInput (1, 4800);
    // JUCE does not zero a new AudioBuffer, so it is cleared before use.
    shortInput.clear();
    const auto slowed = stretchAlong (shortInput, sampleRate, { { 0.0, 0.0 }, { 8.0 * 4800 / sampleRate, 4800 / sampleRate } }, nullptr);
    ASSERT_TRUE (slowed.has_value());
    // 0.1 s becomes 0.8 s, or 38400 samples.
    EXPECT_EQ (slowed->getNumSamples(), 8 * 4800);
}

TEST (StretchAlong, AWarpedTakeFitsWhileItsTwoCopiesTakeAQuarterOfTheMemory)
{
    const double memory = (double) juce::SystemStats::getMemorySizeInMegabytes() * 1024.0 * 1024.0;
    const double rate = 48000.0;
    // A sample frame costs 2 copies * 2 channels * 4 bytes = 16 bytes. With 16 GiB of memory the
    // quarter is 4 GiB, which holds 268435456 frames, or about 5592 s.
    const double limitSeconds = 0.25 * memory / (2.0 * 2 * sizeof (float)) / rate; // stereo, two copies

    EXPECT_TRUE (warpedTakeFits (2, rate, 180.0 * 4.5)) << "a 3-minute take at well under a quarter of its tempo";
    // From about 128 GiB upwards the stereo limit passes INT_MAX frames and the buffer index
    // becomes the tighter bound, so the second condition accepts a refusal there.
    EXPECT_TRUE (warpedTakeFits (2, rate, 0.99 * limitSeconds) || 0.99 * limitSeconds * rate > (double) INT_MAX);
    // Needs no such exception, since whichever bound is tighter refuses it.
    EXPECT_FALSE (warpedTakeFits (2, rate, 1.01 * limitSeconds));
    EXPECT_TRUE (warpedTakeFits (1, rate, 1.01 * limitSeconds) || 1.01 * limitSeconds * rate > (double) INT_MAX)
        << "half the channels, half the memory";
    EXPECT_FALSE (warpedTakeFits (1, rate, ((double) INT_MAX + 1.0) / rate)) << "longer than a buffer indexes";
    EXPECT_FALSE (warpedTakeFits (2, rate, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE (warpedTakeFits (2, rate, -1.0));

    // A machine whose memory size cannot be read: only what a buffer indexes bounds the take.
    EXPECT_TRUE (warpedTakeFits (2, rate, 180.0 * 4.5, 0.0)) << "an unknown size is not a size of zero";
    // With 0.0 for the memory size, a length just under INT_MAX frames passes and one frame over
    // it does not.
    EXPECT_TRUE (warpedTakeFits (2, rate, 0.99 * (double) INT_MAX / rate, 0.0));
    EXPECT_FALSE (warpedTakeFits (2, rate, ((double) INT_MAX + 1.0) / rate, 0.0));
    // A quarter of 1 MiB holds 16384 stereo frames, about 0.34 s, against the 810 s asked for.
    EXPECT_FALSE (warpedTakeFits (2, rate, 180.0 * 4.5, 1024.0 * 1024.0)) << "a known size still bounds it";
}

TEST (StretchAlong, SlowingDownTwiceKeepsThePitchOfAVoice)
{
    const auto clip = steadyPhrase();
    const auto input = clip.toBuffer (1);
    const auto duration = clip.durationSeconds();

    const auto output = stretchAlong (input, sampleRate, { { 0.0, 0.0 }, { 2.0 * duration, duration } }, nullptr);
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->getNumSamples(), 2 * input.getNumSamples());

    const ReferencePitchTracker tracker;
    const auto in = channel (input, 0);
    const auto out = channel (*output, 0);
    for (const auto& note : clip.notes)
    {
        // The steady middle of each note, away from the glides.
        std::vector<double> deviations;
        // 0.1 s off both ends of a 0.6 s note leaves about 40 frames.
        for (double t = note.startSeconds + 0.1; t < note.endSeconds - 0.1; t += 0.01)
        {
            const auto source = tracker.analyseFrame (in, sampleRate, 60.0, 1000.0, t);
            // The map is linear, so input time t is heard at 2t. Playing the samples at half speed
            // would read an octave low, -1200 cents.
            const auto warped = tracker.analyseFrame (out, sampleRate, 60.0, 1000.0, 2.0 * t);
            if (source.f0Hz > 0.0 && warped.f0Hz > 0.0)
                deviations.push_back (1200.0 * std::log2 (warped.f0Hz / source.f0Hz));
        }
        ASSERT_GT (deviations.size(), 20u);
        std::sort (deviations.begin(), deviations.end());
        const auto median = deviations[deviations.size() / 2];
        std::cout << "note " << note.midiPitch << ": median " << median << " cents over " << deviations.size() << " frames\n";
        EXPECT_LT (std::abs (median), 5.0) << note.midiPitch;
        // The 10th and 90th percentiles must hold as well as the median: of 40 sorted values these
        // are numbers 4 and 36, counted from 0. Only the outermost tenth on either side may stray,
        // which leaves room for a few tracking errors but not for a wavering pitch.
        EXPECT_LT (std::abs (deviations[deviations.size() / 10]), 5.0) << note.midiPitch;
        EXPECT_LT (std::abs (deviations[deviations.size() * 9 / 10]), 5.0) << note.midiPitch;
    }
}
} // namespace kelmora::test::stretch_along_test
