/*
 * Runs audio through the whole KelmoraAudioProcessor and checks its latency, output samples, heap
 * allocations, mode switches, host position and readouts. A test builds a processor, sets
 * parameters, and then either hands a signal to OfflineProcessorRunner::run or calls prepareToPlay
 * and processBlock itself. Parameters set before the run decide the mode it is prepared in, while
 * the beforeBlock hook changes them between blocks. Internal state is read through ProcessorProbe.
 * Many checks turn bypass on, since the output is then just the delayed input and a fade, a reset
 * or a wrong delay can be read directly from the samples.
 */
#include "processor/ProcessorFixtures.h"
#include "support/AllocationGuard.h"
#include "support/FakePlayHead.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kelmora::test;

namespace kelmora::dsp
{
struct TdPsolaPitchShifterProbe
{
    /** The commands still held in the queue's ring, oldest first. */
    static std::vector<TdPsolaPitchShifter::Command> recentCommands (const TdPsolaPitchShifter& s)
    {
        std::vector<TdPsolaPitchShifter::Command> commands;
        // Commands are numbered from 0 and the ring keeps the latest queue.size() of them. With a
        // ring of 8 and 10 commands written, the walk covers numbers 2 to 9; with only 5 written
        // it starts at 0.
        for (auto n = std::max<std::int64_t> (0, s.written - (std::int64_t) s.queue.size()); n < s.written; ++n)
            commands.push_back (s.entry (n));
        return commands;
    }
};
} // namespace kelmora::dsp

namespace
{
struct Mode
{
    const char* name;
    bool live;
};
const Mode kModes[] = { { "normal", false }, { "Live", true } };

/** Largest |a - b| over all channels and samples. */
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Channel and sample counts come from a, so b must be at least as large.
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

OfflineRunOptions blocksOf (int size)
{
    OfflineRunOptions options;
    options.blockSize = size;
    return options;
}

// The strict comparison keeps the first of several equal peaks. A buffer with no samples gives 0
// without being read.
int indexOfPeak (const juce::AudioBuffer<float>& buffer, int channel)
{
    int best = 0;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return best;
}
} // namespace

TEST (ProcessorPreparation, ReportsTheLatencyOfTheModeInUse)
{
    struct Case
    {
        double rate;
        bool live;
        int latency;
    };
    // Outside Live mode the latency is 2 * ceil(rate / 65): 44100 / 65 is 678.5, rounded up to
    // 679, which gives 1358. In Live mode it is 4 samples at both rates listed. A rate of 0 gets
    // the latency of 44100 Hz.
    const Case cases[] = {
        { 44100.0, false, 1358 }, { 48000.0, false, 1478 }, { 96000.0, false, 2954 },
        { 44100.0, true, 4 },     { 48000.0, true, 4 },     { 0.0, false, 1358 },
    };
    for (const auto& c : cases)
    {
        KelmoraAudioProcessor processor;
        // Set before prepareToPlay, which takes the mode over at once, without the fade of a
        // switch made while running.
        setParameter (processor, "liveMode", c.live ? 1.0f : 0.0f);
        processor.prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << c.rate << (c.live ? " Live" : "");
        // Preparing leaves nothing to report later: the pending and the reported latency agree.
        EXPECT_EQ (processor.getPendingLatency(), c.latency);
        EXPECT_EQ (ProcessorProbe::liveActive (processor), c.live);
        // The three-frame median of the detector only outside Live mode.
        EXPECT_EQ (ProcessorProbe::detector (processor).medianOfThree, ! c.live);
        EXPECT_EQ (ProcessorProbe::detector (processor).maxFrequency, 1400.0f);
        // The rate is kept as the host gave it, even when it is 0 and the latency comes from the
        // default rate.
        EXPECT_EQ (ProcessorProbe::preparedSampleRate (processor), c.rate);
    }
}

TEST (ProcessorPreparation, ANonFiniteRateRunsEveryEngineAtTheDefaultRate)
{
    const auto voice = SyntheticVoice::render (SyntheticVoice::tenor()).toBuffer (2);
    for (const double rate : { std::nan (""), HUGE_VAL, -HUGE_VAL })
        for (const auto& mode : kModes)
        {
            KelmoraAudioProcessor processor;
            setParameter (processor, "liveMode", mode.live ? 1.0f : 0.0f);
            setParameter (processor, "godMode", 50.0f);
            EXPECT_NO_THROW (processor.prepareToPlay (rate, 512)) << rate << " " << mode.name;
            // 1358 is the latency at 44100 Hz, which shows the rate that replaced the non-finite
            // one.
            EXPECT_EQ (processor.getLatencySamples(), mode.live ? 4 : 1358) << rate << " " << mode.name;

            auto buffer = voice;
            juce::MidiBuffer midi;
            for (int start = 0; start + 512 <= buffer.getNumSamples(); start += 512)
            {
                // A view of 512 samples inside buffer, not a copy: processBlock overwrites the
                // voice in place, which is why every pass starts from a fresh copy.
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, 512);
                processor.processBlock (block, midi);
            }
            EXPECT_GT (buffer.getMagnitude (0, buffer.getNumSamples()), 0.1f) << rate << " " << mode.name;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << rate << " " << mode.name << " at " << i;
        }
}

