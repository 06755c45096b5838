/*
 * Feeds synthetic tones to a pitch detector and checks its derived sizes, its single estimates and
 * the way it tracks notes over time. makeSignal joins segments of harmonics and noise into one
 * signal, and runDetector passes it on hop by hop and gathers the resulting frames. The detector
 * must be prepared before it accepts samples, and its new-frame flag stays set until the caller
 * clears it. Tests that need more than the frame, such as the low candidate, run their own loop.
 * Noise levels are chosen to hold the clarity in the region where the detector still relies on its
 * history.
 */
#include "dsp/MpmPitchDetector.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using kelmora::dsp::MpmPitchDetector;
using kelmora::dsp::PitchFrame;

namespace
{
constexpr double kTwoPi = 6.283185307179586;

/** A segment of a harmonic tone: amplitude of harmonic h at index h − 1. */
struct Segment
{
    double seconds;
    double hz;
    // The default is a pure sine with amplitude 0.5.
    std::vector<double> harmonics { 0.5 };
    double noise = 0.0; // RMS of added white noise
};

/** Concatenates segments with a continuous phase; noise uses a fixed seed. */
std::vector<float> makeSignal (const std::vector<Segment>& segments, double rate, unsigned seed = 1234)
{
    // Noise is drawn for every sample, even at level 0, so a segment's noise level does not alter
    // the random sequence that later segments get.
    std::mt19937 random (seed);
    std::normal_distribution<double> gauss (0.0, 1.0);
    std::vector<float> out;
    double phase = 0.0;
    for (const auto& s : segments)
    {
        const auto count = static_cast<size_t> (std::lround (s.seconds * rate));
        for (size_t i = 0; i < count; ++i)
        {
            double v = 0.0;
            for (size_t h = 0; h < s.harmonics.size(); ++h)
                v += s.harmonics[h] * std::sin (static_cast<double> (h + 1) * phase);
            v += s.noise * gauss (random);
            out.push_back (static_cast<float> (v));
            // The phase runs on across segments, so a note change makes no click. Wrapping at 2π
            // keeps it small and precise, and causes no jump because every harmonic uses a whole
            // multiple of it.
            phase = std::fmod (phase + kTwoPi * s.hz / rate, kTwoPi);
        }
    }
    return out;
}

/** Feeds the detector in blocks and collects every frame it produces. */
std::vector<PitchFrame> runDetector (MpmPitchDetector& detector, const std::vector<float>& signal, int block = 256)
{
    std::vector<PitchFrame> frames;
    for (size_t pos = 0; pos < signal.size(); pos += static_cast<size_t> (block))
    {
        // The last block may be shorter than the others.
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (block), signal.size() - pos));
        int left = n;
        // One block can hold several hops; feed hop by hop to see every frame.
        int offset = 0;
        while (left > 0)
        {
            // Stops at the hop border. With a hop of 221 and blocks of 256, the chunks run 221,
            // 35, 186, 70 and so on, where 35 + 186 completes the second hop.
            const int chunk = std::min (left, detector.getHopSize() - detector.getHopCounter());
            detector.pushSamples (signal.data() + pos + static_cast<size_t> (offset), chunk);
            // The frame is copied and the flag cleared at once; otherwise the next chunk that
            // completes no hop would add the same frame again.
            if (detector.hasNewFrame)
            {
                frames.push_back (detector.frame);
                detector.hasNewFrame = false;
            }
            offset += chunk;
            left -= chunk;
        }
    }
    return frames;
}

// Signed distance: 400 against 200 gives 12. A frequency of 0 gives minus infinity, which fails
// every EXPECT_NEAR, so a frame without pitch cannot pass as a match.
float semitones (float hz, float reference)
{
    return 12.0f * std::log2 (hz / reference);
}
} // namespace

// Derived sizes -------------------------------------------------------------------

struct DerivedCase
{
    double rate;
    // Window and hop count input samples, while the lags count samples after decimation.
    int window, hop, decimation, maxLag, minLag, fftSize;
};

