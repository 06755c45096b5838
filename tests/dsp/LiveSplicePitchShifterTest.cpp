/*
 * Exercises a pitch shifter that delays its input by four samples at ratio 1 and changes pitch by
 * splicing with short fades. Audio reaches it either through runSplice, which cuts the signal so
 * that each command is pushed right at its time, or through loops in the tests that call
 * pushCommand and processChunk themselves. Processing is in place, so tests that compare output
 * with input keep an untouched copy. Results are judged by exact sample equality, by the largest
 * step between neighbouring samples, by a reference pitch tracker, or by values read from the
 * shifter after the last chunk.
 */
#include "dsp/CorrectionEngine.h"
#include "dsp/LiveSplicePitchShifter.h"
#include "dsp/MpmPitchDetector.h"
#include "support/AllocationGuard.h"
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using kelmora::dsp::LiveSplicePitchShifter;

namespace kelmora::dsp
{
// Lets a test check the state that queued commands leave behind directly, instead of inferring it
// from the audio.
struct LiveSplicePitchShifterProbe
{
    static double targetRatio (const LiveSplicePitchShifter& s) { return s.targetRatio; }
    static double commandPeriod (const LiveSplicePitchShifter& s) { return s.commandPeriod; }
    static double ratioCoefficient (const LiveSplicePitchShifter& s) { return s.ratioCoefficient; }
};
} // namespace kelmora::dsp
namespace kelmora::test::live_splice_pitch_shifter_test
{
using kelmora::dsp::LiveSplicePitchShifterProbe;
using kelmora::test::ReferencePitchTracker;
using kelmora::test::SyntheticVoice;
using Command = LiveSplicePitchShifter::Command;

namespace
{
constexpr double kRate = 44100.0;
// 0.005 · 44100 = 220.5, rounded up to 221.
constexpr int kFade = 221; // 5 ms at 44.1 kHz

/** Runs a fresh shifter over `input` in pieces of the given sizes (cycled); each
    command is pushed once the input count reaches its time, as the audio
    callback does after the detector hop that produced it. */
std::vector<std::vector<float>> runSplice (const std::vector<std::vector<float>>& input, const std::vector<Command>& commands,
                                           const std::vector<int>& pieceSizes, bool writeOutput = true)
{
    // One shifter serves the whole run, so its state must carry over from piece to piece. It is
    // prepared for two channels even when the input has one, and the input may not have more than
    // two.
    LiveSplicePitchShifter shifter;
    shifter.prepare (kRate, 2, 512);
    // processChunk overwrites its channels, so it gets a copy and the caller's input stays intact
    // for comparison.
    auto output = input;
    const auto length = (std::int64_t) input[0].size();
    size_t nextCommand = 0, nextSize = 0;
    for (std::int64_t start = 0; start < length;)
    {
        // Commands must be sorted by time: the loop stops at the first one not yet due, and an
        // earlier one behind it would wait.
        while (nextCommand < commands.size() && commands[nextCommand].time <= start)
            shifter.pushCommand (commands[nextCommand++]);
        // Piece sizes must be positive, or start would never advance. The size index moves on even
        // when a command cuts the piece short.
        auto end = std::min<std::int64_t> (length, start + pieceSizes[nextSize++ % pieceSizes.size()]);
        // Ending at the next command's time keeps that command from arriving late. With pieces of
        // 512 and commands every 220 samples, the pieces are really 220 long. The loop above has
        // pushed all that was due, so end stays beyond start.
        if (nextCommand < commands.size())
            end = std::min (end, commands[nextCommand].time);
        float* channels[2] = {};
        for (size_t c = 0; c < output.size(); ++c)
            channels[c] = output[c].data() + start;
        shifter.processChunk (channels, (int) output.size(), (int) (end - start), nullptr, writeOutput);
        start = end;
    }
    return output;
}

/** A command every 5 ms: steady period and ratio, no glide, no lock. */
std::vector<Command> steady (std::int64_t length, float period, float ratio, bool voiced = true)
{
    // The first command is at sample 0, so the ratio applies from the start, and the last lies
    // before length.
    std::vector<Command> commands;
    for (std::int64_t t = 0; t < length; t += 220)
        commands.push_back ({ t, period, ratio, 0.0f, voiced, false });
    return commands;
}

// The fixed seed makes a run repeatable. Noise has no period, so a read that is off by some lag
// cannot pass for a correct one, as it might on a sine.
std::vector<float> noise (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> v (length);
    for (auto& x : v)
        x = uniform (random);
    return v;
}

// Compares with exact equality, so even a rounding difference from interpolation fails: out[10]
// must be in[6], and the first four samples must be 0. ASSERT_EQ leaves only this helper at the
// first mismatch; the calling test goes on.
void expectDelayedByFour (const std::vector<float>& out, const std::vector<float>& in, size_t from)
{
    for (size_t i = from; i < out.size(); ++i)
        ASSERT_EQ (out[i], i < 4 ? 0.0f : in[i - 4]) << "sample " << i;
}

// Measures with the test support's tracker rather than with MpmPitchDetector, so that an error in
// the detector cannot hide one in the shifter.
double medianF0 (const std::vector<float>& signal, double fromSeconds, double minHz, double maxHz)
{
    return ReferencePitchTracker().medianF0 (signal, kRate, minHz, maxHz, fromSeconds, 0.01);
}
} // namespace

// The plain delay must hold both with no command at all and with voiced commands at ratio 1.
// Pieces of 512, 1 and 77 samples put the chunk borders at uneven places, where a position not
// carried over correctly would show.
TEST (LiveSplicePitchShifter, AtRatioOneTheOutputIsTheInputDelayedByFourSamplesExactly)
{
    const auto sine = SyntheticVoice::sine (220.0, 0.4, kRate).samples;
    const std::vector<std::vector<float>> input = { sine, noise (sine.size(), 2u) };
    const auto length = (std::int64_t) sine.size();

    for (const auto& commands : { std::vector<Command> {}, steady (length, 200.5f, 1.0f) })
    {
        const auto out = runSplice (input, commands, { 512, 1, 77 });
        expectDelayedByFour (out[0], input[0], 0);
        expectDelayedByFour (out[1], input[1], 0);
    }
}

TEST (LiveSplicePitchShifter, SplicesFadeOverTheirFullLengthEvenWhenTheReadHasCaughtUp)
{
    // A ratio that returns to 1 brings the read level with the output position;
    // when it then rises again the read must splice back at once. A fade cut short
    // to the room left before the output position was a single sample there: a
    // hard splice, a click. Two tones whose periods never line up, so that no
    // splice finds a perfect match and a cut-short fade shows as a step.
    const auto low = SyntheticVoice::sine (220.0, 1.6, kRate, 0.3f).samples;
    // 220 and 331 have no common divisor above 1, so the sum of the tones repeats only once a
    // second, far beyond the longest period the shifter accepts.
    const auto high = SyntheticVoice::sine (331.0, 1.6, kRate, 0.2f).samples;
    std::vector<float> voice (low.size());
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] = low[i] + high[i];
    const auto length = (std::int64_t) voice.size();
    // The steepest step of the input is the yardstick: a proper fade stays near it, while a hard
    // splice can jump by much more.
    float largestInputStep = 0.0f;
    for (size_t i = 1; i < voice.size(); ++i)
        largestInputStep = std::max (largestInputStep, std::abs (voice[i] - voice[i - 1]));

