/*
 * Feeds sines, synthetic voices and noise with hand-made commands through the TD-PSOLA shifter and
 * checks latency, pitch, level, timing, formants, bad input and allocation. Most tests build a
 * list of timed commands, hand it to runShifter, which plays the processor's part on a new
 * shifter, and examine the returned output. Output sample i belongs to input sample i - latency,
 * with a latency of 1358 at 44.1 kHz, so sample-by-sample comparisons shift by that amount.
 * Commands must be listed in the order in which they become known, because runShifter stops at the
 * first one not yet due.
 */
#include "dsp/TdPsolaPitchShifter.h"
#include "support/AllocationGuard.h"
#include "support/ReferencePitchTracker.h"
#include "support/SpectrumProbe.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using kelmora::dsp::TdPsolaPitchShifter;
using kelmora::test::harmonicCentroid;
using kelmora::test::ReferencePitchTracker;
using kelmora::test::SyntheticVoice;

namespace
{
/** A shift command together with the input count at which a caller could first
    know it (the end of the detector window it came from). */
struct TimedCommand
{
    // Must not decrease along a command list. 0 sends the command in before the first block.
    std::int64_t knownAt = 0;
    // The input sample the command steers, not the moment it arrives; steadyCommands puts it 679
    // samples before knownAt at 44.1 kHz.
    std::int64_t time = 0;
    float period = 200.0f;
    float ratio = 1.0f;
    bool voiced = true;
    float blend = 0.0f;
    bool sharp = false;
    float ultra = 0.0f;
    // Input time from which the output fade should start; only the unvoiced fade test sets one,
    // the others use -1.
    std::int64_t applyFrom = -1;
};

// The tests fill this by position, as in { rate, 512, 1, formant }, so new fields belong at the
// end.
struct ShifterSetup
{
    double rate = 44100.0;
    int maxBlock = 512;
    int channels = 1;
    float formantSemitones = 0.0f;
};

/** Feeds `input` (one vector per channel) through a fresh shifter in blocks of
    the given sizes (cycled), pushing each command before the block in which its
    input count is reached, as the processor does. */
std::vector<std::vector<float>> runShifter (const ShifterSetup& setup, const std::vector<std::vector<float>>& input,
                                            const std::vector<TimedCommand>& commands,
                                            const std::vector<int>& blockSizes)
{
    TdPsolaPitchShifter shifter;
    shifter.prepare (setup.rate, setup.maxBlock, setup.channels, 1000.0f);
    shifter.setFormantShift (setup.formantSemitones);

    // Processing is in place, so the shifter works on a copy and the input stays for comparison.
    // Each channel must be at least as long as the first, whose length sets the loop.
    auto output = input;
    const auto length = (std::int64_t) input[0].size();
    size_t nextCommand = 0;
    size_t nextSize = 0;
    for (std::int64_t start = 0; start < length;)
    {
        // The list must not be empty, and its sizes must be at least 1 and stay within maxBlock.
        // The last block is cut to what is left.
        const auto n = (int) std::min<std::int64_t> (blockSizes[nextSize++ % blockSizes.size()], length - start);
        // With blocks of 512, a command known at 700 misses the first block, which ends at 512,
        // and goes in before the second, which ends at 1024.
        while (nextCommand < commands.size() && commands[nextCommand].knownAt <= start + n)
        {
            const auto& c = commands[nextCommand++];
            shifter.pushCommand (c.time, c.period, c.ratio, c.voiced, c.blend, c.sharp, c.ultra, c.applyFrom);
        }
        float* channels[2] = {};
        for (size_t c = 0; c < output.size(); ++c)
            channels[c] = output[c].data() + start;
        shifter.process (channels, (int) output.size(), n, nullptr);
        start += n;
    }
    return output;
}

/** One command per 5 ms hop for a steady voice, timed like the processor's:
    known at the end of the hop, steering the centre of the detector window. */
std::vector<TimedCommand> steadyCommands (double rate, std::int64_t length, float period, float ratio)
{
    const auto hop = (std::int64_t) std::lround (0.005 * rate);
    // 679 samples at 44.1 kHz and 739 at 48 kHz; the latencies the tests expect, 1358 and 1478,
    // are twice this.
    const auto centre = (std::int64_t) std::ceil (rate / 65.0);
    std::vector<TimedCommand> commands;
    // Skips hops whose window centre would lie before the input. At 44.1 kHz the hop is 221, so
    // the ends 221, 442 and 663 give nothing and the first command, from 884, has time 205.
    for (auto end = hop; end < length; end += hop)
        if (end - centre >= 0)
            commands.push_back ({ end, end - centre, period, ratio });
    return commands;
}

// The seed fixes the samples, so a failure repeats on the next run.
std::vector<float> noise (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> v (length);
    for (auto& x : v)
        x = uniform (random);
    return v;
}

// Covers from up to but not including to, which must be larger than from.
double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST (TdPsolaPitchShifter, WithoutCommandsTheOutputIsTheInputDelayedByTheLatencyExactly)
{
    struct Case
    {
        double rate;
        int expectedLatency;
        int channels;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { 44100.0, 1358, 2, { 512 } },
        { 44100.0, 1358, 1, { 1, 7, 300, 512, 64 } },
        { 48000.0, 1478, 2, { 333, 512, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        TdPsolaPitchShifter probe;
        probe.prepare (c.rate, 512, c.channels, 1000.0f);
        ASSERT_EQ (probe.latency, c.expectedLatency);

        std::vector<std::vector<float>> input;
        // A different seed per channel, so swapped or mixed channels would fail the comparison.
        for (int ch = 0; ch < c.channels; ++ch)
            input.push_back (noise (6000, 17u + (unsigned) ch));
        const auto output = runShifter ({ c.rate, 512, c.channels }, input, {}, c.blocks);

        for (int ch = 0; ch < c.channels; ++ch)
            for (size_t i = 0; i < input[0].size(); ++i)
            {
                // The dry path must hand samples through unchanged, which is why this compares for
                // equality and not with a tolerance. Until the latency has passed, the output is
                // silence.
                const float expected = i < (size_t) c.expectedLatency ? 0.0f : input[ch][i - (size_t) c.expectedLatency];
                ASSERT_EQ (output[ch][i], expected) << "channel " << ch << " sample " << i;
            }
    }
}

TEST (TdPsolaPitchShifter, ShiftsASteadyVoiceByTheCommandedRatioWithinTheLimits)
{
    // 220 Hz sine; each output is checked after the 5 ms dry-to-wet ramp.
    constexpr double rate = 44100.0;
    const auto clip = SyntheticVoice::sine (220.0, 0.6, rate);
    const float period = (float) (rate / 220.0);
    const auto length = (std::int64_t) clip.samples.size();

    struct Case
    {
        float ratio;
        double expectedHz;
    };
    const Case cases[] = {
        { 2.0f, 440.0 },
        { 1.0f, 220.0 },
        { 0.75f, 165.0 },
        { 10.0f, 880.0 },                       // acts as the upper limit 4
        { 0.3f, 220.0 * (1.0 / 1.7) },          // acts as the lower limit
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        const auto out = runShifter ({ rate }, { clip.samples }, steadyCommands (rate, length, period, c.ratio), { 512 });
        const double hz = ReferencePitchTracker().medianF0 (out[0], rate, 60.0, 1500.0, 0.1, 0.01);
        EXPECT_NEAR (1200.0 * std::log2 (hz / c.expectedHz), 0.0, 5.0) << "measured " << hz;
    }

    // Out-of-range and non-finite ratios act exactly like their limits and like 1.
    const auto run = [&] (float ratio)
    { return runShifter ({ rate }, { clip.samples }, steadyCommands (rate, length, period, ratio), { 512 })[0]; };
    // These compare whole outputs sample by sample, which is stricter than the pitch check above.
    EXPECT_EQ (run (10.0f), run (kelmora::dsp::kMaxPitchRatio));
    EXPECT_EQ (run (0.3f), run (kelmora::dsp::kMinPitchRatio));
    // Neither case follows from clamping: NaN passes through std::clamp, and infinity would end at
    // the upper limit instead of 1.
    EXPECT_EQ (run (std::numeric_limits<float>::quiet_NaN()), run (1.0f));
    EXPECT_EQ (run (std::numeric_limits<float>::infinity()), run (1.0f));
}

TEST (TdPsolaPitchShifter, RatioOneKeepsTheLevelOfASteadyVoice)
{
    constexpr double rate = 44100.0;
    const auto clip = SyntheticVoice::sine (220.0, 0.5, rate);
    const auto length = (std::int64_t) clip.samples.size();
    const auto out = runShifter ({ rate }, { clip.samples }, steadyCommands (rate, length, (float) (rate / 220.0), 1.0f),
                                 { 512 });
    const size_t latency = 1358;
    // Both windows hold the same stretch of voice: input 4000 up to length - 1358 comes out at
    // 5358 up to length. Starting at 4000 keeps the ramp from dry to wet out of the level.
    const double inLevel = rms (clip.samples, 4000, (size_t) length - latency);
    const double outLevel = rms (out[0], 4000 + latency, (size_t) length);
    EXPECT_NEAR (20.0 * std::log10 (outLevel / inLevel), 0.0, 0.5);
}

TEST (TdPsolaPitchShifter, AtRatioOneTheVoiceLinesUpWithTheDelayedInput)
{
    // A voiced ratio of 1 must play the voice where the dry path does, even when
    // the caller's period is a little off, or a dry/wet mix comb-filters.
    constexpr double rate = 44100.0;
    for (const double hz : { 110.0, 261.6, 659.3 })
        for (const double periodError : { 1.0, 1.003 })
        {
            auto settings = SyntheticVoice::tenor();
            settings.notes = { { SyntheticVoice::hzToMidi (hz), 1.0 } };
            settings.vibratoDepthCents = settings.driftCents = settings.breathLevel = 0.0;
            const auto clip = SyntheticVoice::render (settings);
            const auto length = (std::int64_t) clip.samples.size();
            // At 110 Hz the 1.003 turns a period of 400.9 samples into 402.1. If that error added
            // up from grain to grain, two periods would be enough to pass the limit of 2 samples.
            const auto period = (float) (rate / hz * periodError);
            const auto out = runShifter ({ rate }, { clip.samples }, steadyCommands (rate, length, period, 1.0f), { 512 });

            const int latency = 1358, from = 22050, to = (int) length - latency;
            int bestLag = 0;
            double best = -2.0;
            // Searches half a period either way, because a periodic voice matches itself again a
            // whole period off. The largest lag, 200 samples at 110 Hz, stays below the 300
            // samples the inner loop leaves free at the end, so the output index stays in range.
            for (int lag = -(int) (rate / hz / 2); lag <= (int) (rate / hz / 2); ++lag)
            {
                double cross = 0.0, energyIn = 0.0, energyOut = 0.0;
                for (int i = from; i < to - 300; ++i)
                {
                    const double x = clip.samples[(size_t) i], y = out[0][(size_t) (i + latency + lag)];
                    cross += x * y;
                    energyIn += x * x;
                    energyOut += y * y;
                }
                // Dividing by the energies makes this a correlation between -1 and 1, so a level
                // difference does not matter. best starts at -2, so the first lag is taken.
                if (cross / std::sqrt (energyIn * energyOut) > best)
                {
                    best = cross / std::sqrt (energyIn * energyOut);
                    bestLag = lag;
                }
            }
            EXPECT_LE (std::abs (bestLag), 2) << hz << " Hz, period off by " << periodError;
            EXPECT_GT (best, 0.99) << hz << " Hz, period off by " << periodError;
        }
}

TEST (TdPsolaPitchShifter, AnEarlierCommandReplacesTheQueuedLaterOnes)
{
    constexpr double rate = 44100.0;
    const auto clip = SyntheticVoice::sine (220.0, 0.3, rate);
    const float period = (float) (rate / 220.0);

    // All commands are queued up front; the last one is earlier than two queued ones.
    const std::vector<TimedCommand> queued = {
        { 0, 1000, period, 2.0f }, { 0, 4000, period, 1.5f }, { 0, 6000, period, 0.7f }, { 0, 3000, period, 0.8f },
    };
    // The command for 3000 must drop those for 4000 and 6000 and keep the one for 1000, so the
    // queue acts as if it had held only these two.
    const std::vector<TimedCommand> expected = { { 0, 1000, period, 2.0f }, { 0, 3000, period, 0.8f } };

    const auto a = runShifter ({ rate }, { clip.samples }, queued, { 512 });
    const auto b = runShifter ({ rate }, { clip.samples }, expected, { 512 });
    EXPECT_EQ (a[0], b[0]);
}

TEST (TdPsolaPitchShifter, AnUnvoicedCommandFadesTheOutputBackToDryFromItsApplyTime)
{
    constexpr double rate = 44100.0;
    constexpr int latency = 1358, fade = 221;
    const auto clip = SyntheticVoice::sine (220.0, 0.5, rate);
    const auto length = (std::int64_t) clip.samples.size();
    const float period = (float) (rate / 220.0);

    auto commands = steadyCommands (rate, length, period, 2.0f);
    // From 10000 on the voice is declared unvoiced; its output fade starts at 9000.
    constexpr std::int64_t unvoicedTime = 10000, applyFrom = 9000;
    // Voiced commands after the unvoiced one would bring the shifted voice back, and the dry
    // comparison at the end would fail.
    commands.erase (std::remove_if (commands.begin(), commands.end(),
                                    [] (const TimedCommand& c) { return c.time >= unvoicedTime; }),
                    commands.end());
    // Known at 10679, this goes in before the block from 10240 to 10752. Output time 9000 comes
    // out at 10358, inside that block, so the command is still in time for its fade.
    commands.push_back ({ unvoicedTime + 679, unvoicedTime, period, 1.0f, false, 0.0f, false, 0.0f, applyFrom });

    const auto out = runShifter ({ rate }, { clip.samples }, commands, { 512 })[0];
    const auto outputAt = [&] (std::int64_t o) { return out[(size_t) (o + latency)]; };
    const auto dryAt = [&] (std::int64_t o) { return clip.samples[(size_t) o]; };

    int wetSamples = 0;
    // A shifted sample can equal the dry one by chance where the curves cross, so more than 250 of
    // the 300 are asked to differ, not every one.
    for (std::int64_t o = applyFrom - 300; o < applyFrom; ++o)
        wetSamples += outputAt (o) != dryAt (o);
    EXPECT_GT (wetSamples, 250) << "the voice is shifted before the fade";
    EXPECT_NE (outputAt (applyFrom + fade - 20), dryAt (applyFrom + fade - 20)) << "still fading";
    // The fade is 221 samples, 5 ms rounded, so from 9222 on the output must be the dry signal
    // exactly, with no shifted remainder.
    for (std::int64_t o = applyFrom + fade + 1; o < length - latency; ++o)
        ASSERT_EQ (outputAt (o), dryAt (o)) << "output time " << o;
}

TEST (TdPsolaPitchShifter, OutputDoesNotDependOnHowTheInputIsSplitIntoBlocks)
{
    constexpr double rate = 44100.0;
    auto settings = SyntheticVoice::tenor (rate);
    settings.notes.resize (3); // keep it short: two legato steps and a rest
    const auto clip = SyntheticVoice::render (settings);
    const auto length = (std::int64_t) clip.samples.size();
    const std::vector<std::vector<float>> input = { clip.samples, noise (clip.samples.size(), 5u) };

    // Commands follow the ground truth and wander in ratio, with glides and sharp jumps.
    std::vector<TimedCommand> commands;
    for (size_t k = 0; k < clip.frames.size(); ++k)
    {
        const auto& frame = clip.frames[k];
        const auto time = (std::int64_t) std::llround (frame.timeSeconds * rate);
        // Holds each ratio for 40 frames and steps through 2^-0.5, 2^-0.25, 1, 2^0.25 and 2^0.5,
        // about 0.71 to 1.41. The cast to int comes before the subtraction because size_t would
        // wrap below zero.
        const float ratio = (float) std::pow (2.0, (double) ((int) (k / 40) % 5 - 2) * 0.25);
        const float period = frame.voiced ? (float) (rate / frame.f0Hz) : 200.0f;
        commands.push_back ({ time + 679, time, period, ratio, frame.voiced, (k / 60) % 2 == 0 ? 8.0f : 0.0f,
                              (k / 30) % 3 == 0, 0.0f, -1 });
    }

    const unsigned seed = 20240611u;
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> size (1, 512);
    std::vector<int> randomSizes (400);
    for (auto& s : randomSizes)
        s = size (random);
    SCOPED_TRACE ("random block sizes from seed " + std::to_string (seed));

    struct Variant
    {
        const char* name;
        float formant;
        float ultra;
    };
    for (const auto& v : { Variant { "plain", 0.0f, 0.0f }, Variant { "formant", 5.0f, 0.0f },
                           Variant { "formant down", -7.0f, 0.0f }, Variant { "ultra", 0.0f, 0.8f } })
    {
        SCOPED_TRACE (v.name);
        auto variantCommands = commands;
        for (auto& c : variantCommands)
            c.ultra = v.ultra;
        const ShifterSetup setup { rate, 512, 2, v.formant };
        // With blocks of 512 a command can arrive long before it is due, with tiny blocks just in
        // time. The outputs are equal only if the shifter acts on a command's own time and not on
        // its arrival.
        const auto whole = runShifter (setup, input, variantCommands, { 512 });
        const auto pieces = runShifter (setup, input, variantCommands, randomSizes);
        const auto tiny = runShifter (setup, input, variantCommands, { 1, 3, 64 });
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (whole[ch], pieces[ch]) << "channel " << ch;
            EXPECT_EQ (whole[ch], tiny[ch]) << "channel " << ch;
        }
        // The shifted output differs from the plain delayed input, so the test is not vacuous.
        EXPECT_NE (whole[0][(size_t) length / 2], clip.samples[(size_t) length / 2 - 1358]);
    }
}

TEST (TdPsolaPitchShifter, FormantShiftMovesTheSpectralEnvelopeAndKeepsThePitch)
{
    constexpr double rate = 44100.0;
    const auto clip = SyntheticVoice::render ([]
                                              {
                                                  auto s = SyntheticVoice::tenor (44100.0);
                                                  s.notes = { { 57.0, 0.6, 0.0 } };
                                                  s.vibratoDepthCents = 0.0;
                                                  s.driftCents = 0.0;
                                                  s.breathLevel = 0.0;
                                                  s.leadInSeconds = 0.0;
                                                  return s;
                                              }());
    const auto length = (std::int64_t) clip.samples.size();
    const auto commands = steadyCommands (rate, length, (float) (rate / 220.0), 1.0f);
    const double inputCentroid = harmonicCentroid (clip.samples, 8000, 24000, 220.0, rate, 30);

    // +12 reads every grain at twice the speed, so the neighbouring pulses of a
    // grain stretched for overlap land half a period away: a shifter that lets them
    // in puts out the octave.
    for (const float formant : { 12.0f, 7.0f, 4.0f, -5.0f, -12.0f })
    {
        SCOPED_TRACE (formant);
        const auto out = runShifter ({ rate, 512, 1, formant }, { clip.samples }, commands, { 512 })[0];
        for (float x : out)
            ASSERT_TRUE (std::isfinite (x));
        const double hz = ReferencePitchTracker().medianF0 (out, rate, 60.0, 1500.0, 0.15, 0.01);
        EXPECT_NEAR (1200.0 * std::log2 (hz / 220.0), 0.0, 10.0) << "measured " << hz;

        // Reads the same stretch of voice as inputCentroid, moved by the latency.
        const double centroid = harmonicCentroid (out, 8000 + 1358, 24000 + 1358, 220.0, rate, 30);
        const double expectedShift = (double) formant;
        const double measuredShift = 12.0 * std::log2 (centroid / inputCentroid);
        EXPECT_GT (measuredShift * expectedShift, 0.0) << "centroid " << inputCentroid << " -> " << centroid;
        // A wide limit: for +12 it accepts 4.8 to 19.2 semitones. It checks direction and rough
        // size; the pitch check above is the tight one.
        EXPECT_NEAR (measuredShift, expectedShift, 0.6 * std::abs (expectedShift));
    }
}

TEST (TdPsolaPitchShifter, RaisingVoicesByAFifthKeepsTheirFundamental)
{
    // Grains centred between two glottal pulses cancel the first harmonic when they
    // are overlapped at 2/3 of the period: the output then reads an octave high.
    constexpr double rate = 44100.0;
    const float ratio = (float) std::pow (2.0, 7.0 / 12.0);
    struct Voice
    {
        const char* name;
        kelmora::test::SyntheticVoiceSettings settings;
    };
    for (const auto& voice : { Voice { "alto", SyntheticVoice::alto (rate) }, Voice { "low male", SyntheticVoice::lowMale (rate) } })
    {
        SCOPED_TRACE (voice.name);
        auto settings = voice.settings;
        settings.notes.resize (2); // a legato step with vibrato, drift and breath
        const auto clip = SyntheticVoice::render (settings);

        // Ground-truth commands, timed like the processor's (known 679 samples after their time).
        std::vector<TimedCommand> commands;
        for (const auto& frame : clip.frames)
        {
            const auto time = (std::int64_t) std::llround (frame.timeSeconds * rate);
            commands.push_back ({ time + 679, time, frame.voiced ? (float) (rate / frame.f0Hz) : 200.0f, ratio,
                                  frame.voiced });
        }
        auto out = runShifter ({ rate }, { clip.samples }, commands, { 512 })[0];
        out.erase (out.begin(), out.begin() + 1358);

        const auto truthAt = [&] (double seconds)
        { return clip.frames[std::min (clip.frames.size() - 1, (size_t) std::lround (seconds / 0.005))]; };
        int checked = 0;
        for (const auto& frame : ReferencePitchTracker (0.25).track (out, rate, 60.0, 1500.0, 0.01))
        {
            // Frames within 50 ms of an onset, a rest or the end are warm-up and edges.
            bool steady = frame.timeSeconds > 0.05 && frame.timeSeconds + 0.05 < (double) out.size() / rate;
            // Starts 50 ms back, which the condition above keeps beyond zero; a negative time
            // would turn into a huge index in truthAt and read the last frame.
            for (double t = frame.timeSeconds - 0.05; steady && t <= frame.timeSeconds + 0.05; t += 0.005)
                steady = truthAt (t).voiced;
            if (! steady || frame.f0Hz <= 0.0)
                continue;
            ++checked;
            const double expected = truthAt (frame.timeSeconds).f0Hz * ratio;
            // An octave error would be 1200 cents, far outside these 50.
            ASSERT_NEAR (1200.0 * std::log2 (frame.f0Hz / expected), 0.0, 50.0) << "at " << frame.timeSeconds << " s";
        }
        // Untracked frames are skipped above, so this makes sure enough were left to compare.
        EXPECT_GT (checked, 60);
    }
}

TEST (TdPsolaPitchShifter, OutputPitchFollowsAVibratoWithoutLag)
{
    // A sine with a wide, fast vibrato and a command every 32 samples, so that the
    // caller's own command steps add almost no delay. The output's pitch error is
    // fitted as a delay against the slope of the pitch curve; spacing grains by the
    // period at the grain rather than half-way to the next lags by half a period.
    constexpr double rate = 44100.0, depthCents = 80.0, vibratoHz = 6.0, centreHz = 220.0;
    constexpr float ratio = 0.75f;
    const auto cents = [&] (double t) { return depthCents * std::sin (2.0 * M_PI * vibratoHz * t); };
    const auto hz = [&] (double t) { return centreHz * std::pow (2.0, cents (t) / 1200.0); };

    std::vector<float> input ((size_t) rate);
    // Adds up the phase sample by sample. Taking the sine of 2 pi f t with a changing f would bend
    // the pitch away from hz.
    double phase = 0.0;
    for (size_t n = 0; n < input.size(); ++n)
    {
        input[n] = (float) (0.5 * std::sin (phase));
        phase = std::fmod (phase + 2.0 * M_PI * hz ((double) n / rate) / rate, 2.0 * M_PI);
    }
    std::vector<TimedCommand> commands;
    for (std::int64_t time = 0; time < (std::int64_t) input.size(); time += 32)
        commands.push_back ({ time + 679, time, (float) (rate / hz ((double) time / rate)), ratio });

    auto out = runShifter ({ rate }, { input }, commands, { 512 })[0];
    out.erase (out.begin(), out.begin() + 1358);

    // If the output trails by d seconds, the error at each moment is about -d times the slope of
    // the pitch curve, and the least-squares d is minus the sum of error times slope over the sum
    // of squared slopes. A lag of 1 ms shows as about 3 cents where the vibrato is steepest, at
    // 3016 cents per second.
    double errorTimesSlope = 0.0, slopeSquared = 0.0;
    for (const auto& frame : ReferencePitchTracker().track (out, rate, 100.0, 400.0, 0.005))
    {
        if (frame.timeSeconds < 0.1 || frame.timeSeconds > 0.8 || frame.f0Hz <= 0.0)
            continue;
        const double error = 1200.0 * std::log2 (frame.f0Hz / (hz (frame.timeSeconds) * ratio));
        const double slope = 2.0 * M_PI * vibratoHz * depthCents * std::cos (2.0 * M_PI * vibratoHz * frame.timeSeconds);
        errorTimesSlope += error * slope;
        slopeSquared += slope * slope;
    }
    // Fails if no frame was tracked, before the division below.
    ASSERT_GT (slopeSquared, 0.0);
    const double delayMs = -1000.0 * errorTimesSlope / slopeSquared;
    // Half a period at 220 Hz is 2.3 ms, so a lag of that size fails.
    EXPECT_NEAR (delayMs, 0.0, 1.0) << "the output pitch trails the input by " << delayMs << " ms";
}

TEST (TdPsolaPitchShifter, ReplacesNonFiniteInputAndLeavesBuffersAloneUntilPrepared)
{
    float samples[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    float* channels[1] = { samples };
    TdPsolaPitchShifter unprepared;
    unprepared.pushCommand (0, 100.0f, 2.0f, true, 0.0f, false, 0.0f, -1);
    unprepared.process (channels, 1, 8, nullptr);
    EXPECT_EQ (samples[7], 8.0f);

    constexpr double rate = 44100.0;
    auto input = SyntheticVoice::sine (220.0, 0.3, rate).samples;
    // The odd step of 977 alternates even and odd positions, so both kinds of value appear: NaN at
    // 100, infinity at 1077.
    for (size_t i = 100; i < input.size(); i += 977)
        input[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    const auto out = runShifter ({ rate }, { input }, steadyCommands (rate, (std::int64_t) input.size(), 200.0f, 1.5f),
                                 { 512 });
    for (float x : out[0])
        ASSERT_TRUE (std::isfinite (x));
}

TEST (TdPsolaPitchShifter, ProcessingDoesNotAllocate)
{
    constexpr double rate = 44100.0;
    const auto clip = SyntheticVoice::sine (180.0, 0.25, rate);
    for (const float ultra : { 0.0f, 1.0f })
    {
        TdPsolaPitchShifter shifter;
        shifter.prepare (rate, 512, 2, 1000.0f);
        // The first run has a formant shift and no ultra, the second the reverse; after the first
        // block both go on at -3 semitones.
        shifter.setFormantShift (ultra > 0.0f ? 0.0f : 4.0f);
        std::vector<float> left (512), right (512);
        float* channels[2] = { left.data(), right.data() };
        std::int64_t written = 0;
        for (size_t start = 0; start + 512 <= clip.samples.size(); start += 512)
        {
            std::copy_n (clip.samples.begin() + (long) start, 512, left.begin());
            std::copy_n (clip.samples.begin() + (long) start, 512, right.begin());
            // The first command time is 512 - 679 = -167, before the input begins. The last
            // process argument, null in the other tests, points to the left channel's own buffer
            // here.
            EXPECT_NO_ALLOCATION ({
                shifter.pushCommand (written + 512 - 679, 245.0f, 1.3f, true, 8.0f, false, ultra, -1);
                shifter.process (channels, 2, 512, left.data());
                shifter.setFormantShift (-3.0f);
            });
            written += 512;
        }
        EXPECT_NO_ALLOCATION (shifter.reset());
    }
}
