/*
 * Tests pitch analysis at two levels. Whole runs of analysePitch get computed sines, silence, a
 * synthetic sung phrase, rejected input and callbacks that cancel. The single steps (silence
 * threshold, octave repair, note merging, blip folding) get frames and notes built by hand, so
 * that pitch, level and confidence can be put on either side of a limit. Those steps change their
 * frames and notes in place, which is why each case builds fresh ones.
 */
#include "manual/analysis/PitchAnalysis.h"

#include "manual/analysis/AnalysisFrameFixtures.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelmora::manual::pitch_analysis_test
{
namespace
{
    using test::FrameBuilder;
    using test::SyntheticVoice;

    std::vector<float> sine (double hz, double seconds, double rate, float amplitude = 0.5f)
    {
        // Rounded, not cut down, because a length that went through count / rate and back may land
        // just under the whole number, and the frame time test needs the exact count.
        std::vector<float> x ((std::size_t) std::lround (seconds * rate));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate);
        return x;
    }

    std::shared_ptr<const Analysis> analyse (const std::vector<float>& x, double rate,
                                             const std::function<bool (float)>& progress = {})
    {
        return analysePitch (x.data(), (std::int64_t) x.size(), rate, AnalysisSettings {}, progress);
    }
} // namespace

// Rejected input is told from cancelling by the result: an object with no frames and a hop of 0,
// not null. The rate is handed back as given, and the duration is still count / rate when the rate
// is finite and positive, even if it is out of range.
TEST (PitchAnalysis, RejectedInputGivesAnEmptyAnalysis)
{
    const std::vector<float> x (1000, 0.1f);
    struct Case
    {
        const float* data;
        std::int64_t count;
        double rate;
        double duration;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 7999 and 384001 lie one step outside the limits that the next test accepts. The infinite
    // rate fits the duration of 0 as well, since 1000 / inf is 0.
    for (const auto& c : { Case { x.data(), 1000, 7999.0, 1000.0 / 7999.0 },
                           Case { x.data(), 1000, 384001.0, 1000.0 / 384001.0 },
                           Case { x.data(), 1000, 0.0, 0.0 },
                           Case { x.data(), 1000, -48000.0, 0.0 },
                           Case { x.data(), 1000, inf, 0.0 },
                           Case { nullptr, 1000, 48000.0, 1000.0 / 48000.0 },
                           Case { x.data(), 0, 48000.0, 0.0 } })
    {
        SCOPED_TRACE (c.rate);
        const auto analysis = analysePitch (c.data, c.count, c.rate, {}, {});
        ASSERT_NE (analysis, nullptr);
        EXPECT_EQ (analysis->sampleRate, c.rate);
        EXPECT_DOUBLE_EQ (analysis->duration, c.duration);
        EXPECT_EQ (analysis->hopSeconds, 0.0);
        EXPECT_TRUE (analysis->frames.empty());
        EXPECT_TRUE (analysis->notes.empty());
    }
    // Kept out of the table because NaN is not equal to itself, so the check that the rate is
    // handed back could not pass.
    const auto notANumber = analysePitch (x.data(), 1000, nan, {}, {});
    ASSERT_NE (notANumber, nullptr);
    EXPECT_TRUE (notANumber->frames.empty());
}

TEST (PitchAnalysis, LowestAndHighestRatesAreAccepted)
{
    for (const double rate : { 8000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const auto analysis = analyse (sine (220.0, 0.3, rate), rate);
        ASSERT_NE (analysis, nullptr);
        EXPECT_GT (analysis->hopSeconds, 0.0);
        EXPECT_FALSE (analysis->frames.empty());
        ASSERT_EQ (analysis->notes.size(), 1u);
        // 220 Hz is one octave below 440 Hz (MIDI 69), hence 57.
        EXPECT_NEAR (analysis->notes[0].centre, 57.0f, 0.1f);
    }
}

TEST (PitchAnalysis, FrameTimesFollowTheHopMinusTheWindowLag)
{
    // At 44.1 kHz the hop is 221 samples and the window half 679: after m hops
    // the frame time is (221·m − 900) / 44100. The second length makes the
    // frame after the last fall exactly on the end of the signal.
    constexpr double rate = 44100.0;
    // The 900 is one hop plus the window half, 221 + 679. The second length is 221 * 205 - 900 =
    // 44405 samples, exactly the time of hop 205.
    for (const std::int64_t count : { std::int64_t { 44100 }, std::int64_t { 221 * 205 - 900 } })
    {
        SCOPED_TRACE (count);
        const auto x = sine (220.0, (double) count / rate, rate);
        const auto analysis = analyse (x, rate);
        ASSERT_NE (analysis, nullptr);
        EXPECT_DOUBLE_EQ (analysis->hopSeconds, 221.0 / rate);
        ASSERT_FALSE (analysis->frames.empty());

        // Frames start once a full window (1358 samples, 7 hops) has been read.
        const auto& frames = analysis->frames;
        // Index 0 is hop 7, as 1358 / 221 is 6.1 and only whole hops count. Its time is 7 * 221 -
        // 900 = 647 samples, about 14.7 ms.
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_DOUBLE_EQ (frames[i].time, (221.0 * (double) (i + 7) - 900.0) / rate) << i;

        // For 44100 samples, 45000 / 221 gives hop 203 at sample 43963, which is kept. For 44405
        // it gives hop 205 at sample 44405, which is not below the count, so 204 is the last one
        // kept.
        const auto lastHop = (count + 900) / 221;
        const auto lastKept = (221 * lastHop - 900) < count ? lastHop : lastHop - 1;
        EXPECT_DOUBLE_EQ (frames.back().time, (221.0 * (double) lastKept - 900.0) / rate);
        EXPECT_LT (frames.back().time, analysis->duration);
    }
}

TEST (PitchAnalysis, SilenceThresholdFollowsTheLoudestFrame)
{
    struct Case
    {
        float loudestDb, frameDb;
        bool silent;
    };
    // The same -60 dB frame is silent beside a -10 dB one and kept beside a -50 dB one. The last
    // case sits exactly on its threshold and stays voiced, so only levels below it are silenced.
    for (const auto& c : { Case { -10.0f, -60.0f, true },   // threshold -55
                           Case { -50.0f, -60.0f, false },  // threshold -85
                           Case { -50.0f, -86.0f, true },
                           Case { -10.0f, -55.0f, false } })
    {
        FrameBuilder b;
        b.add (60.0f, 2);
        // Frame 0 only sets the loudest level; frame 1 is the one judged. Both must be in the same
        // list, since the threshold is taken from it.
        b.frames[0].levelDb = c.loudestDb;
        b.frames[1].levelDb = c.frameDb;
        applySilenceThreshold (b.frames, {});
        SCOPED_TRACE (c.frameDb);
        EXPECT_EQ (b.frames[1].voicing, c.silent ? 0 : 2);
        EXPECT_EQ (b.frames[1].midi, c.silent ? 0.0f : 60.0f);
        EXPECT_EQ (b.frames[1].f0Hz == 0.0f, c.silent);
        EXPECT_FLOAT_EQ (b.frames[1].clarity, 0.9f); // clarity and level stay
        EXPECT_EQ (b.frames[1].levelDb, c.frameDb);
    }
}

TEST (PitchAnalysis, SilentSignalGivesNoNotes)
{
    const std::vector<float> x (48000, 0.0f);
    const auto analysis = analyse (x, 48000.0);
    ASSERT_NE (analysis, nullptr);
    EXPECT_FALSE (analysis->frames.empty());
    EXPECT_TRUE (analysis->notes.empty());
    for (const auto& frame : analysis->frames)
    {
        EXPECT_NE (frame.voicing, 2);
        // The logarithm of a zero level would be minus infinity; the frames carry a finite -120 dB
        // instead.
        EXPECT_EQ (frame.levelDb, -120.0f);
    }
}

TEST (PitchAnalysis, OctaveUpFactorFromTheThreeCorrelations)
{
    struct Case
    {
        double period;
        std::optional<double> third, half;
        int factor;
    };
    // A factor needs a correlation of at least 0.9 that is also no more than 0.02 below the
    // period's own. With 0.96 the limit is 0.94, so 0.95 passes and 0.93 fails; with 0.99 it is
    // 0.97, so 0.95 fails. An empty optional stands for a factor that was not tried.
    for (const auto& c : { Case { 0.96, std::nullopt, 0.95, 2 },  // 0.95 >= 0.96 - 0.02
                           Case { 0.96, std::nullopt, 0.93, 1 },
                           Case { 0.50, std::nullopt, 0.89, 1 },  // below 0.9
                           Case { 0.50, 0.95, std::nullopt, 3 },
                           Case { 0.99, 0.95, std::nullopt, 1 },  // below the period's 0.97
                           Case { 0.50, 0.95, 0.92, 3 },          // the double must beat the triple
                           Case { 0.50, 0.91, 0.95, 2 },
                           Case { 0.50, 0.85, 0.86, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.period << " " << c.third.value_or (-1) << " " << c.half.value_or (-1));
        EXPECT_EQ (octaveUpFactor (c.period, c.third, c.half), c.factor);
    }
}

TEST (PitchAnalysis, CorrelationIsZeroWhenTheWindowLeavesTheSignal)
{
    // 48000 / 480 = 100, so a lag of 100 compares the sine with itself (1) and a lag of 50 with
    // its mirror image (-1). The zeros further down are compared exactly because they are a fixed
    // answer, not a small correlation.
    const auto x = sine (480.0, 0.1, 48000.0); // period 100 samples
    const auto n = (std::int64_t) x.size();
    EXPECT_NEAR (periodCorrelation (x.data(), n, 2400, 200, 100), 1.0, 1e-6);
    EXPECT_NEAR (periodCorrelation (x.data(), n, 2400, 200, 50), -1.0, 1e-6);
    EXPECT_EQ (periodCorrelation (x.data(), n, 100, 200, 100), 0.0);     // starts before 0
    EXPECT_EQ (periodCorrelation (x.data(), n, n - 100, 200, 100), 0.0); // ends past the signal
    EXPECT_EQ (periodCorrelation (x.data(), n, 2400, 200, 0), 0.0);
    EXPECT_EQ (periodCorrelation (x.data(), n, 2400, 0, 100), 0.0);
}

TEST (PitchAnalysis, SubHarmonicFramesAreRepairedAgainstTheSignal)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        double signalHz;
        float detectedHz, expectedHz;
    };
    // A sine also repeats after two or three of its periods, which is how 600 Hz can pass for 300.
    // In the last case 1000 Hz spans one and a half cycles of the 1500 Hz signal and correlates at
    // -1, while 1500 is over the ceiling of 1400.
    for (const auto& c : { Case { 600.0, 300.0f, 600.0f },  // locked an octave low
                           Case { 900.0, 300.0f, 900.0f },  // locked on a third
                           Case { 300.0, 300.0f, 300.0f },  // right already
                           Case { 1600.0, 800.0f, 800.0f }, // 1600 Hz is above the ceiling
                           Case { 1500.0, 500.0f, 500.0f } }) // 1000 Hz fails, 1500 Hz is not tried
    {
        const auto x = sine (c.signalHz, 0.2, rate);
        FrameBuilder b;
        b.add (60.0f);
        auto frame = b.frames[0];
        // The middle of the 0.2 s signal, so that the compared windows have room on both sides.
        frame.time = 0.1;
        frame.f0Hz = c.detectedHz;
        frame.midi = 12.0f * std::log2 (c.detectedHz / 440.0f) + 69.0f;
        repairOctaveUp (frame, x.data(), (std::int64_t) x.size(), rate, 1400.0f);
        SCOPED_TRACE (c.signalHz);
        EXPECT_FLOAT_EQ (frame.f0Hz, c.expectedHz);
        // Pitch and frequency must move together: from 300 to 600 Hz the MIDI value goes from
        // 62.37 to 74.37.
        EXPECT_NEAR (frame.midi, 12.0f * std::log2 (c.expectedHz / 440.0f) + 69.0f, 1e-4f);
    }
}

namespace
{
    // Frames at 5 ms over 0.5 s: the first `split` seconds sung at `firstMidi`,
    // the rest at `secondMidi`; two touching notes with the given confidences.
    struct TwoNotes
    {
        FrameBuilder frames;
        std::vector<DetectedNote> notes;

        TwoNotes (double split, float firstMidi, float firstConfidence, float secondMidi, float secondConfidence)
        {
            const auto firstFrames = (int) std::lround (split / FrameBuilder::hop);
            frames.add (firstMidi, firstFrames).add (secondMidi, 100 - firstFrames);
            // With a split of 0.1 s, frame 19 lies at 0.0975 s and frame 20 at 0.1025 s. No frame
            // falls on the border, so each belongs clearly to one note.
            for (auto& frame : frames.frames)
                frame.time += FrameBuilder::hop / 2; // notes start half a hop before their first frame
            notes.push_back ({ 0.0, split, firstMidi, firstConfidence });
            notes.push_back ({ split, 0.5, secondMidi, secondConfidence });
        }
    };
} // namespace

TEST (PitchAnalysis, ShortUnclearNoteAnOctaveOffIsMergedIntoItsNeighbour)
{
    struct Case
    {
        double split;
        float firstMidi, firstConfidence, secondMidi, secondConfidence;
        bool merged;
    };
    // The first case meets all conditions: 0.1 s long, confidence 0.5 under 0.65, neighbour 0.3
    // clearer, 12 semitones apart. In the fourth the neighbour is only 0.1 clearer, and in the
    // last the distance is 14.
    for (const auto& c : { Case { 0.1, 72.0f, 0.5f, 60.0f, 0.8f, true },
                           Case { 0.4, 60.0f, 0.8f, 48.5f, 0.5f, true },  // short note last, 11.5 below
                           Case { 0.1, 72.0f, 0.7f, 60.0f, 0.8f, false }, // not below 0.65
                           Case { 0.1, 72.0f, 0.6f, 60.0f, 0.7f, false }, // long one not 0.15 clearer
                           Case { 0.2, 72.0f, 0.5f, 60.0f, 0.8f, false }, // longer than 0.15 s
                           Case { 0.1, 74.0f, 0.5f, 60.0f, 0.8f, false } }) // not an octave
    {
        TwoNotes t (c.split, c.firstMidi, c.firstConfidence, c.secondMidi, c.secondConfidence);
        mergeOctaveNotes (t.frames.frames, t.notes);
        SCOPED_TRACE (testing::Message() << c.split << " " << c.firstMidi << " " << c.firstConfidence);
        if (! c.merged)
        {
            EXPECT_EQ (t.notes.size(), 2u);
            continue;
        }
        ASSERT_EQ (t.notes.size(), 1u);
        EXPECT_EQ (t.notes[0].start, 0.0);
        EXPECT_EQ (t.notes[0].end, 0.5);
        // The whole span is 0.5 s, so a split under 0.25 makes the first note the short one and
        // the second the one whose pitch must win.
        const float longCentre = c.split < 0.25 ? c.secondMidi : c.firstMidi;
        for (const auto& frame : t.frames.frames)
        {
            // The tolerance leaves room for the second case: 48.5 raised by an octave is 60.5,
            // half a semitone from the long note's 60.
            ASSERT_NEAR (frame.midi, longCentre, 0.5f);
            ASSERT_NEAR (frame.f0Hz, 440.0f * std::exp2 ((frame.midi - 69.0f) / 12.0f), 0.01f);
        }
        EXPECT_NEAR (t.notes[0].centre, longCentre, 0.5f);
        // 0.9 is the clarity of the built frames and differs from both confidences given to the
        // notes, so neither was simply carried over.
        EXPECT_FLOAT_EQ (t.notes[0].confidence, 0.9f); // remeasured over the frames
    }
}

TEST (PitchAnalysis, NotesThatDoNotTouchAreNotMerged)
{
    TwoNotes t (0.1, 72.0f, 0.5f, 60.0f, 0.8f);
    // A gap of one 5 ms hop is enough to prevent the merge; otherwise these are the values of the
    // first merged case above.
    t.notes[1].start += 0.005;
    mergeOctaveNotes (t.frames.frames, t.notes);
    EXPECT_EQ (t.notes.size(), 2u);
}

TEST (PitchAnalysis, OctaveBlipsOfUpToThreeFramesAreFolded)
{
    for (const auto& [blip, length, folded] : { std::tuple { 72.0f, 3, true },
                                                std::tuple { 48.0f, 2, true },
                                                std::tuple { 72.0f, 4, false } })
    {
        FrameBuilder b;
        b.add (60.0f, 20, 0.5f).add (blip, length, 0.5f).add (60.0f, 20, 0.5f);
        // The note covers all the frames with half a hop to spare at each end. Its confidence
        // starts at 0 so that the 0.5 expected below can only come from measuring the frames
        // again.
        std::vector<DetectedNote> notes { { -0.0025, b.time (b.frames.size() - 1) + 0.0025, 60.0f, 0.0f } };
        foldOctaveBlips (b.frames, notes);
        SCOPED_TRACE (testing::Message() << blip << " x" << length);
        for (int i = 20; i < 20 + length; ++i)
        {
            EXPECT_FLOAT_EQ (b.frames[(std::size_t) i].midi, folded ? 60.0f : blip);
            EXPECT_NEAR (b.frames[(std::size_t) i].f0Hz, 440.0f * std::exp2 ((b.frames[(std::size_t) i].midi - 69.0f) / 12.0f), 0.01f);
        }
        // Holds for the unfolded blip too: 40 frames at 60 and 4 at 72 have a plain mean of 61.1,
        // so the centre must not follow such outliers.
        EXPECT_FLOAT_EQ (notes[0].centre, 60.0f);
        EXPECT_FLOAT_EQ (notes[0].confidence, 0.5f); // remeasured even so
    }
}

TEST (PitchAnalysis, SungPhraseGivesItsNotesInsideTheTake)
{
    auto settings = SyntheticVoice::tenor (48000.0);
    const auto clip = SyntheticVoice::render (settings);
    const auto analysis = analyse (clip.samples, clip.sampleRate);
    ASSERT_NE (analysis, nullptr);
    ASSERT_FALSE (analysis->notes.empty());
    double previousEnd = 0.0;
    for (const auto& note : analysis->notes)
    {
        // Starting from 0 also keeps the first note from beginning before the take. Equality is
        // allowed because legato notes may touch.
        EXPECT_GE (note.start, previousEnd);
        EXPECT_GT (note.end, note.start);
        EXPECT_LE (note.end, analysis->duration);
        EXPECT_GT (note.centre, 0.0f);
        previousEnd = note.end;
    }
    for (const auto& frame : analysis->frames)
    {
        if (frame.voicing != 2)
        {
            ASSERT_EQ (frame.f0Hz, 0.0f);
        }
    }
}

TEST (PitchAnalysis, CancellingStopsWithNull)
{
    const auto x = sine (220.0, 1.0, 48000.0);
    int calls = 0;
    // Returning false cancels, and the callback must not be asked again after that.
    EXPECT_EQ (analyse (x, 48000.0, [&] (float) { ++calls; return false; }), nullptr);
    EXPECT_EQ (calls, 1); // after the first chunk

    // every question may cancel, the last one (at 1.0) included
    int total = 0;
    // Below any fraction, so the first report passes even if it is 0. Equal fractions in a row
    // also count as rising.
    float lastFraction = -1.0f;
    bool rising = true;
    ASSERT_NE (analyse (x, 48000.0, [&] (float fraction) {
                   ++total;
                   rising = rising && fraction >= lastFraction;
                   lastFraction = fraction;
                   return true;
               }),
               nullptr);
    EXPECT_TRUE (rising);
    EXPECT_EQ (lastFraction, 1.0f);
    calls = 0;
    // `total` comes from the full run over the same signal, so this callback agrees to every
    // question but the last. The result must be null even though the work is done by then.
    EXPECT_EQ (analyse (x, 48000.0, [&] (float) { return ++calls < total; }), nullptr);
    EXPECT_EQ (calls, total);

    const auto finished = analyse (x, 48000.0, [] (float) { return true; });
    ASSERT_NE (finished, nullptr);
    EXPECT_EQ (finished->notes.size(), 1u);
}
} // namespace kelmora::manual