TEST (MpmPitchDetector, DerivedSizesFollowTheRate)
{
    // At 44.1 kHz the longest lag is 44100 / 65 = 678.5, rounded up to 679, the window is twice
    // that, and the shortest lag is 44100 / 1400 = 31.5, rounded down. The FFT sizes fit the next
    // power of two above window plus longest lag: 1358 + 679 = 2037 gives 2048, but 1478 + 739 =
    // 2217 needs 4096. At 192 kHz the decimation by 4 leads to the lags and FFT size of 48 kHz.
    const DerivedCase cases[] = {
        { 44100.0, 1358, 221, 1, 679, 31, 2048 },
        { 48000.0, 1478, 240, 1, 739, 34, 4096 },
        { 96000.0, 2954, 480, 1, 1477, 68, 8192 },
        { 192000.0, 5908, 960, 4, 739, 34, 4096 },
    };
    for (const auto& c : cases)
    {
        MpmPitchDetector d;
        d.maxFrequency = 1400.0f;
        d.prepare (c.rate, 512);
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (d.getWindowLength(), c.window);
        // At 192 kHz this is 2954 input samples, not the 739 of the decimated lag.
        EXPECT_EQ (d.getMaxPeriod(), c.window / 2);
        EXPECT_EQ (d.getHopSize(), c.hop);
        EXPECT_EQ (d.getDecimation(), c.decimation);
        EXPECT_EQ (d.getAbsoluteMaxLag(), c.maxLag);
        EXPECT_EQ (d.getMaxLag(), c.maxLag); // 65 Hz · 0.98 lies below the absolute limit
        EXPECT_EQ (d.getMinLag(), c.minLag);
        EXPECT_EQ (d.getFftSize(), c.fftSize);
    }
}

