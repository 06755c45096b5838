#include "processor/AutoVocalRange.h"
#include "processor/ProcessorFixtures.h"
#include "support/FakePlayHead.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <vector>

using kelmora::AutoVocalRange;

namespace
{
AutoVocalRange::Frame sung (float hz, float clarity = 0.9f)
{
    return { hz, clarity, true, 0.0f, 0.0f };
}

void sing (AutoVocalRange& r, float hz, int frames, float clarity = 0.9f)
{
    for (int i = 0; i < frames; ++i)
        r.consumeFrame (sung (hz, clarity));
}

/** A bass around 100 Hz until the low range is decided. */
AutoVocalRange settledLow()
{
    AutoVocalRange r;
    sing (r, 100.0f, 99);
    EXPECT_EQ (r.decidedRange, 0);
    return r;
}
} // namespace

TEST (AutoVocalRange, ABassMovesToTheLowRangeAfterFortyFramesAndSixtyAgreeingOnes)
{
    AutoVocalRange r;
    EXPECT_EQ (r.readoutState(), 0);

    r.consumeFrame ({ 0.0f, 0.2f, false, 0.0f, 0.0f }); // silence is no data
    EXPECT_EQ (r.readoutState(), 0);

    sing (r, 100.0f, 39);
    EXPECT_EQ (r.readoutState(), 1); // gathering
    EXPECT_EQ (r.candidateRange, 1); // too few frames for statistics
    EXPECT_EQ (r.agreeCount, 0);

    sing (r, 100.0f, 1); // the 40th: the first proposal
    EXPECT_EQ (r.candidateRange, 0);
    EXPECT_EQ (r.agreeCount, 1);

    sing (r, 100.0f, 58);
    EXPECT_EQ (r.decidedRange, 1);
    EXPECT_EQ (r.agreeCount, 59);
    EXPECT_EQ (r.readoutState(), 1);

    sing (r, 100.0f, 1);
    EXPECT_EQ (r.decidedRange, 0);
    EXPECT_EQ (r.agreeCount, 0);
    EXPECT_EQ (r.readoutState(), 2); // a decision settles

    // Unvoiced and unclear frames neither enter the ring nor move the decision.
    for (int i = 0; i < 50; ++i)
    {
        r.consumeFrame ({ 0.0f, 0.1f, false, 0.0f, 0.0f });
        r.consumeFrame ({ 300.0f, 0.64f, true, 0.0f, 0.0f });
    }
    EXPECT_EQ (r.rangeRingCount, 99);
    EXPECT_EQ (r.decidedRange, 0);
    EXPECT_EQ (r.agreeCount, 0);
}