    // The ratios range from a read that gains one sample in 2000 (1.0005) to one that gains one in
    // about 17 (1.06), so the read catches up with the output position at very different speeds.
    for (const float raised : { 1.0005f, 1.002f, 1.01f, 1.06f })
    {
        std::vector<Command> commands;
        for (std::int64_t t = 0; t < length; t += 220)
        {
            // The bounds are 0.3, 0.4, 0.7 and 0.8 s: fall behind at 0.97, level out at 1, rise,
            // level out, rise again. A change arrives with the first command at or after its
            // bound, for example at 61 · 220 = 13420 for 13230.
            const float ratio = t < 13230 ? 0.97f : t < 17640 ? 1.0f : t < 30870 ? raised : t < 35280 ? 1.0f : raised;
            commands.push_back ({ t, (float) (kRate / 220.0), ratio, 0.0f, true, false });
        }
        const auto out = runSplice ({ voice }, commands, { 512 });
        float largestOutputStep = 0.0f;
        for (size_t i = 1; i < out[0].size(); ++i)
            largestOutputStep = std::max (largestOutputStep, std::abs (out[0][i] - out[0][i - 1]));
        // Reading 1.06 times faster makes the waveform itself up to about 1.06 times steeper, so
        // the factor 1.2 leaves room for that and for the fade, but not for a jump.
        EXPECT_LT (largestOutputStep, 1.2f * largestInputStep) << "ratio " << raised;
    }
}