TEST (MpmPitchDetector, InvalidRateMeansDefaultRate)
{
    // Zero, negative, NaN and infinite rates must all be replaced before any size is derived from
    // them; the window of 1358 shows that the sizes follow the replacement.
    for (double rate : { 0.0, -1.0, std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        MpmPitchDetector d;
        d.prepare (rate, 512);
        EXPECT_EQ (d.sampleRate, 44100.0);
        EXPECT_EQ (d.getWindowLength(), 1358);
    }
}

TEST (MpmPitchDetector, RangeModesSetBoundsAndLags)
{
    // One detector goes through all the modes, so each check also shows that nothing of the
    // previous mode is left over.
    MpmPitchDetector d;
    d.maxFrequency = 1400.0f;
    d.prepare (44100.0, 512);

    d.setRangeMode (0);
    EXPECT_EQ (d.getRangeMinHz(), 65.0f);
    EXPECT_EQ (d.getRangeMaxHz(), 500.0f); // the raised top applies only to the upper ranges
    d.setRangeMode (1);
    EXPECT_EQ (d.getRangeMaxHz(), 1400.0f);
    d.setRangeMode (2);
    EXPECT_EQ (d.getRangeMinHz(), 130.0f);
    EXPECT_EQ (d.getMaxLag(), 347); // ceil (44100 / 127.4)
    d.setRangeMode (7);             // unknown modes act as 1
    EXPECT_EQ (d.getRangeMinHz(), 65.0f);
    EXPECT_EQ (d.getMaxLag(), 679);

    // With the limit off, mode 2 no longer shortens the search to 347 lags; the longest lag
    // remains the absolute one.
    d.limitLagToRange = false;
    d.setRangeMode (2);
    d.updateSettings();
    EXPECT_EQ (d.getMaxLag(), 679);
}

// Estimation ----------------------------------------------------------------------

TEST (MpmPitchDetector, PureSineIsFoundPrecisely)
{
    MpmPitchDetector d;
    d.prepare (44100.0, 512);
    const auto frames = runDetector (d, makeSignal ({ { 0.5, 220.0 } }, 44100.0));
    ASSERT_GT (frames.size(), 50u);
    // A window spans 1358 / 221 = 6.1 hops, so from frame 10 on it holds nothing but the tone.
    for (size_t i = 10; i < frames.size(); ++i)
    {
        EXPECT_NEAR (frames[i].frequency, 220.0f, 0.05f);
        EXPECT_GT (frames[i].clarity, 0.98f);
        EXPECT_TRUE (frames[i].voiced);
        EXPECT_NEAR (frames[i].midiNote, 57.0f, 0.01f);
        EXPECT_TRUE (frames[i].analysed);
    }
}

TEST (MpmPitchDetector, SilenceAndQuietSignalsGiveNoPitch)
{
    // The second amplitude is the peak of a sine whose RMS is −70 dB: 10^(−3.5) · √2, about
    // 0.00045.
    for (double amplitude : { 0.0, std::pow (10.0, -70.0 / 20.0) * std::sqrt (2.0) })
    {
        MpmPitchDetector d;
        d.prepare (44100.0, 512);
        const auto frames = runDetector (d, makeSignal ({ { 0.3, 220.0, { amplitude } } }, 44100.0));
        ASSERT_FALSE (frames.empty());
        for (const auto& f : frames)
        {
            EXPECT_EQ (f.frequency, 0.0f);
            EXPECT_FALSE (f.voiced);
            // A frame without pitch still counts as analysed: finding none is a result, not a
            // skipped frame.
            EXPECT_TRUE (f.analysed);
        }
    }
}

TEST (MpmPitchDetector, NonFiniteInputIsAbsorbed)
{
    MpmPitchDetector d;
    d.prepare (44100.0, 512);
    auto signal = makeSignal ({ { 0.4, 220.0 } }, 44100.0);
    // 97 is odd, so the damaged indices alternate between even and odd, and with them NaN and
    // infinity. A full window of 1358 samples holds exactly 14 of them, so no later window escapes
    // the damage.
    for (size_t i = 0; i < signal.size(); i += 97)
        signal[i] = (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    const auto frames = runDetector (d, signal);
    for (const auto& f : frames)
    {
        EXPECT_TRUE (std::isfinite (f.frequency));
        EXPECT_TRUE (std::isfinite (f.rms));
    }
    // The tolerance is 2 Hz instead of the 0.05 Hz for a clean sine, since the damaged samples
    // disturb the estimate. A non-finite value that stayed in a running sum would spoil this last
    // frame.
    EXPECT_NEAR (frames.back().frequency, 220.0f, 2.0f);
}

TEST (MpmPitchDetector, ToneBelowTheRangeIsNotVoicedButReportedAsLowCandidate)
{
    MpmPitchDetector d;
    d.limitLagToRange = true;
    d.prepare (44100.0, 512);
    d.setRangeMode (2); // 130–1000 Hz: a 100 Hz voice lies below
    // A 100 Hz tone has a period of 441 samples, beyond the longest lag of 347 in this mode. Its
    // harmonics at 200 and 300 Hz do lie in the range and must not be taken for the voice.
    const auto signal = makeSignal ({ { 0.5, 100.0, { 0.5, 0.3, 0.2 } } }, 44100.0);
    bool sawCandidate = false;
    // Pieces of 128 are shorter than a hop, so each push yields at most one frame and
    // lowCandidateHz is read while it still belongs to that frame.
    for (size_t pos = 0; pos < signal.size(); pos += 128)
    {
        d.pushSamples (signal.data() + pos, static_cast<int> (std::min<size_t> (128, signal.size() - pos)));
        if (! d.hasNewFrame)
            continue;
        d.hasNewFrame = false;
        EXPECT_FALSE (d.frame.voiced) << d.frame.frequency;
        if (d.lowCandidateHz > 0.0f)
        {
            // Not every frame has to offer a candidate, but each one offered must be near the true
            // pitch.
            sawCandidate = true;
            EXPECT_NEAR (d.lowCandidateHz, 100.0f, 2.0f);
        }
    }
    EXPECT_TRUE (sawCandidate);
}

TEST (MpmPitchDetector, SixtyHertzIsBelowTheDefaultRange)
{
    MpmPitchDetector d;
    d.prepare (44100.0, 512);
    // The period of 60 Hz is 735 samples, above the absolute longest lag of 679.
    const auto frames = runDetector (d, makeSignal ({ { 0.5, 60.0 } }, 44100.0));
    for (const auto& f : frames)
        EXPECT_FALSE (f.voiced) << f.frequency;
}

TEST (MpmPitchDetector, DecimatedRateMatchesPlainRate)
{
    // 192 kHz is decimated by four to 48 kHz and must read the same pitch.
    for (double hz : { 82.0, 196.0, 440.0, 880.0 })
    {
        // The highest partial is 4 · 880 = 3520 Hz, far below half the decimated rate, so nothing
        // in the tone can alias.
        const std::vector<double> voice { 0.5, 0.25, 0.12, 0.06 };
        MpmPitchDetector at48, at192;
        at48.prepare (48000.0, 512);
        at192.prepare (192000.0, 512);
        const auto f48 = runDetector (at48, makeSignal ({ { 0.4, hz, voice } }, 48000.0));
        const auto f192 = runDetector (at192, makeSignal ({ { 0.4, hz, voice } }, 192000.0));
        ASSERT_FALSE (f48.empty());
        ASSERT_FALSE (f192.empty());
        EXPECT_TRUE (f192.back().voiced);
        // The two rates must agree within 0.05 %, just under one cent, which is tighter than the
        // 0.1 % allowed against the true pitch.
        EXPECT_NEAR (f192.back().frequency, f48.back().frequency, hz * 0.0005) << hz;
        EXPECT_NEAR (f192.back().frequency, hz, hz * 0.001);
    }
}

// Tracking ------------------------------------------------------------------------

TEST (MpmPitchDetector, LargeJumpNeedsThreeConsistentFramesAndReturnIsImmediate)
{
    MpmPitchDetector d;
    d.medianOfThree = false; // look at the limiter alone
    d.prepare (44100.0, 512);
    // Noise keeps the clarity under the jump-acceptance level of 0.9.
    const double noise = 0.25;
    // The sine has a power of 0.125 and the noise 0.0625, so the clarity should be near 0.125 /
    // 0.1875 = 0.67.
    const std::vector<double> voice { 0.5 };
    const auto frames = runDetector (d, makeSignal ({ { 0.4, 200.0, voice, noise }, { 0.4, 400.0, voice, noise }, { 0.3, 200.0, voice, noise } }, 44100.0));

    // Frames whose whole window lies in the upper note.
    const int hop = d.getHopSize();
    const int window = d.getWindowLength();
    auto frameEnd = [&] (size_t i) { return static_cast<int> ((i + 1) * static_cast<size_t> (hop)); };
    const int jumpAt = static_cast<int> (0.4 * 44100.0), returnAt = static_cast<int> (0.8 * 44100.0);

    int rejected = 0;
    bool accepted = false;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& f = frames[i];
        if (frameEnd (i) <= jumpAt + hop || frameEnd (i) > returnAt)
            continue;
        // Counts only frames that already read the upper note; those whose window mixes both notes
        // may read anything.
        if (f.frequency > 0 && std::abs (semitones (f.frequency, 400.0f)) < 0.75f)
        {
            // A clearer frame would be accepted without waiting, and the count of rejections would
            // then mean nothing.
            ASSERT_LT (f.clarity, 0.9f);
            if (! f.voiced && ! accepted)
                ++rejected;
            if (f.voiced)
                accepted = true;
        }
    }
    // The first two frames at the new pitch are held back as unvoiced and the third is accepted.
    EXPECT_EQ (rejected, 2);
    EXPECT_TRUE (accepted);

    // The first clean window after the return is accepted at once.
    for (size_t i = 0; i < frames.size(); ++i)
        if (frameEnd (i) - window >= returnAt)
        {
            EXPECT_TRUE (frames[i].voiced);
            EXPECT_NEAR (frames[i].frequency, 200.0f, 2.0f);
            break;
        }
}

TEST (MpmPitchDetector, PushSamplesNeverAllocates)
{
    // The two rates cover the path without decimation and the one that decimates by 4.
    for (double rate : { 44100.0, 192000.0 })
    {
        MpmPitchDetector d;
        d.prepare (rate, 512);
        const auto signal = makeSignal ({ { 0.2, 180.0, { 0.5, 0.3 }, 0.01 } }, rate);
        // The whole signal goes in with one call, far more than the 512 samples given to prepare,
        // so the guard spans many hops.
        EXPECT_NO_ALLOCATION (d.pushSamples (signal.data(), static_cast<int> (signal.size())));
        // Shows that an analysis did run inside the guarded call, so the check covered more than
        // buffering.
        EXPECT_TRUE (d.hasNewFrame);
        EXPECT_NO_ALLOCATION (d.pushSamples (signal.data(), 0));
        EXPECT_NO_ALLOCATION (d.reset());
    }
}

TEST (MpmPitchDetector, UnpreparedDetectorIgnoresInput)
{
    MpmPitchDetector d;
    const std::vector<float> signal (4096, 0.5f);
    d.pushSamples (signal.data(), static_cast<int> (signal.size()));
    // The null pointer comes with a count of 100, so the call must return before it reads any
    // sample.
    d.pushSamples (nullptr, 100);
    EXPECT_FALSE (d.hasNewFrame);
    EXPECT_FALSE (d.isPrepared());
}

TEST (MpmPitchDetector, OctaveErrorsArePulledBackUntilTheyPersist)
{
    // A tone whose fundamental is almost gone reads an octave up on its own;
    // noise keeps the clarity below the level at which the history is ignored.
    const std::vector<double> strong { 0.5, 0.25 }, weakFundamental { 0.02, 0.5 };
    const double noise = 0.12;

    // With no earlier note to lean on, this detector shows what the weak tone reads by itself: 400
    // Hz.
    MpmPitchDetector alone;
    alone.prepare (44100.0, 512);
    for (const auto& f : runDetector (alone, makeSignal ({ { 0.3, 200.0, weakFundamental, noise } }, 44100.0)))
        EXPECT_NEAR (semitones (f.frequency, 400.0f), 0.0f, 0.5f);

    // After a steady 200 Hz note the first windows of the same signal are
    // pulled back to the note; three corrections in a row make the detector
    // give in to the new register.
    MpmPitchDetector d;
    d.prepare (44100.0, 512);
    const double weakStart = 0.4 * 44100.0;
    const auto frames = runDetector (d, makeSignal ({ { 0.4, 200.0, strong, noise }, { 0.4, 200.0, weakFundamental, noise } }, 44100.0));
    const int hop = d.getHopSize(), window = d.getWindowLength();
    const int firstFrameEnd = (window + hop - 1) / hop * hop;
    size_t firstInside = 0;
    while (firstFrameEnd + static_cast<int> (firstInside) * hop - window < weakStart)
        ++firstInside;
    // Ensures that the last 30 frames checked below begin more than ten frames after the change,
    // well past the three corrections, and that the subtraction there cannot wrap.
    ASSERT_LT (firstInside + 40, frames.size());

    // The same signal that reads 400 Hz on its own is reported here as 200 Hz, and as voiced: the
    // frame is corrected, not rejected.
    EXPECT_NEAR (semitones (frames[firstInside].frequency, 200.0f), 0.0f, 0.5f);
    EXPECT_TRUE (frames[firstInside].voiced);
    for (size_t i = frames.size() - 30; i < frames.size(); ++i)
    {
        EXPECT_NEAR (semitones (frames[i].frequency, 400.0f), 0.0f, 0.5f) << i;
        EXPECT_TRUE (frames[i].voiced) << i;
    }
}
