/*
 * Feeds hand-made pitch frames to a correction engine one at a time and checks the note, ratio and
 * cents that come back. Parameters are set first, then the public timing fields where a test needs
 * them, and only then do frames go in, because the engine carries its note, glide and hold state
 * from one call to the next. A test therefore depends on the order of its frames and builds a new
 * engine to start clean. Several cases run with the reconstructed flag both off and on, since the
 * two settings choose notes and glide by different rules.
 */
#include "dsp/CorrectionEngine.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>

using kelmora::dsp::Correction;
using kelmora::dsp::CorrectionEngine;
using kelmora::dsp::CorrectionParams;
using kelmora::dsp::PitchFrame;

namespace
{
// Frequency and MIDI note describe the same pitch, always on a 440 Hz scale, whatever reference
// the parameters use.
PitchFrame voicedAt (double midi, float clarity = 0.9f)
{
    PitchFrame f;
    f.frequency = static_cast<float> (440.0 * std::pow (2.0, (midi - 69.0) / 12.0));
    f.midiNote = static_cast<float> (midi);
    f.clarity = clarity;
    f.voiced = true;
    f.analysed = true;
    return f;
}

// Sets only the analysed flag and relies on a default frame not being voiced.
PitchFrame unvoiced()
{
    PitchFrame f;
    f.analysed = true;
    return f;
}

/** C major, Balanced, no humanize, instant retune: the plainest correction. */
CorrectionParams plainParams()
{
    CorrectionParams p;
    p.key = 0;
    p.scaleType = 1;
    p.humanize = 0.0f;
    p.retuneMs = 0.0f;
    p.smoothing = 0.0f;
    return p;
}

// Applies the parameters before any frame can arrive. The engine member stays reachable so that a
// test can change parameters or timing fields between calls.
struct Engine
{
    explicit Engine (const CorrectionParams& p)
    {
        engine.setParams (p);
    }

    Correction operator() (const PitchFrame& f)
    {
        return engine.process (f);
    }

    CorrectionEngine engine;
};
} // namespace

// 61.3 is 0.7 semitone below D (62) and 1.3 above C (60), so D wins and the shift is +70 cents.
// With instant retune the first frame already carries the whole ratio.
TEST (CorrectionEngine, NoteDomainSnapsToTheNearestScaleNote)
{
    Engine e (plainParams());
    const auto c = e (voicedAt (61.3));
    EXPECT_EQ (c.noteIndex, 62);
    EXPECT_NEAR (c.ratio, std::pow (2.0, 0.7 / 12.0), 1e-5); // ≈ 1.04126
    EXPECT_NEAR (c.cents, 70.0f, 0.01f);
    EXPECT_NEAR (c.targetNote, 62.0f, 1e-4f);
    EXPECT_NEAR (c.targetHz, 440.0 * std::pow (2.0, -7.0 / 12.0), 0.01);
    EXPECT_NEAR (c.outputHz, voicedAt (61.3).frequency * c.ratio, 0.01);
    EXPECT_TRUE (c.active);
    EXPECT_FALSE (c.holding);
}

// The non-zero retune time matters: the hysteresis test shows that with 30 ms a held 62 survives
// an input of 60.95. Getting 60 here proves that the bypassed frame cleared the note.
TEST (CorrectionEngine, BypassGivesUnityAndForgetsTheNote)
{
    auto p = plainParams();
    p.retuneMs = 30.0f;
    Engine e (p);
    e (voicedAt (62.0));

    p.correctionAmount = 0.0f;
    e.engine.setParams (p);
    const auto bypassed = e (voicedAt (61.3));
    EXPECT_EQ (bypassed.ratio, 1.0f);
    EXPECT_FALSE (bypassed.active);
    EXPECT_EQ (bypassed.noteIndex, -1);
    EXPECT_NEAR (bypassed.targetNote, 61.3f, 1e-4f);

    // Without a remembered note there is no hysteresis keeping 62.
    p.correctionAmount = 100.0f;
    e.engine.setParams (p);
    EXPECT_EQ (e (voicedAt (60.95)).noteIndex, 60);
}