TEST (ProcessorCallback, TheFrameThatEndsAHoldTakesTheOutputBackToDryFromTheHoldsStart)
{
    // A corrected note that stops: the engine holds its ratio over a few frames,
    // then lets go. The command that lets go switches the output back to dry from
    // the start of the hold, or from as far back as the output still allows (its
    // command time less the latency); the queue lowers the output times of the
    // held commands before it to the same time. Every other command applies from
    // its own time.
    auto settings = SyntheticVoice::tenor();
    // The note lies 30 cents above a semitone, so there is a pitch error to correct and the held
    // ratio differs from dry.
    settings.notes = { { 57.3, 0.6, 0.3 } };
    settings.vibratoDepthCents = settings.driftCents = settings.breathLevel = settings.restBreathLevel = 0.0;
    const auto voice = SyntheticVoice::render (settings);

    KelmoraAudioProcessor processor;
    setParameter (processor, "retuneSpeed", 200.0f);
    OfflineProcessorRunner::run (processor, voice.toBuffer (2), voice.sampleRate);
    const auto commands = kelmora::dsp::TdPsolaPitchShifterProbe::recentCommands (ProcessorProbe::shifter (processor));
    const int latency = processor.getLatencySamples(), hold = 4; // 20 ms of 5 ms frames

    int releases = 0;
    // Starts at 1 because the loop body looks at the command before n.
    for (size_t n = 1; n < commands.size(); ++n)
    {
        const auto& c = commands[n];
        // What remains is an unvoiced command whose output time was moved away from its own time:
        // the one that lets go.
        if (c.voiced || c.applyFrom == c.time)
            continue;
        ++releases;
        // Guards the unsigned subtraction n - hold below, which would wrap round to a huge index.
        ASSERT_GE (n, (size_t) hold);
        for (size_t k = n - hold; k < n; ++k)
            EXPECT_TRUE (commands[k].voiced && commands[k].ratio == commands[n - 1].ratio) << "held frame " << k;
        const auto holdStart = commands[n - hold].time;
        // At 44100 Hz ceil(rate / 65) is 679 and the latency 1358, so the output can go back to
        // 679 samples before c.time. If the hold began later than that, its start is used instead.
        const auto commandTime = c.time + (std::int64_t) std::ceil (voice.sampleRate / 65.0);
        EXPECT_EQ (c.applyFrom, std::max (commandTime - latency, holdStart));
        // Lowered times end up equal to the release's, while commands that were already earlier
        // keep their own. The output times therefore stay in order.
        for (size_t k = 0; k < n; ++k)
            EXPECT_EQ (commands[k].applyFrom, std::min (commands[k].time, c.applyFrom)) << "command " << k;
        for (size_t k = n + 1; k < commands.size(); ++k)
            EXPECT_EQ (commands[k].applyFrom, commands[k].time) << "command " << k;
    }
    // Also keeps the test from passing empty: without a release, none of the checks in the branch
    // above would have run.
    EXPECT_EQ (releases, 1);
}

TEST (ProcessorPreparation, TakesTheDetectorRangeFromTheVocalRangeChoice)
{
    struct Case
    {
        float choice;
        int rangeMode;
    };
    // The two scales run in opposite directions: rangeMode is 2 minus the choice.
    for (const auto& c : { Case { 0.0f, 2 }, Case { 1.0f, 1 }, Case { 2.0f, 0 } })
    {
        KelmoraAudioProcessor processor;
        setParameter (processor, "vocalRange", c.choice);
        // With the automatic range on, the detector's range would not have to follow the manual
        // choice.
        setParameter (processor, "autoVocalRange", 0.0f);
        processor.prepareToPlay (44100.0, 256);
        EXPECT_EQ (ProcessorProbe::detector (processor).rangeMode, c.rangeMode) << "choice " << c.choice;

        // The manual choice also holds while blocks run.
        const auto out = OfflineProcessorRunner::run (processor, constantSignal (2, 1000, 0.0f), 44100.0, blocksOf (256));
        EXPECT_EQ (ProcessorProbe::detector (processor).rangeMode, c.rangeMode);
    }
}

