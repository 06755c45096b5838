/*
 * Exercises the offline runner with a small stereo processor that acts as both signal path and
 * recorder. Its filter memory makes each output sample depend on the samples before it, so a lost,
 * repeated or reordered block shows up in the output. It also logs the transport position and the
 * realtime flag for the assertions. The tests split one stream in several ways, script the
 * transport block by block, and provoke heap use on demand. One processor serves several runs
 * within a test, which works because preparing it clears the filter and the log.
 */
#include "support/OfflineProcessorRunner.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kelmora::test
{
namespace
{
/**
    Stereo processor whose output depends on stream position: a one-pole
    low-pass per channel (state crosses block boundaries) times a gain. It
    records what the play head said at each block and may allocate on demand.
*/
class StatefulGain : public juce::AudioProcessor
{
public:
    StatefulGain()
        : AudioProcessor (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo())
                              .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    // Clears what would leak from one run into the next, the filter memory and the position log.
    // The call counter and largestBlock are kept, so they cover all runs of one processor.
    void prepareToPlay (double rate, int block) override
    {
        ++prepareCalls;
        preparedRate = rate;
        preparedBlock = block;
        state[0] = state[1] = 0.0f;
        positions.clear();
        // Reserving here keeps the push_back in processBlock off the heap for up to 100000 blocks;
        // without it the log itself would be counted as an allocation and the quiet run would
        // fail.
        positions.reserve (100000);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        largestBlock = std::max (largestBlock, buffer.getNumSamples());
        wasNonRealtime = isNonRealtime();
        if (auto* head = getPlayHead())
            if (auto position = head->getPosition())
                positions.push_back (*position);
        // The samples pushed here are never cleared, so the vector reallocates whenever its
        // capacity runs out, and does so on the very first push.
        if (allocateInProcess)
            scratch.push_back (1.0f);

        for (int c = 0; c < 2; ++c)
        {
            auto* data = buffer.getWritePointer (c);
            for (int n = 0; n < buffer.getNumSamples(); ++n)
            {
                // One-pole step: the state moves a tenth of the way to the input. From 0 with
                // input 1 it goes 0.1, then 0.19, so a reset at a block boundary would be audible
                // in the numbers.
                state[c] += 0.1f * (data[n] - state[c]);
                data[n] = gain * state[c];
            }
        }
    }

    void releaseResources() override {}
    const juce::String getName() const override { return "StatefulGain"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    float gain = 0.5f;
    bool allocateInProcess = false;
    int prepareCalls = 0, preparedBlock = 0, largestBlock = 0;
    double preparedRate = 0.0;
    bool wasNonRealtime = false;
    std::vector<juce::AudioPlayHead::PositionInfo> positions;

private:
    float state[2] {};
    std::vector<float> scratch;
};

// Mono noise from a fixed seed, the same on every call. An offset of 0.3 is on for samples 0 to
// 99, off for 100 to 199 and so on, which gives the low-pass slow movement to carry across block
// boundaries.
juce::AudioBuffer<float> steppedNoise (int numSamples)
{
    juce::Random random (99);
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int n = 0; n < numSamples; ++n)
        buffer.setSample (0, n, random.nextFloat() - 0.5f + (n / 100 % 2 == 0 ? 0.3f : 0.0f));
    return buffer;
}
} // namespace

TEST (OfflineProcessorRunner, OutputDoesNotDependOnHowTheStreamIsSplit)
{
    const auto input = steppedNoise (5000);
    StatefulGain processor;
    const auto reference = OfflineProcessorRunner::run (processor, input, 48000.0, { .blockSize = 5000 });
    ASSERT_EQ (reference.output.getNumChannels(), 2);
    ASSERT_EQ (reference.output.getNumSamples(), 5000);
    EXPECT_EQ (reference.blockSizes, std::vector<int> { 5000 });

    struct Case
    {
        int blockSize;
        bool random;
        std::uint32_t seed;
    };
    // Covers one sample per block, a size that leaves a remainder (5000 = 78 * 64 + 8), a larger
    // one, and random sizes up to 300.
    for (const auto c : { Case { 1, false, 0 }, Case { 64, false, 0 }, Case { 512, false, 0 }, Case { 300, true, 4242 } })
    {
        SCOPED_TRACE (testing::Message() << "block size " << c.blockSize << (c.random ? " random, seed " : "") << c.seed);
        OfflineRunOptions options;
        options.blockSize = c.blockSize;
        options.randomBlockSizes = c.random;
        options.seed = c.seed;
        const auto result = OfflineProcessorRunner::run (processor, input, 48000.0, options);

        EXPECT_EQ (processor.preparedBlock, c.blockSize);
        EXPECT_LE (processor.largestBlock, std::max (c.blockSize, 5000)); // the reference run sent 5000
        int total = 0;
        for (int size : result.blockSizes)
        {
            EXPECT_GE (size, 1);
            EXPECT_LE (size, c.blockSize);
            total += size;
        }
        EXPECT_EQ (total, 5000);
        // With at most 300 samples a block, 5000 samples take at least 17 blocks, enough draws to
        // expect more than five distinct sizes.
        if (c.random)
            EXPECT_GT (std::set<int> (result.blockSizes.begin(), result.blockSizes.end()).size(), 5u);

        // Exact equality is intended: the filter performs the same float operations in the same
        // order however the stream is cut.
        for (int ch = 0; ch < 2; ++ch) // the mono input fed both channels
            for (int n = 0; n < 5000; ++n)
                ASSERT_EQ (result.output.getSample (ch, n), reference.output.getSample (0, n)) << ch << ":" << n;
    }
    // One reference run plus four cases, each preparing once.
    EXPECT_EQ (processor.prepareCalls, 5);
    EXPECT_EQ (processor.getPlayHead(), nullptr); // detached after the run
}

TEST (OfflineProcessorRunner, PlayHeadAdvancesAndFollowsItsScript)
{
    const double rate = 48000.0;
    FakePlayHead playHead (rate, { .timeInSamples = 96000, .bpm = 120.0, .numerator = 3, .denominator = 4 });
    playHead.setPlayingAt (3, false);
    playHead.setPlayingAt (5, true);
    playHead.jumpAt (6, 0); // loop back to the start
    playHead.setBpmAt (7, 60.0);

    StatefulGain processor;
    OfflineRunOptions options;
    options.blockSize = 480; // 10 ms, a twentieth of a beat at 120 bpm
    options.playHead = &playHead;
    options.nonRealtime = true;
    OfflineProcessorRunner::run (processor, steppedNoise (480 * 9), rate, options);

    EXPECT_TRUE (processor.wasNonRealtime);
    EXPECT_EQ (processor.preparedRate, rate);
    const auto& p = processor.positions;
    ASSERT_EQ (p.size(), 9u);

    // Blocks advance by 480 while playing. Playback stops at block 3, so 97440 repeats for blocks
    // 3 and 4; block 5 starts again from that spot, and the jump at block 6 replaces what would
    // have been 97920 with 0.
    const juce::int64 expectedSamples[] = { 96000, 96480, 96960, 97440, 97440, 97440, 0, 480, 960 };
    const bool expectedPlaying[] = { true, true, true, false, false, true, true, true, true };
    for (size_t i = 0; i < p.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "block " << i);
        EXPECT_EQ (*p[i].getTimeInSamples(), expectedSamples[i]);
        EXPECT_DOUBLE_EQ (*p[i].getTimeInSeconds(), (double) expectedSamples[i] / rate);
        EXPECT_EQ (p[i].getIsPlaying(), expectedPlaying[i]);
        EXPECT_EQ (p[i].getTimeSignature()->numerator, 3);
    }

    // 2 s at 120 bpm = 4 quarter notes: one whole bar of 3/4 behind, the next started.
    EXPECT_NEAR (*p[0].getPpqPosition(), 4.0, 1.0e-12);
    EXPECT_NEAR (*p[0].getPpqPositionOfLastBarStart(), 3.0, 1.0e-12);
    EXPECT_EQ (*p[0].getBarCount(), 1);
    EXPECT_NEAR (*p[1].getPpqPosition(), 4.02, 1.0e-12);
    EXPECT_NEAR (*p[4].getPpqPosition(), *p[3].getPpqPosition(), 1.0e-12); // stopped: stands still
    EXPECT_NEAR (*p[6].getPpqPosition(), 0.0, 1.0e-12);
    // The tempo halves at block 7: block 7 moved at 120 bpm, block 8 at 60.
    EXPECT_DOUBLE_EQ (*p[7].getBpm(), 60.0);
    // A block lasts 0.01 s: at 2 beats per second that is 0.02 of a quarter note, at 1 beat per
    // second 0.01.
    EXPECT_NEAR (*p[7].getPpqPosition(), 0.02, 1.0e-12);
    EXPECT_NEAR (*p[8].getPpqPosition(), 0.03, 1.0e-12);
    // Block 8 began at 960, and the transport still moves on after the last block.
    EXPECT_EQ (playHead.state().timeInSamples, 1440);
}

TEST (OfflineProcessorRunner, CountsAllocationsInsideProcessBlockOnly)
{
    StatefulGain processor;
    OfflineRunOptions options;
    options.blockSize = 100;
    options.countAllocations = true;
    // Allocates before each block on purpose, so a count that included the callback could not be
    // zero.
    options.beforeBlock = [] (int, juce::int64, juce::MidiBuffer&) { std::vector<int> outsideTheCount (10); };
    auto quiet = OfflineProcessorRunner::run (processor, steppedNoise (1000), 44100.0, options);
    EXPECT_EQ (quiet.allocations, 0u);
    EXPECT_EQ (quiet.firstAllocatingBlock, -1);

    processor.allocateInProcess = true; // the vector grows now and then
    auto noisy = OfflineProcessorRunner::run (processor, steppedNoise (1000), 44100.0, options);
    EXPECT_GT (noisy.allocations, 0u);
    EXPECT_EQ (noisy.firstAllocatingBlock, 0);
}
} // namespace kelmora::test