// At 60.95 note 60 is 0.95 away and 62 is 1.05 away, a lead of 0.10: under 0.15, so 62 stays, but
// over 0.03, so Hard switches. At 60.85 the lead is 0.30, and at 60.99 it is 0.02.
TEST (CorrectionEngine, NoteDomainHysteresisDependsOnMode)
{
    struct Case
    {
        int mode;
        double input;
        int expected;
    };
    // Held note 62, retune 30 ms: the margin is 0.15 semitone (0.03 in Hard).
    const Case cases[] = {
        { 1, 60.95, 62 },
        { 2, 60.95, 60 },
        { 0, 60.95, 62 },
        { 1, 60.85, 60 }, // beyond the Balanced margin
        { 2, 60.99, 62 }, // within the Hard margin
    };
    for (const auto& c : cases)
    {
        auto p = plainParams();
        p.retuneMs = 30.0f;
        p.mode = c.mode;
        // A new engine per case keeps the note held by the previous case from affecting this one.
        Engine e (p);
        ASSERT_EQ (e (voicedAt (62.0)).noteIndex, 62);
        EXPECT_EQ (e (voicedAt (c.input)).noteIndex, c.expected) << "mode " << c.mode << " input " << c.input;
    }
}

// 62.2 is 0.2 semitone from D and passes unchanged, though the note is still reported; 62.3 is
// outside the window and gets pulled down.
TEST (CorrectionEngine, FlexTuneLetsNearPitchesPass)
{
    auto p = plainParams();
    p.flexTune = 50.0f; // window 0.25 semitone
    Engine e (p);
    const auto inside = e (voicedAt (62.2));
    EXPECT_EQ (inside.ratio, 1.0f);
    EXPECT_FALSE (inside.active);
    EXPECT_EQ (inside.noteIndex, 62);

    const auto outside = e (voicedAt (62.3));
    EXPECT_TRUE (outside.active);
    EXPECT_LT (outside.ratio, 1.0f);
}

TEST (CorrectionEngine, PeriodDomainSplitsNotesByPeriod)
{
    // 452.8 Hz lies above the period midpoint of A4 and A#4 (452.70 Hz) but
    // below their pitch midpoint (452.89 Hz).
    PitchFrame f = voicedAt (69.0);
    // Both fields are overwritten together so they keep describing one pitch. The note comes to
    // about 69.496, just under the 69.5 midpoint.
    f.frequency = 452.8f;
    f.midiNote = 12.0f * std::log2 (452.8f / 440.0f) + 69.0f;

    auto p = plainParams();
    // C major has no A#, so scale type 1 could never offer 70 as a candidate.
    p.scaleType = 0;
    Engine noteDomain (p);
    EXPECT_EQ (noteDomain (f).noteIndex, 69);

    p.reconstructed = true;
    Engine periodDomain (p);
    const auto c = periodDomain (f);
    EXPECT_EQ (c.noteIndex, 70);
    EXPECT_NEAR (c.ratio, 440.0 * std::pow (2.0, 1.0 / 12.0) / 452.8, 1e-5); // instant retune
    EXPECT_NEAR (c.outputHz, 466.1638, 0.01);
}

TEST (CorrectionEngine, PeriodDomainGlideHalvesTheDistanceEveryRetuneTime)
{
    auto p = plainParams();
    p.reconstructed = true;
    p.mode = 2;          // no humanize time, so the half-life stays at the retune time
    p.retuneMs = 80.0f;
    // Forcing the note fixes the target one semitone above the input, although A#4 is not in C
    // major.
    p.forcedNote = 70.0f;
    Engine e (p);
    e.engine.sampleRate = 44100.0;
    e.engine.frameSeconds = 0.01; // 441 samples = 88.2 ticks of 5 samples

    const double rho = std::pow (2.0, 1.0 / 12.0);
    Correction c;
    // Eight frames give 8 · 88.2 = 705.6 ticks. The fraction has to carry over between frames:
    // dropping it would leave 8 · 88 = 704 ticks, and the ratio would miss the tolerance by about
    // 3e-5 against 1e-5.
    for (int i = 0; i < 8; ++i)
        c = e (voicedAt (69.0));
    // 705 whole ticks in 80 ms; the half-life is 0.08 · 8820 = 705.6 ticks.
    const double expected = rho + (1.0 - rho) * std::pow (2.0, -705.0 / 705.6);
    EXPECT_NEAR (c.ratio, expected, 1e-5);
    EXPECT_EQ (c.noteIndex, 70);
}