TEST (ProcessorCallback, BypassAndUnshiftedPathsAreExactDelaysByTheReportedLatency)
{
    struct Case
    {
        const char* name;
        bool live, bypass;
        float correctionAmount;
        bool exact;
    };
    // Bypass in normal mode cross-fades (y + (dry - y) * 1) and may round; all others are exact.
    const Case cases[] = {
        { "bypass, normal", false, true, 100.0f, false },
        { "bypass, Live", true, true, 100.0f, true },
        { "ratio 1, Live", true, false, 0.0f, true },
        { "ratio 1, normal", false, false, 0.0f, true },
    };
    // A fixed seed, shown with any failure, so that the same noise can be produced again.
    const std::uint32_t seed = 7;
    SCOPED_TRACE (testing::Message() << "noise seed " << seed);
    const auto input = steppedNoise (2, 6000, seed);

    for (const auto& c : cases)
    {
        KelmoraAudioProcessor processor;
        setParameter (processor, "liveMode", c.live ? 1.0f : 0.0f);
        setParameter (processor, "bypass", c.bypass ? 1.0f : 0.0f);
        setParameter (processor, "correctionAmount", c.correctionAmount);
        // About half the amplitude, which tells the paths apart: the bypassed signal must come out
        // without this gain and the unshifted one with it.
        setParameter (processor, "inputGain", -6.0f);
        const auto out = OfflineProcessorRunner::run (processor, input, 44100.0, blocksOf (300));

        const int latency = processor.getLatencySamples();
        // Bypass carries no input gain; the unshifted path carries the gain of its own time.
        const float gain = c.bypass ? 1.0f : juce::Decibels::decibelsToGain (parameterValue (processor, "inputGain"), -100.0f);
        float worst = 0.0f;
        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                // The delay starts out empty, so the first latency samples are silence.
                const float expected = i < latency ? 0.0f : input.getSample (ch, i - latency) * gain;
                const float got = out.output.getSample (ch, i);
                worst = std::max (worst, std::abs (got - expected));
                // Compares floats with != on purpose: where a case is marked exact, a difference
                // in the last bit already counts.
                mismatches += got != expected ? 1 : 0;
            }
        if (c.exact)
            EXPECT_EQ (mismatches, 0) << c.name << ", largest difference " << worst;
        else
            EXPECT_LT (worst, 1e-6f) << c.name;
    }
}

TEST (ProcessorCallback, AnImpulseComesOutAfterExactlyTheReportedLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& mode : kModes)
        {
            KelmoraAudioProcessor processor;
            setParameter (processor, "liveMode", mode.live ? 1.0f : 0.0f);
            // The 4000 samples after the impulse leave room for the longest latency tested, 2954
            // samples at 96000 Hz.
            const int at = 5000;
            juce::AudioBuffer<float> input (2, at + 4000);
            input.clear();
            input.setSample (0, at, 0.9f);
            // The opposite sign makes swapped channels show up in the check of the peak's value.
            input.setSample (1, at, -0.9f);
            const auto out = OfflineProcessorRunner::run (processor, input, rate, blocksOf (512));

            const int expected = mode.live ? 4 : 2 * (int) std::ceil (rate / 65.0);
            EXPECT_EQ (processor.getLatencySamples(), expected) << rate << " " << mode.name;
            for (int ch = 0; ch < 2; ++ch)
            {
                const int peak = indexOfPeak (out.output, ch);
                EXPECT_EQ (peak - at, processor.getLatencySamples()) << rate << " " << mode.name << " channel " << ch;
                EXPECT_NEAR (out.output.getSample (ch, peak), ch == 0 ? 0.9f : -0.9f, 1e-6f);
            }
        }
}

