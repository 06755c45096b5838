/*
 * Checks the tracker against signals whose pitch is known, with errors measured in cents so that
 * one tolerance suits low and high notes alike. Steady sines test precision, a strong second
 * harmonic tests the choice of octave, a sweep tests time alignment, and silence and noise test
 * the unvoiced verdict.
 */
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kelmora::test
{
namespace
{
// Signed: positive when hz is sharp, 1200 for an octave.
double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }
} // namespace

TEST (ReferencePitchTracker, MeasuresSinesToAFractionOfACentAcrossTheVoiceRange)
{
    const ReferencePitchTracker tracker;
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (double hz : { 65.0, 82.41, 130.0, 220.0, 440.0, 523.25, 880.0, 1100.0, 1400.0 })
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz at " << sampleRate << " Hz");
            const auto clip = SyntheticVoice::sine (hz, 0.25, sampleRate);
            for (double t : { 0.06, 0.1, 0.1234, 0.17 }) // away from the zero padding at the edges
            {
                const auto frame = tracker.analyseFrame (clip.samples, sampleRate, 60.0, 1500.0, t);
                ASSERT_GT (frame.f0Hz, 0.0);
                EXPECT_NEAR (centsBetween (frame.f0Hz, hz), 0.0, 0.1);
                EXPECT_LT (frame.aperiodicity, 0.01);
            }
        }
    }
}

TEST (ReferencePitchTracker, FindsTheFundamentalUnderAStrongerOctave)
{
    // The period is 225 samples. At half of it the stronger octave nearly cancels but the
    // fundamental is inverted, leaving a normalised difference of about 0.2, above the default
    // threshold of 0.1.
    const double sampleRate = 44100.0, hz = 196.0;
    std::vector<float> samples (8820);
    for (size_t n = 0; n < samples.size(); ++n)
    {
        const double phase = 2.0 * std::numbers::pi * hz * (double) n / sampleRate;
        samples[n] = (float) (0.2 * std::sin (phase) + 0.6 * std::sin (2.0 * phase + 0.3));
    }
    const auto frame = ReferencePitchTracker().analyseFrame (samples, sampleRate, 60.0, 1500.0, 0.1);
    EXPECT_NEAR (centsBetween (frame.f0Hz, hz), 0.0, 0.5);
}

TEST (ReferencePitchTracker, FollowsASweepWithFramesCentredOnTheirTimes)
{
    // One octave per second: a tracker whose frames lagged their time stamps by
    // a few milliseconds would read several cents flat here.
    const double sampleRate = 48000.0;
    const auto clip = SyntheticVoice::sineSweep (200.0, 400.0, 1.0, sampleRate);
    const auto frames = ReferencePitchTracker().track (clip.samples, sampleRate, 100.0, 800.0);
    ASSERT_EQ (frames.size(), clip.frames.size());
    // Ten frames of 5 ms are skipped at each end, where lag pairs could reach into the zero
    // padding; every seventh of the rest is enough.
    for (size_t k = 10; k + 10 < frames.size(); k += 7)
    {
        SCOPED_TRACE (testing::Message() << "frame at " << frames[k].timeSeconds << " s");
        EXPECT_DOUBLE_EQ (frames[k].timeSeconds, clip.frames[k].timeSeconds);
        // At 1200 cents per second, 0.6 cents corresponds to a time offset of only 0.5 ms.
        EXPECT_NEAR (centsBetween (frames[k].f0Hz, clip.frames[k].f0Hz), 0.0, 0.6);
    }
}

TEST (ReferencePitchTracker, ReportsSilenceAndNoiseAsUnvoiced)
{
    const double sampleRate = 44100.0;
    const ReferencePitchTracker tracker;
    const std::vector<float> silence (4410, 0.0f);
    const auto quiet = tracker.analyseFrame (silence, sampleRate, 60.0, 1500.0, 0.05);
    EXPECT_EQ (quiet.f0Hz, 0.0);
    // Silence returns before any lag is chosen, so the frame keeps its default aperiodicity
    // exactly.
    EXPECT_EQ (quiet.aperiodicity, 1.0);

    const std::uint32_t seed = 12345;
    SCOPED_TRACE (testing::Message() << "noise seed " << seed);
    juce::Random random ((juce::int64) seed);
    std::vector<float> noise (8820);
    for (auto& s : noise)
        s = random.nextFloat() * 2.0f - 1.0f;
    int voiced = 0;
    for (const auto& frame : tracker.track (noise, sampleRate, 60.0, 1500.0, 0.01))
        voiced += frame.f0Hz > 0.0 ? 1 : 0;
    // Unrelated samples differ about equally at every lag, which keeps the normalised difference
    // near 1, far above the threshold.
    EXPECT_EQ (voiced, 0);
}
} // namespace kelmora::test