// The expected value is a one-pole step per frame, taken on the ratio and not on cents. Here a is
// about 0.0606, so the first frame moves from 1 to about 1.0036.
TEST (CorrectionEngine, NoteDomainRetuneFollowsItsTimeConstant)
{
    auto p = plainParams();
    p.retuneMs = 80.0f;
    p.forcedNote = 70.0f;
    Engine e (p);
    e.engine.frameSeconds = 0.005;
    const double rho = std::pow (2.0, 1.0 / 12.0);
    const double a = 1.0 - std::exp (-5.0 / 80.0); // Balanced time scale 1, humanize 0
    double expected = 1.0;
    for (int i = 0; i < 10; ++i)
    {
        expected += a * (rho - expected);
        EXPECT_NEAR (e (voicedAt (69.0)).ratio, expected, 1e-5) << i;
    }
}

TEST (CorrectionEngine, RatioIsHeldOverShortDropouts)
{
    for (bool reconstructed : { false, true })
    {
        auto p = plainParams();
        p.reconstructed = reconstructed;
        p.forcedNote = 62.0f;
        Engine e (p);
        e.engine.holdFrames = 2;
        // Places the input about 0.845 semitone below 62, at 61.155, so that the correction ratio
        // is 1.05.
        const auto corrected = e (voicedAt (62.0 - 12.0 * std::log2 (1.05)));
        ASSERT_NEAR (corrected.ratio, 1.05f, 1e-4f);

        for (int i = 0; i < 2; ++i)
        {
            const auto held = e (unvoiced());
            EXPECT_TRUE (held.holding);
            EXPECT_EQ (held.ratio, corrected.ratio);
            EXPECT_EQ (held.noteIndex, -1);
        }
        // The third unvoiced frame exceeds the hold count of 2, so the ratio drops straight back
        // to unity.
        const auto released = e (unvoiced());
        EXPECT_FALSE (released.holding);
        EXPECT_FALSE (released.active);
        EXPECT_EQ (released.ratio, 1.0f);
        EXPECT_EQ (released.noteIndex, -1);
    }
}

// From 69, a forced 50 would need a ratio of about 0.33 and a forced 100 about 6.0. Both lie
// beyond the limits, and exact equality requires the result to be the limit itself.
TEST (CorrectionEngine, RatiosStayWithinTheShiftLimits)
{
    for (bool reconstructed : { false, true })
        for (float forced : { 50.0f, 100.0f })
        {
            auto p = plainParams();
            p.reconstructed = reconstructed;
            p.forcedNote = forced;
            Engine e (p);
            const auto c = e (voicedAt (69.0));
            EXPECT_EQ (c.ratio, forced < 69.0f ? kelmora::dsp::kMinPitchRatio : kelmora::dsp::kMaxPitchRatio)
                << "reconstructed " << reconstructed << " forced " << forced;
        }
    EXPECT_FLOAT_EQ (kelmora::dsp::kMinPitchRatio, 0.58823526f);
}

// A one-semitone step has to be asked for by two frames in a row, while the three-semitone jump
// from 61 to 64 is taken on its first frame.
TEST (CorrectionEngine, UltraRetuneConfirmsSmallStepsOneFrameLate)
{
    auto p = plainParams();
    p.scaleType = 0;
    p.reconstructed = true;
    p.ultraFraction = 0.6f;
    Engine e (p);
    EXPECT_EQ (e (voicedAt (60.0)).noteIndex, 60);
    EXPECT_EQ (e (voicedAt (61.0)).noteIndex, 60); // first request: pending
    EXPECT_EQ (e (voicedAt (61.0)).noteIndex, 61); // second: taken
    EXPECT_EQ (e (voicedAt (64.0)).noteIndex, 64); // larger steps at once

    // With the fraction at zero, the one-semitone step from 64 to 65 no longer waits for a second
    // request.
    p.ultraFraction = 0.0f;
    e.engine.setParams (p);
    EXPECT_EQ (e (voicedAt (65.0)).noteIndex, 65);
}