TEST (ProcessorCallback, OutputDoesNotDependOnBlockSizesAndMonoMatchesStereo)
{
    auto settings = SyntheticVoice::tenor();
    settings.notes = { { 57.3, 0.5 }, { 60.6, 0.4 } };
    const auto voice = SyntheticVoice::render (settings);
    const auto stereoInput = voice.toBuffer (2);
    const auto monoInput = voice.toBuffer (1);

    for (const auto& mode : kModes)
    {
        // Builds a new processor for every run, so no filter, detector or delay state carries over
        // from one block size to the next.
        const auto runWith = [&] (int channels, int blockSize, bool randomSizes) {
            KelmoraAudioProcessor processor;
            // The channel layout has to be chosen before the run prepares the processor.
            EXPECT_TRUE (useChannels (processor, channels));
            setParameter (processor, "liveMode", mode.live ? 1.0f : 0.0f);
            setParameter (processor, "retuneSpeed", 200.0f);
            setParameter (processor, "godMode", 40.0f);
            OfflineRunOptions options;
            options.blockSize = blockSize;
            options.randomBlockSizes = randomSizes;
            options.seed = 11;
            return OfflineProcessorRunner::run (processor, channels == 1 ? monoInput : stereoInput, 44100.0, options).output;
        };

        const auto reference = runWith (2, 512, false);
        // One sample at a time, a size that does not divide 512, and one that spans many analysis
        // frames. A difference of exactly 0 is only possible if frames fall at fixed sample
        // positions, wherever the blocks begin.
        for (const int blockSize : { 1, 13, 4096 })
            EXPECT_EQ (maxDifference (runWith (2, blockSize, false), reference), 0.0f)
                << mode.name << ", blocks of " << blockSize;
        EXPECT_EQ (maxDifference (runWith (2, 700, true), reference), 0.0f) << mode.name << ", random blocks, seed 11";

        // Identical channels: the mono bus gives exactly the stereo left channel.
        const auto mono = runWith (1, 512, false);
        ASSERT_EQ (mono.getNumChannels(), 1);
        float worst = 0.0f;
        for (int i = 0; i < mono.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (mono.getSample (0, i) - reference.getSample (0, i)));
        EXPECT_EQ (worst, 0.0f) << mode.name;
    }
}

TEST (ProcessorCallback, HostBlocksLongerThanPreparedAreSplit)
{
    const auto input = steppedNoise (2, 5000, 3);
    KelmoraAudioProcessor processor;
    // Bypass in Live mode is an exact delay of 4 samples, so the output can be compared with the
    // input bit for bit.
    setParameter (processor, "bypass", 1.0f);
    setParameter (processor, "liveMode", 1.0f);
    processor.prepareToPlay (44100.0, 0); // a block size of 0 counts as 1
    auto buffer = input;
    juce::MidiBuffer midi;
    // All 5000 samples arrive in one call although a maximum of 1 was announced. A sample lost or
    // repeated where two pieces meet would shift the rest of the output.
    processor.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4; i < input.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i - 4)) << i;
}

TEST (ProcessorCallback, UnpreparedAndEmptyBlocksAreHarmless)
{
    KelmoraAudioProcessor processor;
    processor.reset(); // some hosts reset before preparing
    auto buffer = steppedNoise (2, 256, 2);
    juce::MidiBuffer midi;
    // Runs before any prepareToPlay, so the processor has no sample rate yet. Only finite output
    // is asked for, not a particular signal.
    processor.processBlock (buffer, midi);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));

    // A block of no samples still publishes the host position.
    FakePlayHead head (44100.0);
    processor.setPlayHead (&head);
    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> empty (2, 0);
    head.beginBlock();
    processor.processBlock (empty, midi);
    // head is declared after the processor and so is destroyed first. It is detached here so that
    // the processor does not keep a pointer to it.
    processor.setPlayHead (nullptr);
    const auto transport = processor.transportSnapshot.read();
    ASSERT_TRUE (transport.has_value());
    EXPECT_EQ (transport->blockSeconds, 0.0);
}