// Queues all commands before any audio, then runs one chunk that passes every command time and
// reads the state the last surviving command left.
TEST (LiveSplicePitchShifter, CommandsTakeEffectInTimeOrderWithTheirPeriodClampedAndTheirGlide)
{
    const auto sine = SyntheticVoice::sine (220.0, 0.1, kRate).samples;
    struct Case
    {
        const char* name;
        std::vector<Command> commands; // pushed in this order, before any processing
        // The values expected after the chunk. A coefficient of 1 means the ratio jumps to its
        // target; a smaller one means it glides there.
        double ratio, period, coefficient;
    };
    // In the first case the command at 150 removes the one at 200, so the ratio ends at 1.5 and
    // not 3. The period limits 679 and 31 equal the longest and shortest lag the detector tests
    // expect at this rate. A glide of 8 ms is 352.8 samples, which gives 1 − exp (−1 / 352.8),
    // about 0.00283.
    const Case cases[] = {
        // An earlier command discards the queued later ones.
        { "out of order", { { 100, 200.0f, 2.0f, 0.0f, true }, { 200, 200.0f, 3.0f, 0.0f, true }, { 150, 200.0f, 1.5f, 0.0f, true } },
          1.5, 200.0, 1.0 },
        { "period above the longest", { { 10, 1000.0f, 1.0f, 0.0f, true } }, 1.0, 679.0, 1.0 },
        { "period below the shortest", { { 10, 5.0f, 1.0f, 0.0f, true } }, 1.0, 31.0, 1.0 },
        { "no period keeps the last", { { 10, 300.0f, 1.0f, 0.0f, true }, { 20, 0.0f, 1.2f, 0.0f, true } }, 1.2, 300.0, 1.0 },
        { "glide of 8 ms", { { 10, 200.0f, 1.1f, 8.0f, true } }, 1.1, 200.0, 1.0 - std::exp (-1000.0 / (8.0 * kRate)) },
        { "0.05 ms jumps", { { 10, 200.0f, 1.1f, 0.05f, true } }, 1.1, 200.0, 1.0 },
        { "unvoiced returns to 1", { { 10, 200.0f, 1.1f, 0.0f, true }, { 20, 200.0f, 1.3f, 0.0f, false } }, 1.0, 200.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        LiveSplicePitchShifter shifter;
        shifter.prepare (kRate, 1, 512);
        for (const auto& command : c.commands)
            shifter.pushCommand (command);
        // 400 samples reach past the latest command time, 200, so no command is still waiting when
        // the state is read.
        auto block = std::vector<float> (sine.begin(), sine.begin() + 400);
        float* channels[] = { block.data() };
        shifter.processChunk (channels, 1, 400, nullptr, true);
        // The ratio travels as a float, so the expected value takes the same rounding; 1.1 as a
        // plain double would differ by more than EXPECT_DOUBLE_EQ allows.
        EXPECT_DOUBLE_EQ (LiveSplicePitchShifterProbe::targetRatio (shifter), (double) (float) c.ratio) << c.name;
        EXPECT_DOUBLE_EQ (LiveSplicePitchShifterProbe::commandPeriod (shifter), c.period) << c.name;
        EXPECT_NEAR (LiveSplicePitchShifterProbe::ratioCoefficient (shifter), c.coefficient, 1e-12) << c.name;
    }
}

TEST (LiveSplicePitchShifter, ShiftsASteadyVoiceAndClampsOrIgnoresBadRatios)
{
    const auto sine = SyntheticVoice::sine (220.0, 0.6, kRate).samples;
    const auto length = (std::int64_t) sine.size();
    const float period = (float) (kRate / 220.0);
    // Each call uses a fresh shifter, so the outputs compared below differ only through the ratio.
    const auto run = [&] (float ratio) { return runSplice ({ sine }, steady (length, period, ratio), { 512 })[0]; };

    // The expected pitch is the ratio times 220 Hz: 1.5 gives 330, 0.75 gives 165 and 1.26 gives
    // 277.2.
    for (const auto& [ratio, expectedHz] : { std::pair { 1.5f, 330.0 }, std::pair { 0.75f, 165.0 }, std::pair { 1.26f, 277.2 } })
    {
        const double hz = medianF0 (run (ratio), 0.05, 60.0, 1500.0);
        // The error is taken in cents so that one tolerance suits all pitches; 5 cents at 330 Hz
        // is about 0.95 Hz.
        EXPECT_NEAR (1200.0 * std::log2 (hz / expectedHz), 0.0, 5.0) << "ratio " << ratio << " measured " << hz;
    }

    // Equality over the whole output shows that a ratio beyond a limit behaves as the limit
    // itself, not merely close to it.
    EXPECT_EQ (run (10.0f), run (kelmora::dsp::kMaxPitchRatio));
    EXPECT_EQ (run (0.3f), run (kelmora::dsp::kMinPitchRatio));
    // NaN compares false with everything, so a plain range check can let it through. It must act
    // as ratio 1, which means the bare delay from the first sample.
    const auto nanOut = run (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (nanOut, run (1.0f));
    expectDelayedByFour (nanOut, sine, 0);
}

TEST (LiveSplicePitchShifter, ReturnsToTheExactFourSampleDelayAfterShiftingOrUnvoicedFrames)
{
    const auto sine = SyntheticVoice::sine (200.0, 0.5, kRate).samples;
    const auto length = (std::int64_t) sine.size();
    const float period = (float) (kRate / 200.0);
    // 11000 is 50 · 220, so the commands pushed from here continue the 5 ms grid of the first part
    // without a gap.
    constexpr std::int64_t change = 11000;

    struct Case
    {
        const char* name;
        float ratioAfter;
        bool voicedAfter;
    };
    // The unvoiced case keeps ratio 1.5, so only the voicing flag can bring the plain delay back.
    for (const auto& c : { Case { "back to ratio 1", 1.0f, true }, Case { "unvoiced", 1.5f, false } })
    {
        SCOPED_TRACE (c.name);
        auto commands = steady (change, period, 1.5f);
        for (auto t = change; t < length; t += 220)
            commands.push_back ({ t, period, c.ratioAfter, 0.0f, c.voicedAfter, false });
        const auto out = runSplice ({ sine }, commands, { 512 })[0];

        // Proves that the shifter was really shifting before the change; otherwise the final check
        // would pass without testing the return. A few samples may equal the delayed input by
        // chance, hence 1900 of 2000.
        int shifted = 0;
        for (auto i = change - 2000; i < change; ++i)
            shifted += out[(size_t) i] != sine[(size_t) i - 4];
        EXPECT_GT (shifted, 1900);
        // A splice fade in progress may finish first, then one catch-up fade (or
        // the 5 ms disengagement) brings back the plain delay.
        expectDelayedByFour (out, sine, (size_t) (change + 2 * kFade + 2));
    }
}

TEST (LiveSplicePitchShifter, BestLagFindsThePeriodAndFlagsMatchesAtTheEdgeOfTheRange)
{
    LiveSplicePitchShifter shifter;
    shifter.prepare (kRate, 1, 512);
    // A sine of period 100 samples.
    std::vector<float> signal (4096);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = (float) std::sin (2.0 * M_PI * (double) i / 100.0);
    // Two chunks of 512, the prepared maximum, supply samples 0 to 1023, so the position 1000
    // searched below lies within what the shifter has received.
    float* channels[1] = { signal.data() };
    shifter.processChunk (channels, 1, 512, nullptr, false);
    channels[0] += 512;
    shifter.processChunk (channels, 1, 512, nullptr, false);

    // Searches 100 ± 10 with a cap too high to matter. The peak lies inside the range, so the
    // match counts as reliable.
    const auto exact = shifter.bestLag (1000, -1, 100.0, 10.0, 1e30);
    EXPECT_NEAR (exact.lag, 100.0, 0.05);
    EXPECT_GT (exact.correlation, 0.99);
    EXPECT_FALSE (exact.unreliable);

    // The cap cuts the range to 90..95. The correlation still rises towards 100 there, so the best
    // lag is the upper edge, which is no true peak and must be flagged.
    const auto capped = shifter.bestLag (1000, -1, 100.0, 10.0, 95.0);
    EXPECT_DOUBLE_EQ (capped.lag, 95.0);
    EXPECT_TRUE (capped.unreliable);

    // Past 100 the correlation falls: about cos 36° = 0.81 at 110 and −0.31 at 130. The lower edge
    // therefore wins and is flagged as well.
    const auto low = shifter.bestLag (1000, -1, 120.0, 10.0, 1e30); // searches 110..130
    EXPECT_DOUBLE_EQ (low.lag, 110.0);
    EXPECT_TRUE (low.unreliable);

    // A cap of 50 lies below the start of the range at 90, leaving nothing to search. The result
    // −2 is lower than any normalised correlation, so it cannot be taken for a match.
    const auto empty = shifter.bestLag (1000, -1, 100.0, 10.0, 50.0);
    EXPECT_EQ (empty.correlation, -2.0);
}

TEST (LiveSplicePitchShifter, MeasuresTheSungPeriod)
{
    const auto sine = SyntheticVoice::sine (180.0, 0.2, kRate).samples;
    LiveSplicePitchShifter shifter;
    shifter.prepare (kRate, 1, 512);
    // 250 is 2 % above the true period of 44100 / 180 = 245 samples, so the tolerance of 0.1 below
    // can be met only by measuring.
    shifter.pushCommand ({ 0, 250.0f, 1.0f, 0.0f, true, false }); // a rough period; the shifter refines it
    auto buffer = sine;
    for (size_t start = 0; start + 512 <= buffer.size(); start += 512)
    {
        float* channels[1] = { buffer.data() + start };
        shifter.processChunk (channels, 1, 512, nullptr, true);
    }
    EXPECT_NEAR (shifter.lastGoodLag, kRate / 180.0, 0.1);
    // 17 whole blocks, 8704 samples, are processed. A position beyond 6000 shows that measuring
    // went on through the note and did not stop after one early success.
    EXPECT_GT (shifter.lastGoodPosition, 6000);
}

TEST (LiveSplicePitchShifter, RetunesASyntheticVoiceDrivenByTheDetectorAndTheCorrectionEngine)
{
    // A steady tenor a third of a semitone sharp of A3, corrected hard to the chromatic grid.
    auto settings = SyntheticVoice::tenor (kRate);
    // Note 57 is A3, 220 Hz, so 57.35 is about 224.5 Hz. Vibrato and drift are off to leave one
    // steady offset to correct.
    settings.notes = { { 57.35, 1.2, 0.0 } };
    settings.vibratoDepthCents = 0.0;
    settings.driftCents = 0.0;
    const auto clip = SyntheticVoice::render (settings);

    kelmora::dsp::MpmPitchDetector detector;
    detector.medianOfThree = false;
    detector.maxFrequency = 1400.0f;
    detector.prepare (kRate, 512);
    kelmora::dsp::CorrectionEngine engine;
    engine.sampleRate = kRate;
    engine.frameSeconds = detector.getHopSize() / kRate;
    // A hop of 221 samples lasts 5.01 ms, so 20 ms is 3.99 hops, rounded to 4.
    engine.holdFrames = std::max (2, (int) std::lround (0.02 / engine.frameSeconds));
    kelmora::dsp::CorrectionParams params;
    params.retuneMs = 0.0f;
    params.humanize = 0.0f;
    params.mode = 2;
    engine.setParams (params);
    engine.reset();

    LiveSplicePitchShifter shifter;
    shifter.prepare (kRate, 1, 512);
    auto audio = clip.samples;
    const int hop = detector.getHopSize();
    std::int64_t position = 0;
    int voicedFrames = 0;
    while (position < (std::int64_t) audio.size())
    {
        // Ending each piece at the hop border yields at most one frame per piece, so none is
        // overwritten before it is read.
        const int piece = (int) std::min<std::int64_t> (hop - detector.getHopCounter(), (std::int64_t) audio.size() - position);
        float* channels[1] = { audio.data() + position };
        // Points into the original clip, because audio is overwritten in place and the detector
        // must hear the sung pitch, not the corrected one.
        const auto mono = clip.samples.data() + position;
        detector.pushSamples (mono, piece);
        shifter.processChunk (channels, 1, piece, mono, true);
        position += piece;
        if (detector.hasNewFrame)
        {
            // The flag stays set until the caller clears it.
            detector.hasNewFrame = false;
            const auto frame = detector.frame;
            const auto correction = engine.process (frame);
            voicedFrames += frame.voiced;
            // Without a pitch the frequency can be 0; the stand-by period of 200 avoids dividing
            // by it.
            const float period = frame.voiced && frame.frequency > 0.0f ? (float) kRate / frame.frequency : 200.0f;
            // The position less the samples counted since the last hop is the border of the hop
            // that produced the frame, so the command is dated there.
            shifter.pushCommand ({ position - detector.getHopCounter(), period, correction.ratio, 0.0f, correction.active,
                                   ! correction.holding });
        }
    }

    EXPECT_GT (voicedFrames, 100);
    const double inHz = medianF0 (clip.samples, 0.3, 80.0, 800.0);
    const double outHz = medianF0 (audio, 0.3, 80.0, 800.0);
    std::printf ("input %.2f Hz, output %.2f Hz\n", inHz, outHz);
    // Confirms first that the input really is 35 cents sharp; only then does an output near 0
    // cents prove a correction.
    EXPECT_NEAR (1200.0 * std::log2 (inHz / 220.0), 35.0, 3.0);
    EXPECT_NEAR (1200.0 * std::log2 (outHz / 220.0), 0.0, 5.0);
}

TEST (LiveSplicePitchShifter, ProcessingDoesNotAllocate)
{
    const auto sine = SyntheticVoice::sine (150.0, 0.3, kRate).samples;
    LiveSplicePitchShifter shifter;
    shifter.prepare (kRate, 2, 512);
    std::vector<float> left (512), right (512);
    float* channels[2] = { left.data(), right.data() };
    // The ratio alternates between 1.4 and 0.8 with a 5 ms glide, so the guarded calls cover
    // reading faster and slower than the input and the change between them.
    for (size_t start = 0, k = 0; start + 512 <= sine.size(); start += 512, ++k)
    {
        std::copy_n (sine.begin() + (long) start, 512, left.begin());
        std::copy_n (sine.begin() + (long) start, 512, right.begin());
        EXPECT_NO_ALLOCATION ({
            shifter.pushCommand ({ (std::int64_t) start, 294.0f, k % 2 == 0 ? 1.4f : 0.8f, 5.0f, true, true });
            shifter.processChunk (channels, 2, 512, left.data(), true);
        });
    }
    EXPECT_NO_ALLOCATION (shifter.reset());
}
} // namespace kelmora::test::live_splice_pitch_shifter_test