TEST (CorrectionEngine, CustomMaskIsRelativeToTheKey)
{
    auto p = plainParams();
    p.key = 2;
    p.scaleType = 7;
    // Bit n stands for n semitones above the key. Bits 0, 2, 4, 5, 7, 9 and 11 form the major
    // scale, and bit 10 adds C above D.
    p.customMask = 3765; // D major plus C
    for (bool reconstructed : { false, true })
    {
        p.reconstructed = reconstructed;
        Engine e (p);
        EXPECT_EQ (e (voicedAt (60.2)).noteIndex, 60) << reconstructed;
        p.scaleType = 1; // plain D major: no C, the key change forgets the note
        e.engine.setParams (p);
        // Without C, the neighbours of 60.2 are C# (61), 0.8 away, and B (59), 1.2 away.
        EXPECT_EQ (e (voicedAt (60.2)).noteIndex, 61) << reconstructed;
        // The parameters are shared by both passes, so the custom scale must be restored before
        // the second engine is built.
        p.scaleType = 7;
    }
}

TEST (CorrectionEngine, ReferencePitchMovesTheGrid)
{
    auto p = plainParams();
    p.scaleType = 0;
    p.a4Hz = 442.0f;
    for (bool reconstructed : { false, true })
    {
        p.reconstructed = reconstructed;
        Engine e (p);
        PitchFrame f = voicedAt (69.0);
        f.frequency = 442.0f;
        // The note stays on the 440 Hz scale, about 69.079, and only the grid moves. A grid left
        // at 440 Hz would give a ratio of about 0.9955.
        f.midiNote = 12.0f * std::log2 (442.0f / 440.0f) + 69.0f;
        const auto c = e (f);
        EXPECT_EQ (c.noteIndex, 69);
        EXPECT_NEAR (c.ratio, 1.0f, 1e-5f) << reconstructed;
    }
}

TEST (CorrectionEngine, InstantRetuneSmoothsNoteChangesForTwiceTheSmoothingTime)
{
    auto p = plainParams();
    p.scaleType = 0;
    p.smoothing = 20.0f;
    Engine e (p);
    e.engine.frameSeconds = 0.005;
    // Sets the starting point: 60.2 is corrected to 60, which is −20 cents.
    e (voicedAt (60.2));
    // The change from −20 to +20 cents is smoothed for 2 · 20 ms = 8 frames,
    // rising all the way, then followed exactly.
    float previous = -20.0f;
    for (int i = 0; i < 8; ++i)
    {
        const auto c = e (voicedAt (61.8));
        EXPECT_EQ (c.noteIndex, 62);
        EXPECT_GT (c.cents, previous) << i;
        EXPECT_LT (c.cents, 20.0f - 0.01f) << i;
        previous = c.cents;
    }
    // The ninth frame falls after the smoothing window, so the full +20 cents must appear.
    EXPECT_NEAR (e (voicedAt (61.8)).cents, 20.0f, 0.01f);
}

// Non-zero retune, humanize and smoothing bring those settings into play. The engine is built
// without the wrapper so that the parameter call can be guarded too.
TEST (CorrectionEngine, ProcessNeverAllocates)
{
    for (bool reconstructed : { false, true })
    {
        auto p = plainParams();
        p.reconstructed = reconstructed;
        p.retuneMs = 40.0f;
        p.humanize = 50.0f;
        p.smoothing = 10.0f;
        CorrectionEngine engine;
        EXPECT_NO_ALLOCATION (engine.setParams (p));
        for (int i = 0; i < 200; ++i)
        {
            const double vibrato = 0.5 * std::sin (i * 0.3);
            // Frame 0 and each 37th after it are dropouts. The integer division raises the centre
            // by a semitone every 50 frames, from 60 to 63, so note changes are covered along with
            // vibrato.
            const PitchFrame f = (i % 37 == 0) ? unvoiced() : voicedAt (60.0 + vibrato + (i / 50));
            EXPECT_NO_ALLOCATION (engine.process (f));
        }
        EXPECT_NO_ALLOCATION (engine.reset());
    }
}