// Runs the same three notes through each case with allocations counted per run. A new feature that
// does work in processBlock needs a case of its own here, since only the paths these parameters
// switch on are covered.
TEST (ProcessorCallback, ProcessBlockNeverAllocates)
{
    auto settings = SyntheticVoice::alto();
    settings.notes = { { 64.3, 0.3 }, { 67.7, 0.3, 0.1 }, { 62.2, 0.3 } };
    const auto voice = SyntheticVoice::render (settings);

    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> parameters;
        int channels = 2;
        // Called before each block with the block's index. Cases that leave it empty keep their
        // parameters fixed for the whole run.
        std::function<void (KelmoraAudioProcessor&, int)> perBlock = nullptr;
    };
    const Case cases[] = {
        { "normal", {} },
        { "Live", { { "liveMode", 1.0f } } },
        { "formant shift", { { "formantShift", 5.0f } } },
        { "enhancer", { { "godMode", 80.0f } } },
        { "enhancer, Live", { { "godMode", 80.0f }, { "liveMode", 1.0f } } },
        { "ultra, sharp jumps", { { "retuneSpeed", 200.0f }, { "ultraRetune", 12.0f }, { "sharpNoteJumps", 1.0f } } },
        { "note domain, humanize", { { "reconstructedCorrection", 0.0f }, { "humanize", 60.0f }, { "flexTune", 30.0f } } },
        { "bypass, half dry", { { "bypass", 1.0f }, { "dryWet", 50.0f } } },
        { "mono", {}, 1 },
        { "Manual view on, then off",
          {},
          2,
          [] (KelmoraAudioProcessor& p, int block) {
              if (block == 3)
                  p.manualSession.active = true;
              if (block == 40)
                  p.manualSession.active = false;
          } },
        { "Live switched on and off",
          {},
          2,
          [] (KelmoraAudioProcessor& p, int block) {
              // On before blocks 5, 25, 45 and so on, off before 15, 35, 55: ten blocks in each
              // mode, so switches in both directions are counted.
              if (block % 20 == 5)
                  setParameter (p, "liveMode", 1.0f);
              if (block % 20 == 15)
                  setParameter (p, "liveMode", 0.0f);
          } },
        { "parameters moving",
          {},
          2,
          [] (KelmoraAudioProcessor& p, int block) {
              // The four cycles are 7, 5, 18 and 12 blocks long, so the parameters keep meeting in
              // new combinations. The gain moves from -3 to 3 dB and the bypass flips every 9
              // blocks.
              setParameter (p, "inputGain", (float) (block % 7) - 3.0f);
              setParameter (p, "dryWet", (float) (block % 5) * 25.0f);
              setParameter (p, "bypass", (block / 9) % 2 == 0 ? 0.0f : 1.0f);
              setParameter (p, "key", (float) (block % 12));
          } },
    };

    for (const auto& c : cases)
    {
        KelmoraAudioProcessor processor;
        ASSERT_TRUE (useChannels (processor, c.channels));
        for (const auto& [id, value] : c.parameters)
            setParameter (processor, id, value);
        // Switches on the queueing of key frames, so that its writes are counted as well.
        processor.scaleFinderListening = true;

        OfflineRunOptions options;
        options.blockSize = 256;
        options.randomBlockSizes = true;
        options.seed = 5;
        options.countAllocations = true;
        if (c.perBlock)
            options.beforeBlock = [&] (int block, juce::int64, juce::MidiBuffer&) { c.perBlock (processor, block); };
        const auto result = OfflineProcessorRunner::run (processor, voice.toBuffer (c.channels), 44100.0, options);
        EXPECT_EQ (result.allocations, 0u) << c.name << ", first in block " << result.firstAllocatingBlock;
    }
}

TEST (ManualView, WithoutARenderedTakeTheOutputIsTheDelayedInputRampedIn)
{
    auto settings = SyntheticVoice::tenor();
    settings.notes = { { 57.35, 1.0 } };
    const auto input = SyntheticVoice::render (settings).toBuffer (2);
    const int block = 512;

    struct Case
    {
        const char* name;
        int switchedOnAtBlock; // -1: on before preparing
    };
    for (const auto& c : { Case { "on from the start", -1 }, Case { "switched on while running", 40 } })
    {
        KelmoraAudioProcessor processor;
        setParameter (processor, "retuneSpeed", 200.0f);
        if (c.switchedOnAtBlock < 0)
            processor.manualSession.setActive (true);
        OfflineRunOptions options;
        options.blockSize = block;
        options.beforeBlock = [&] (int index, juce::int64, juce::MidiBuffer&) {
            // Block indices are not negative, so with -1 this does nothing and the view stays as
            // it was set before the run.
            if (index == c.switchedOnAtBlock)
                processor.manualSession.setActive (true);
        };
        const auto out = OfflineProcessorRunner::run (processor, input, 44100.0, options).output;
        const int latency = processor.getLatencySamples();

        // From the end of the 20 ms ramp on, the delayed input exactly; before the switch, the corrected voice.
        const int exactFrom = c.switchedOnAtBlock < 0 ? 0 : c.switchedOnAtBlock * block + 882;
        int mismatches = 0;
        // Compares without tolerance: once the ramp is over, nothing of the corrected voice may be
        // left in the sum.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = exactFrom; i < out.getNumSamples(); ++i)
                mismatches += out.getSample (ch, i) != (i < latency ? 0.0f : input.getSample (ch, i - latency)) ? 1 : 0;
        EXPECT_EQ (mismatches, 0) << c.name;

        if (c.switchedOnAtBlock > 0)
        {
            // Shows that the switch changed something. The search skips the latency and another
            // 8000 samples, about 0.18 s, to give the correction time to set in; without this
            // check a processor that did not correct at all would pass.
            float before = 0.0f;
            for (int i = latency + 8000; i < c.switchedOnAtBlock * block; ++i)
                before = std::max (before, std::abs (out.getSample (0, i) - input.getSample (0, i - latency)));
            EXPECT_GT (before, 0.01f) << "the voice was corrected before the switch";
        }
    }
}