TEST (AutoVocalRange, ProposalsFollowTheNamedPercentilesWithHysteresis)
{
    // With n = 40 entries, p10 is the 4th smallest (rank 3), the median rank 20
    // and p90 rank 35. Each case fills 40 frames and reads the proposal of the last.
    struct Case
    {
        const char* what;
        int decided;
        std::vector<std::pair<float, int>> runs;
        int proposal;
    };
    const Case cases[] = {
        { "4 of 40 below 150 make p10 low", 1, { { 100, 4 }, { 155, 36 } }, 0 },
        { "3 of 40 below 150 do not", 1, { { 100, 3 }, { 155, 37 } }, 1 },
        { "21 of 40 at 140 make the median low", 1, { { 170, 19 }, { 140, 21 } }, 0 },
        { "20 of 40 at 140 do not", 1, { { 170, 20 }, { 140, 20 } }, 1 },
        { "p90 is rank 35: 4 high values pass", 1, { { 400, 4 }, { 100, 36 } }, 0 },
        { "5 high values do not", 1, { { 400, 5 }, { 100, 35 } }, 1 },
        { "a soprano", 1, { { 300, 40 } }, 2 },
        { "median at 240 is not high from the middle", 1, { { 240, 40 } }, 1 },
        { "but keeps the high range", 2, { { 240, 40 } }, 2 },
        { "p10 at 150 keeps the high range", 2, { { 150, 4 }, { 240, 36 } }, 2 },
        { "p10 at 140 leaves it", 2, { { 140, 4 }, { 240, 36 } }, 1 },
        { "median 190, p10 180, p90 400 keep the low range", 0, { { 180, 4 }, { 400, 5 }, { 190, 31 } }, 0 },
        { "the same from the middle is middle", 1, { { 180, 4 }, { 400, 5 }, { 190, 31 } }, 1 },
        { "p90 at 430 leaves the low range", 0, { { 430, 5 }, { 150, 35 } }, 1 },
        { "high statistics, but the last pitch lies below 130 Hz", 1, { { 300, 39 }, { 120, 1 } }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AutoVocalRange r;
        r.decidedRange = r.candidateRange = c.decided;
        int frames = 0;
        for (const auto& [hz, n] : c.runs)
        {
            sing (r, hz, n);
            frames += n;
        }
        ASSERT_EQ (frames, 40);
        if (c.proposal == c.decided)
        {
            EXPECT_EQ (r.agreeCount, 0);
        }
        else
        {
            EXPECT_EQ (r.candidateRange, c.proposal);
            EXPECT_EQ (r.agreeCount, 1);
        }
        EXPECT_EQ (r.decidedRange, c.decided);
    }
}

TEST (AutoVocalRange, TheMiddleRangeNeedsTwelveAgreeingFramesAndAlternationNeverDecides)
{
    AutoVocalRange low;
    low.decidedRange = low.candidateRange = 0;
    sing (low, 200.0f, 50); // median 200: not low any more, not high either
    EXPECT_EQ (low.decidedRange, 0);
    EXPECT_EQ (low.agreeCount, 11);
    sing (low, 200.0f, 1);
    EXPECT_EQ (low.decidedRange, 1);
    EXPECT_TRUE (low.rangeSettled);

    // A full ring of bass, then 100 Hz alternating with 520 Hz, which lies
    // outside the low range's bounds: the proposal flips every frame.
    AutoVocalRange r;
    for (int i = 0; i < 256; ++i)
        r.consumeFrame (sung (100.0f));
    ASSERT_EQ (r.decidedRange, 0);
    r.decidedRange = r.candidateRange = 1; // as if just escaped, ring kept
    r.agreeCount = 0;
    for (int i = 0; i < 25; ++i)
    {
        r.consumeFrame (sung (100.0f));
        EXPECT_EQ (r.agreeCount, 1);
        r.consumeFrame (sung (520.0f)); // proposes the range in force: the count is dropped
        EXPECT_EQ (r.agreeCount, 0);
    }
    EXPECT_EQ (r.decidedRange, 1);
    EXPECT_EQ (r.rangeRingCount, 256);
    EXPECT_EQ (r.rangeRingIndex, (256 + 50) % 256);

    sing (r, 100.0f, 59);
    EXPECT_EQ (r.decidedRange, 1);
    sing (r, 100.0f, 1);
    EXPECT_EQ (r.decidedRange, 0);
}

TEST (AutoVocalRange, ASteadyPitchOutsideANarrowRangeEscapesToTheMiddle)
{
    {
        SCOPED_TRACE ("strong: the 8th consecutive frame at clarity 0.9");
        auto r = settledLow();
        sing (r, 600.0f, 7);
        EXPECT_EQ (r.decidedRange, 0);
        EXPECT_EQ (r.escapeStrongCount, 7);
        sing (r, 600.0f, 1);
        EXPECT_EQ (r.decidedRange, 1);
        EXPECT_EQ (r.candidateRange, 1);
        EXPECT_EQ (r.rangeRingCount, 0);
        EXPECT_EQ (r.rangeRingIndex, 0);
        EXPECT_EQ (r.escapeCount, 0);
        EXPECT_EQ (r.escapeReference, 0.0f);
        EXPECT_EQ (r.readoutState(), 2); // data and settled are kept
    }
    {
        SCOPED_TRACE ("weak: 16 frames at clarity 0.5, within 6 % of each other");
        auto r = settledLow();
        for (int i = 0; i < 15; ++i)
            r.consumeFrame (sung (i % 2 == 0 ? 600.0f : 630.0f, 0.5f));
        EXPECT_EQ (r.decidedRange, 0);
        EXPECT_EQ (r.escapeCount, 15);
        EXPECT_EQ (r.escapeStrongCount, 0);
        r.consumeFrame (sung (600.0f, 0.5f));
        EXPECT_EQ (r.decidedRange, 1);
    }
    {
        SCOPED_TRACE ("a pitch that jumps by more than 6 % restarts the count");
        auto r = settledLow();
        for (int i = 0; i < 100; ++i)
            r.consumeFrame (sung (i % 2 == 0 ? 600.0f : 700.0f, 0.5f));
        EXPECT_EQ (r.decidedRange, 0);
        EXPECT_EQ (r.escapeCount, 1);
    }
    {
        SCOPED_TRACE ("a frame without evidence breaks a strong run");
        auto r = settledLow();
        // Marked unvoiced, so that these frames stay out of the ring and only the escape counts.
        const AutoVocalRange::Frame outside { 600.0f, 0.9f, false, 0.0f, 0.0f };
        for (int i = 0; i < 7; ++i)
            r.consumeFrame (outside);
        r.consumeFrame ({ 0.0f, 0.0f, false, 0.0f, 0.0f });
        EXPECT_EQ (r.escapeCount, 0);
        EXPECT_EQ (r.escapeStrongCount, 0);
        for (int i = 0; i < 7; ++i)
            r.consumeFrame (outside);
        EXPECT_EQ (r.decidedRange, 0);
        r.consumeFrame (outside);
        EXPECT_EQ (r.decidedRange, 1);
    }
    {
        SCOPED_TRACE ("a strong peak below the high range is evidence too");
        AutoVocalRange r;
        r.decidedRange = r.candidateRange = 2;
        const AutoVocalRange::Frame below { 0.0f, 0.0f, false, 100.0f, 0.85f };
        for (int i = 0; i < 7; ++i)
            r.consumeFrame (below);
        EXPECT_EQ (r.decidedRange, 2);
        r.consumeFrame (below);
        EXPECT_EQ (r.decidedRange, 1);
        EXPECT_EQ (r.readoutState(), 1); // escaping counts as data, not as settled
    }
    {
        SCOPED_TRACE ("the middle range is never escaped");
        AutoVocalRange r;
        for (int i = 0; i < 40; ++i)
            r.consumeFrame ({ 0.0f, 0.0f, false, 50.0f, 0.95f });
        EXPECT_EQ (r.escapeCount, 0);
        EXPECT_EQ (r.escapeStrongCount, 0);
    }
}

TEST (AutoVocalRange, TheRingKeepsTheLast256PitchesAndResetDropsOnlyItsCount)
{
    AutoVocalRange r;
    for (int i = 0; i < 300; ++i)
        r.consumeFrame (sung (200.0f + (float) i));
    EXPECT_EQ (r.rangeRingCount, 256);
    EXPECT_EQ (r.rangeRingIndex, 300 - 256);
    EXPECT_EQ (r.rangeRing[(size_t) r.rangeRingIndex - 1], 499.0f);
    EXPECT_EQ (r.rangeRing[(size_t) r.rangeRingIndex], 200.0f + 44.0f);

    // Out of the ring's band: below 65 Hz, above 1400 Hz.
    r.consumeFrame (sung (64.9f));
    r.consumeFrame (sung (1400.1f));
    EXPECT_EQ (r.rangeRingIndex, 44);

    r.decidedRange = 2;
    r.reset();
    EXPECT_EQ (r.decidedRange, 1);
    EXPECT_EQ (r.candidateRange, 1);
    EXPECT_EQ (r.rangeRingCount, 0);
    EXPECT_EQ (r.rangeRingIndex, 0);
    EXPECT_EQ (r.readoutState(), 0);
    EXPECT_EQ (r.rangeRing[0], 456.0f); // the values stay, only the count goes
}

namespace
{
/** Plays a signal through the processor block by block, with the play head attached. */
void play (KelmoraAudioProcessor& processor, kelmora::test::FakePlayHead& head, const juce::AudioBuffer<float>& mono)
{
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    processor.setPlayHead (&head);
    for (int start = 0; start + blockSize <= mono.getNumSamples(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, mono, 0, start, blockSize);
        head.beginBlock();
        processor.processBlock (block, midi);
        head.endBlock (blockSize);
    }
    processor.setPlayHead (nullptr);
}

int rangeInUse (const KelmoraAudioProcessor& p) { return p.vocalRangeInUse.load(); }
int rangeState (const KelmoraAudioProcessor& p) { return p.autoRangeState.load(); }
} // namespace

TEST (AutoVocalRangeInTheProcessor, DecidesWhileTheTransportRunsAndHoldsStillWhileItStands)
{
    using namespace kelmora::test;
    constexpr double rate = 44100.0;
    const auto bass = SyntheticVoice::sine (100.0, 1.0, rate, 0.5f).toBuffer (1);

    KelmoraAudioProcessor processor;
    processor.prepareToPlay (rate, 512);
    FakePlayHead head (rate);

    play (processor, head, bass);
    EXPECT_EQ (rangeInUse (processor), 0);
    EXPECT_EQ (rangeState (processor), 2);
    EXPECT_EQ (ProcessorProbe::detector (processor).rangeMode, 0);

    // Stopping is a change of the running state: back to the middle range,
    // and with the transport standing at a known position nothing is learned.
    head.setPlayingAt (head.blockIndex(), false);
    play (processor, head, bass);
    EXPECT_EQ (rangeInUse (processor), 1);
    EXPECT_EQ (rangeState (processor), 0);
    EXPECT_EQ (ProcessorProbe::detector (processor).rangeMode, 1);

    // Live mode keeps deciding on a stopped transport.
    setParameter (processor, "liveMode", 1.0f);
    play (processor, head, bass);
    ASSERT_TRUE (ProcessorProbe::liveActive (processor));
    EXPECT_EQ (rangeInUse (processor), 0);

    // Starting playback starts over from the middle range, then learns again.
    head.setPlayingAt (head.blockIndex(), true);
    play (processor, head, SyntheticVoice::sine (100.0, 0.05, rate, 0.5f).toBuffer (1));
    EXPECT_EQ (rangeInUse (processor), 1);
    play (processor, head, bass);
    EXPECT_EQ (rangeInUse (processor), 0);

    // Switched off: the choice of the parameter, and the automatic state starts over.
    setParameter (processor, "autoVocalRange", 0.0f);
    setParameter (processor, "vocalRange", 0.0f); // Soprano
    play (processor, head, SyntheticVoice::sine (100.0, 0.05, rate, 0.5f).toBuffer (1));
    EXPECT_EQ (ProcessorProbe::detector (processor).rangeMode, 2);
    setParameter (processor, "autoVocalRange", 1.0f);
    play (processor, head, SyntheticVoice::sine (100.0, 0.05, rate, 0.5f).toBuffer (1));
    EXPECT_EQ (rangeInUse (processor), 1);
}