namespace
{
/** Runs constant 0.5 with bypass on (so the output is the delayed input) and
    flips "liveMode" before the blocks named. */
juce::AudioBuffer<float> runSwitching (KelmoraAudioProcessor& processor, double rate, int blockSize, int length,
                                       std::vector<std::pair<int, bool>> flips)
{
    setParameter (processor, "bypass", 1.0f);
    OfflineRunOptions options;
    options.blockSize = blockSize;
    options.beforeBlock = [&] (int block, juce::int64, juce::MidiBuffer&) {
        for (const auto& [at, live] : flips)
            if (at == block)
                setParameter (processor, "liveMode", live ? 1.0f : 0.0f);
    };
    return OfflineProcessorRunner::run (processor, constantSignal (2, length, 0.5f), rate, options).output;
}

/** Expected gain envelope: fade-out of F samples, `silence` zeros, fade-in of F. */
std::vector<float> switchEnvelope (int fade, int silence)
{
    // The fade-out ends on 0 and the fade-in starts at 1 / fade, so there is one zero more than
    // `silence`. With a fade of 220 and a silence of 4, entries 219 to 223 are 0, entry 224 is 1 /
    // 220 and the last, 443, is 1.
    std::vector<float> gains;
    for (int k = 1; k <= fade; ++k)
        gains.push_back (1.0f - (float) k / (float) fade);
    gains.insert (gains.end(), (size_t) silence, 0.0f);
    for (int k = 1; k <= fade; ++k)
        gains.push_back ((float) k / (float) fade);
    return gains;
}

// Checks the gains sample by sample from start, and also that the samples just before and just
// after are at full level, so a fade that begins early or ends late is caught. start must be at
// least 1.
void expectEnvelope (const juce::AudioBuffer<float>& out, int start, const std::vector<float>& gains, const char* what)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (out.getSample (ch, start - 1), 0.5f, 1e-6f) << what;
        for (size_t k = 0; k < gains.size(); ++k)
            ASSERT_NEAR (out.getSample (ch, start + (int) k), 0.5f * gains[k], 1e-6f) << what << ", sample " << k;
        EXPECT_NEAR (out.getSample (ch, start + (int) gains.size()), 0.5f, 1e-6f) << what;
    }
}
} // namespace

TEST (LiveSwitch, FadesOutWaitsForTheNewLatencyAndFadesIn)
{
    struct Case
    {
        double rate;
        int fade; // juce::roundToInt (0.005 * rate): 220.5 rounds to even
    };
    for (const auto& c : { Case { 44100.0, 220 }, Case { 48000.0, 240 } })
    {
        KelmoraAudioProcessor processor;
        const int block = 512;
        // Live goes on at sample 2048 and off at 4096. Each switch has four blocks, 2048 samples,
        // to finish.
        const auto out = runSwitching (processor, c.rate, block, 12 * block, { { 4, true }, { 8, false } });
        const int normalLatency = 2 * (int) std::ceil (c.rate / 65.0);
        // The way back needs two fades and the normal latency. At 44100 Hz that is 440 + 1358 =
        // 1798 of the 2048 samples left; otherwise the envelope would run past the end of the
        // output.
        ASSERT_LT (normalLatency, 4 * block - 2 * c.fade);

        // The silence lasts as long as the latency of the mode being entered, the time its emptied
        // delay needs to fill: 4 samples here, the full normal latency on the way back.
        expectEnvelope (out, 4 * block, switchEnvelope (c.fade, 4), "into Live");
        expectEnvelope (out, 8 * block, switchEnvelope (c.fade, normalLatency), "back to normal");
        EXPECT_FALSE (ProcessorProbe::liveActive (processor));
    }
}

TEST (LiveSwitch, ReportsTheNewLatencyThroughThePendingValue)
{
    KelmoraAudioProcessor processor;
    // The switch takes 220 + 4 + 220 = 444 samples and has the last two blocks, 1024 samples, to
    // complete.
    runSwitching (processor, 44100.0, 512, 4 * 512, { { 2, true } });
    EXPECT_TRUE (ProcessorProbe::liveActive (processor));
    EXPECT_EQ (processor.getPendingLatency(), 4);
    EXPECT_EQ (processor.getLatencySamples(), 1358); // the host is told on the message thread
    // Copies the pending value into the latency the host reads. Until this call the host still
    // sees 1358 although the audio already runs with 4.
    processor.reportPendingLatency();
    EXPECT_EQ (processor.getLatencySamples(), 4);
    EXPECT_TRUE (ProcessorProbe::detector (processor).medianOfThree == false);
}

TEST (LiveSwitch, ToggledBackDuringTheFadeOutFadesInWithoutSwitching)
{
    KelmoraAudioProcessor processor;
    const int block = 64; // the 220-sample fade-out spans several blocks
    // Live is asked for at sample 3840 and taken back at 3904, when only 64 of the 220 fade-out
    // samples have passed.
    const auto out = runSwitching (processor, 44100.0, block, 120 * block, { { 60, true }, { 61, false } });
    // The fade-out is not cut short: it runs to 0 and the fade-in follows at once. There is no
    // silence to wait through, as the mode, and so the delay, stays the same.
    expectEnvelope (out, 60 * block, switchEnvelope (220, 0), "toggled back");
    EXPECT_FALSE (ProcessorProbe::liveActive (processor));
    EXPECT_EQ (processor.getPendingLatency(), 1358);
}

TEST (HostPosition, PublishesTransportAndBeatConsistently)
{
    KelmoraAudioProcessor processor;
    // Nothing can be read before the first block, so a reader must be ready for an empty value.
    EXPECT_FALSE (processor.transportSnapshot.read().has_value());
    EXPECT_FALSE (processor.hostBeat.read().has_value());

    TransportState start;
    start.timeInSamples = 44100;
    start.bpm = 90.0;
    start.numerator = 3;
    start.denominator = 4;
    FakePlayHead head (44100.0, start);
    OfflineRunOptions options;
    options.playHead = &head;
    OfflineProcessorRunner::run (processor, constantSignal (2, 10 * 512, 0.1f), 44100.0, options);

    const auto transport = processor.transportSnapshot.read();
    ASSERT_TRUE (transport.has_value());
    // The position is that of the last block's start, nine blocks after the first: 48708 samples,
    // about 1.104 s.
    EXPECT_DOUBLE_EQ (transport->hostSeconds, (44100.0 + 9 * 512) / 44100.0);
    EXPECT_DOUBLE_EQ (transport->blockSeconds, 512 / 44100.0);
    EXPECT_TRUE (transport->playing);
    EXPECT_FALSE (transport->offline);
    EXPECT_EQ (transport->sequence, 20); // two steps per block

    const auto beat = processor.hostBeat.read();
    ASSERT_TRUE (beat.has_value());
    EXPECT_DOUBLE_EQ (beat->timeSeconds, transport->hostSeconds);
    EXPECT_DOUBLE_EQ (beat->bpm, 90.0);
    // 90 beats per minute are 1.5 quarter notes per second, which puts the position at about
    // 1.657.
    EXPECT_NEAR (beat->ppqPosition, transport->hostSeconds * 1.5, 1e-9);
    EXPECT_EQ (beat->numerator, 3);
    EXPECT_TRUE (processor.hostRunning.load());
    EXPECT_DOUBLE_EQ (processor.hostBpm.load(), 90.0);
    EXPECT_EQ (processor.timeSigNumerator.load(), 3);
}

TEST (HostPosition, AZeroSampleRateNeitherDividesByZeroNorTrustsThePosition)
{
    KelmoraAudioProcessor processor;
    FakePlayHead head (44100.0);
    processor.setPlayHead (&head);
    // A position in samples cannot be turned into seconds at this rate, so transport and beat must
    // stay unpublished, while the audio runs at the default rate.
    processor.prepareToPlay (0.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), 1358);

    auto buffer = steppedNoise (2, 256, 1);
    juce::MidiBuffer midi;
    // The buffer goes round eight times, the output of one block being the input of the next. The
    // 2048 samples outlast the latency of 1358, so delayed signal comes out too.
    for (int block = 0; block < 8; ++block)
    {
        head.beginBlock();
        processor.processBlock (buffer, midi);
        head.endBlock (256);
    }
    processor.setPlayHead (nullptr);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    EXPECT_FALSE (processor.transportSnapshot.read().has_value());
    EXPECT_FALSE (processor.hostBeat.read().has_value());
}

// Tells a jump of the host position from a position that merely stands still. Resetting on the
// latter would silence a paused host that keeps sending audio.
TEST (HostPosition, ALocateResetsTheSignalOnceAPausedHostNever)
{
    struct Case
    {
        const char* name;
        std::function<void (FakePlayHead&)> script;
        bool resets;
    };
    const Case cases[] = {
        { "loop back", [] (FakePlayHead& h) { h.jumpAt (10, 0); }, true },
        { "start after a stop", [] (FakePlayHead& h) { h.setPlayingAt (6, false); h.setPlayingAt (10, true); }, true },
        { "paused, same position every block", [] (FakePlayHead& h) { h.setPlayingAt (6, false); }, false },
    };
    for (const auto& c : cases)
    {
        KelmoraAudioProcessor processor;
        setParameter (processor, "bypass", 1.0f);
        FakePlayHead head (44100.0);
        c.script (head);
        OfflineRunOptions options;
        options.playHead = &head;
        const auto out = OfflineProcessorRunner::run (processor, constantSignal (2, 20 * 512, 0.5f), 44100.0, options);

        // A reset empties the dry delay: the latency's worth of silence follows block 10's start.
        const float afterBlock10 = out.output.getSample (0, 10 * 512 + 100);
        EXPECT_EQ (afterBlock10 == 0.0f, c.resets) << c.name << ": " << afterBlock10;
        // Sample 6488, just after the delay has filled again. A second reset at block 11, sample
        // 5632, would keep the output silent until 6990 and fail here.
        EXPECT_NEAR (out.output.getSample (0, 10 * 512 + 1358 + 10), 0.5f, 1e-6f) << c.name;
    }
}

TEST (Readouts, FollowTheSungPitchAndTheLevels)
{
    KelmoraAudioProcessor processor;
    setParameter (processor, "tuningA4", 442.0f);
    // Whole blocks, so that the level of the last block is that of whole 512-sample blocks.
    const auto sine = SyntheticVoice::sine (220.0, 43 * 512 / 44100.0, 44100.0, 0.5f);
    OfflineProcessorRunner::run (processor, sine.toBuffer (2), 44100.0);

    auto& r = processor.liveReadout;
    EXPECT_NEAR (r.detectedHz.load(), 220.0f, 0.5f);
    // This note is measured against 440 Hz whatever the tuning, so 220 Hz reads 57. Only
    // readoutNote below follows the 442 Hz set above.
    EXPECT_NEAR (r.detectedNote.load(), 57.0f, 0.02f);
    EXPECT_EQ (r.voiced.load(), 1);
    // Against A4 = 442 Hz a 220 Hz tone is about 7.85 cents flat of A3.
    EXPECT_NEAR (r.readoutNote.load(), 57.0f - 12.0f * std::log2 (442.0f / 440.0f), 0.02f);
    EXPECT_NEAR (r.cents.load(), -7.85f, 2.0f);
    EXPECT_GT (r.frameCounter.load(), 80); // a frame per hop of about 5 ms
    // The level is an RMS value: a sine of amplitude 0.5 gives 0.5 / sqrt(2), about 0.354.
    EXPECT_NEAR (r.inputLevel.load(), 0.5f / std::sqrt (2.0f), 0.005f);
    EXPECT_GT (r.outputLevel.load(), 0.2f);
    EXPECT_FALSE (r.inputClipped.load());

    auto loud = constantSignal (2, 64, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (loud, midi);
    // The flag stays set until a reader clears it, here by exchanging it for false. The last check
    // confirms that it is then gone.
    EXPECT_TRUE (r.inputClipped.exchange (false));
    EXPECT_EQ (processor.keyFrameFifo.getNumReady(), 0); // nobody listened
    EXPECT_FALSE (r.inputClipped.load());
}

TEST (Readouts, QueuesKeyFramesWhileTheKeyFinderListens)
{
    KelmoraAudioProcessor processor;
    // Must be set before the run, since frames are only queued while this is on.
    processor.scaleFinderListening = true;
    const auto sine = SyntheticVoice::sine (261.6256, 0.3, 48000.0, 0.5f); // C4
    OfflineProcessorRunner::run (processor, sine.toBuffer (2), 48000.0);

    const int ready = processor.keyFrameFifo.getNumReady();
    // 0.3 s hold about 60 frames of 5 ms; asking for 40 allows for the first ones.
    EXPECT_GT (ready, 40);
    // Nothing has been read from the queue, so its entries start at index 0 and the newest one is
    // at ready - 1.
    const auto& last = processor.keyFrames[(size_t) ready - 1];
    EXPECT_TRUE (last.voiced);
    EXPECT_NEAR (last.note, 60.0f, 0.05f);
    // seconds is the duration of one frame, the hop divided by the sample rate, not a point in
    // time.
    EXPECT_FLOAT_EQ (last.seconds, (float) (ProcessorProbe::detector (processor).getHopSize() / 48000.0));
}

TEST (Readouts, AStereoVoiceThatCancelsInTheMixIsAnalysedFromOneChannel)
{
    const auto sine = SyntheticVoice::sine (196.0, 0.4, 44100.0, 0.4f);
    auto input = sine.toBuffer (2);
    // The right channel becomes the exact negative of the left, so their sum is 0 throughout and a
    // detector fed only with the mix would find no pitch.
    juce::FloatVectorOperations::multiply (input.getWritePointer (1), -1.0f, input.getNumSamples());

    KelmoraAudioProcessor processor;
    OfflineProcessorRunner::run (processor, input, 44100.0);
    EXPECT_NEAR (processor.liveReadout.detectedHz.load(), 196.0f, 0.5f);
    EXPECT_EQ (processor.liveReadout.voiced.load(), 1);
}
