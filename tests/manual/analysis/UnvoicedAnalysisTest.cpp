/*
 * Checks how noise between sung notes is found and labelled. The signal tests render or build a
 * take, mix seeded noise into a chosen span, run the pitch analysis and hand its frames to
 * `analyseUnvoiced`, then compare the region's kind and edges with the span that was filled. Where
 * exact frame times matter, `framesOver` stands in for the pitch analysis, so hop, spacing and
 * sung spans are under the test's control. The labelling rules are also tested alone, through a
 * table of feature values passed to `labelUnvoicedRegion`.
 */
#include "manual/analysis/UnvoicedAnalysis.h"

#include "manual/analysis/PitchAnalysis.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::manual::unvoiced_analysis_test
{
namespace
{
    using test::SyntheticNote;
    using test::SyntheticVoice;

    constexpr double rate = 48000.0;
    constexpr std::int64_t noiseSeed = 20240611;

    // Takes times in seconds and reads the samples in [from, to). Nothing is clamped, so the span
    // must be non-empty and lie inside `x`.
    double rms (const std::vector<float>& x, double from, double to)
    {
        double sum = 0.0;
        const auto a = (std::size_t) (from * rate), b = (std::size_t) (to * rate);
        for (auto i = a; i < b; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / (double) (b - a));
    }

    /** Adds noise of the given RMS over [from, to); `lowPassHz` > 0 darkens it like a breath. */
    void addNoise (std::vector<float>& x, double from, double to, double targetRms, double lowPassHz = 0.0)
    {
        // A new generator with the same seed for each call makes the noise repeat from run to run.
        // Two calls in one test draw the same sequence.
        juce::Random random (noiseSeed);
        // The end is clamped to the signal but the start is not, so `from` must lie before the end
        // of `x`.
        const auto a = (std::size_t) (from * rate), b = std::min (x.size(), (std::size_t) (to * rate));
        std::vector<float> noise (b - a);
        // Coefficient of a one-pole low-pass: 800 Hz at 48 kHz gives 1 - exp(-0.105), about 0.1.
        // At 1.0 the state simply becomes each new random value, so the noise stays white.
        const float coefficient = lowPassHz > 0.0 ? (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * lowPassHz / rate)) : 1.0f;
        float state = 0.0f;
        double sum = 0.0;
        for (auto& n : noise)
        {
            state += coefficient * ((random.nextFloat() * 2.0f - 1.0f) - state);
            n = state;
            sum += (double) n * n;
        }
        // The gain is worked out from the filtered noise, so the target RMS holds with and without
        // the low-pass. The result is added to what `x` already contains.
        const auto gain = (float) (targetRms / std::sqrt (sum / (double) noise.size()));
        for (std::size_t i = 0; i < noise.size(); ++i)
            x[a + i] += gain * noise[i];
    }

    /** Two sung notes of 0.5 s with a rest of `restSeconds` between them, starting at 0.5 s. */
    std::vector<float> twoNotesWithRest (double restSeconds)
    {
        test::SyntheticVoiceSettings settings;
        settings.sampleRate = rate;
        settings.leadInSeconds = 0.2;
        // The lead-in of 0.2 s and the first note's 0.3 s put the start of the rest at 0.5 s. With
        // a rest of 0.2 s the second note begins at 0.7 s.
        settings.notes = { SyntheticNote { 57.0, 0.3, restSeconds }, SyntheticNote { 59.0, 0.5, 0.2 } };
        return SyntheticVoice::render (settings).samples;
    }

    // The pitch analysis has to come first because `analyseUnvoiced` reads its result. `progress`
    // goes to the second stage alone, so a test that counts calls sees none from the pitch
    // analysis.
    std::shared_ptr<const UnvoicedAnalysis> analyseTake (const std::vector<float>& x,
                                                         const std::function<bool (float)>& progress = {})
    {
        const auto pitch = analysePitch (x.data(), (std::int64_t) x.size(), rate, {}, {});
        return analyseUnvoiced (x.data(), (std::int64_t) x.size(), rate, *pitch, progress);
    }

    // The size assertion leaves this helper before `regions[0]` is read from an empty list. It
    // does not end the calling test. Edges may be off by 20 ms.
    void expectOneRegion (const UnvoicedAnalysis& result, UnvoicedKind kind, double start, double end)
    {
        ASSERT_EQ (result.regions.size(), 1u);
        const auto& region = result.regions[0];
        EXPECT_EQ (region.kind, (std::uint8_t) kind) << unvoicedKindNames[region.kind];
        EXPECT_NEAR (region.start, start, 0.02);
        EXPECT_NEAR (region.end, end, 0.02);
        EXPECT_GE (region.confidence, 0.5f);
        EXPECT_LE (region.confidence, 1.0f);
    }
} // namespace

TEST (UnvoicedAnalysis, UnusableInputGivesNoRegions)
{
    const std::vector<float> x (4800, 0.1f);
    Analysis noFrames;
    const auto pitch = analysePitch (x.data(), (std::int64_t) x.size(), rate, {}, {});
    struct Case
    {
        const float* data;
        std::int64_t count;
        double sampleRate;
        const Analysis* analysis;
    };
    // Each case spoils one argument and keeps the other three usable, so each early exit is
    // reached by itself.
    for (const auto& c : { Case { x.data(), 4800, rate, &noFrames },
                           Case { nullptr, 4800, rate, pitch.get() },
                           Case { x.data(), 0, rate, pitch.get() },
                           Case { x.data(), 4800, 0.0, pitch.get() } })
    {
        const auto result = analyseUnvoiced (c.data, c.count, c.sampleRate, *c.analysis, {});
        ASSERT_NE (result, nullptr);
        // The rate is handed back as it was given, even when it is 0, while both levels stay at
        // -120 dB.
        EXPECT_EQ (result->sampleRate, c.sampleRate);
        EXPECT_EQ (result->voiceLevelDb, -120.0f);
        EXPECT_EQ (result->floorLevelDb, -120.0f);
        EXPECT_TRUE (result->regions.empty());
    }
}

TEST (UnvoicedAnalysis, KindsAndConfidencesFollowTheRulesInOrder)
{
    struct Case
    {
        const char* what;
        double duration;
        float rise, belowVoice, highShare, centroid, flatness;
        UnvoicedKind kind;
        float confidence;
    };
    // Most rows sit on or just beside a limit, and a region that misses one rule falls through to
    // the next. A 25 dB rise over 0.03 s is a plosive, but over 0.06 s the same features make a
    // fricative. A high share of 0.59 still passes as a breath, while 0.6 leaves the region
    // ambiguous at 0.3.
    const Case cases[] = {
        { "plosive at exactly 15 dB", 0.05, 15.0f, 20.0f, 0.8f, 5000.0f, 0.6f, UnvoicedKind::plosive, 0.5f },
        { "plosive at 25 dB", 0.03, 25.0f, 20.0f, 0.8f, 5000.0f, 0.6f, UnvoicedKind::plosive, 1.0f },
        { "plosive capped", 0.03, 40.0f, 20.0f, 0.8f, 5000.0f, 0.6f, UnvoicedKind::plosive, 1.0f },
        { "too long for a plosive", 0.06, 25.0f, 20.0f, 0.8f, 5000.0f, 0.6f, UnvoicedKind::fricative, 0.75f },
        { "rise too small", 0.03, 14.9f, 20.0f, 0.2f, 1000.0f, 0.1f, UnvoicedKind::ambiguous, 0.3f },
        { "fricative at its limits", 0.2, 0.0f, 10.0f, 0.3f, 2000.0f, 0.35f, UnvoicedKind::fricative, 0.5f },
        { "sibilant", 0.2, 0.0f, 20.0f, 0.7f, 4000.0f, 0.2f, UnvoicedKind::sibilant, 0.8f },
        { "sibilant too far below the voice", 0.2, 0.0f, 36.0f, 0.7f, 4000.0f, 0.2f, UnvoicedKind::ambiguous, 0.3f },
        { "dull region far below the voice", 0.2, 0.0f, 36.0f, 0.5f, 4000.0f, 0.2f, UnvoicedKind::breath, 1.0f },
        { "sibilant with a low centroid", 0.2, 0.0f, 20.0f, 0.7f, 2900.0f, 0.2f, UnvoicedKind::ambiguous, 0.3f },
        { "breath", 0.2, 0.0f, 25.0f, 0.2f, 1000.0f, 0.1f, UnvoicedKind::breath, 1.0f },
        { "breath at its limits", 0.1, 0.0f, 15.0f, 0.59f, 2000.0f, 0.1f, UnvoicedKind::breath, 0.5f },
        { "too short for a breath", 0.09, 0.0f, 25.0f, 0.2f, 1000.0f, 0.1f, UnvoicedKind::ambiguous, 0.3f },
        { "breath too bright", 0.2, 0.0f, 25.0f, 0.6f, 2000.0f, 0.1f, UnvoicedKind::ambiguous, 0.3f },
    };
    for (const auto& c : cases)
    {
        UnvoicedRegion region;
        region.highShare = c.highShare;
        region.centroidHz = c.centroid;
        region.flatness = c.flatness;
        // Duration, rise and distance below the voice are arguments, while the other three
        // features are read from the region. The kind and confidence are written back into it.
        labelUnvoicedRegion (region, c.duration, c.rise, c.belowVoice);
        SCOPED_TRACE (c.what);
        EXPECT_EQ (region.kind, (std::uint8_t) c.kind) << unvoicedKindNames[region.kind];
        EXPECT_NEAR (region.confidence, c.confidence, 1e-5f);
    }
}

TEST (UnvoicedAnalysis, ClearlySungTakeHasNoRegions)
{
    test::SyntheticVoiceSettings settings;
    settings.sampleRate = rate;
    settings.leadInSeconds = 0.2;
    settings.notes = { SyntheticNote { 57.0, 1.0, 0.2 } };
    const auto result = analyseTake (SyntheticVoice::render (settings).samples);
    ASSERT_NE (result, nullptr);
    EXPECT_TRUE (result->regions.empty());
    // Rules out an empty result that came from giving up early, which would leave the voice level
    // at -120 dB.
    EXPECT_GT (result->voiceLevelDb, -30.0f);
}

TEST (UnvoicedAnalysis, NoiseBurstBetweenNotesIsAFricative)
{
    // Printed so that a failing run can be repeated with the same noise.
    std::cout << "noise seed " << noiseSeed << "\n";
    auto x = twoNotesWithRest (0.2);
    // The level is measured from 0.25 to 0.45 s, inside the first note (0.2 to 0.5 s) and clear of
    // its edges, so the burst is as loud as the voice.
    addNoise (x, 0.5, 0.7, rms (x, 0.25, 0.45));
    const auto result = analyseTake (x);
    ASSERT_NE (result, nullptr);
    expectOneRegion (*result, UnvoicedKind::fricative, 0.5, 0.7);
}

TEST (UnvoicedAnalysis, QuietDarkNoiseBetweenNotesIsABreath)
{
    auto x = twoNotesWithRest (0.3);
    addNoise (x, 0.5, 0.8, rms (x, 0.25, 0.45) * 0.05, 800.0); // 26 dB below the voice
    const auto result = analyseTake (x);
    ASSERT_NE (result, nullptr);
    expectOneRegion (*result, UnvoicedKind::breath, 0.5, 0.8);
}

TEST (UnvoicedAnalysis, ShortBurstAfterSilenceIsAPlosive)
{
    auto x = twoNotesWithRest (0.3);
    // The rest runs from 0.5 to 0.8 s, so 0.2 s of silence comes before the burst and gives it a
    // steep rise.
    addNoise (x, 0.7, 0.715, rms (x, 0.25, 0.45)); // a 15 ms release just before the next note
    const auto result = analyseTake (x);
    ASSERT_NE (result, nullptr);
    expectOneRegion (*result, UnvoicedKind::plosive, 0.7, 0.72);
}

namespace
{
    // Frames of a hand-made pitch analysis: `voiced` decides whether a frame
    // is clearly sung; the features come from the signal.
    Analysis framesOver (double seconds, double hop, double spacing, const std::function<bool (double)>& voiced)
    {
        // `hop` and `spacing` are separate so that frames can lie further apart than the hop they
        // claim. A sung frame gets voicing 2 with clarity 0.9, others get 1 with 0.1.
        Analysis analysis;
        analysis.sampleRate = rate;
        analysis.hopSeconds = hop;
        analysis.duration = seconds;
        // Times come from repeated addition and carry small rounding errors, so a predicate should
        // not depend on hitting a limit exactly.
        for (double t = 0.0; t < seconds; t += spacing)
        {
            AnalysisFrame frame;
            frame.time = t;
            frame.voicing = voiced (t) ? 2 : 1;
            frame.clarity = voiced (t) ? 0.9f : 0.1f;
            analysis.frames.push_back (frame);
        }
        return analysis;
    }
} // namespace

TEST (UnvoicedAnalysis, RegionsShorterThan15MsAreDropped)
{
    // Frames 100 ms apart, so one burst wakes a single frame; the region spans one hop.
    std::vector<float> x ((std::size_t) rate, 0.0f);
    // A bed at about -80 dB under a burst at about -20 dB, so the burst stands out from a floor
    // that is not digital silence.
    addNoise (x, 0.0, 1.0, 1e-4);
    // Centred on the frame at 0.5 s. The neighbours at 0.4 and 0.6 s are too far away to hear it.
    addNoise (x, 0.49, 0.51, 0.1);
    // The region reaches half a hop to each side of the frame. A 10 ms hop gives 10 ms, which is
    // dropped, and a 20 ms hop gives 0.49 to 0.51 s, which is kept.
    for (const auto& [hop, kept] : { std::pair { 0.01, false }, std::pair { 0.02, true } })
    {
        const auto analysis = framesOver (1.0, hop, 0.1, [] (double) { return false; });
        const auto result = analyseUnvoiced (x.data(), (std::int64_t) x.size(), rate, analysis, {});
        ASSERT_NE (result, nullptr);
        SCOPED_TRACE (hop);
        ASSERT_EQ (result->regions.size(), kept ? 1u : 0u);
        if (kept)
        {
            EXPECT_NEAR (result->regions[0].start, 0.49, 1e-9);
            EXPECT_NEAR (result->regions[0].end, 0.51, 1e-9);
            EXPECT_EQ (result->regions[0].kind, (std::uint8_t) UnvoicedKind::plosive);
        }
    }
}

TEST (UnvoicedAnalysis, NearbyBreathsAreMerged)
{
    // Silence, a loud sung sine, a long breath, the sine again, silence; frames
    // marked clearly sung for `gap` seconds in the middle of the breath split
    // it into two regions.
    const auto sung = [] (double t) { return (t >= 0.2 && t < 0.5) || (t >= 1.2 && t < 1.5); };
    std::vector<float> x ((std::size_t) (1.7 * rate), 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        if (sung (t))
            x[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t);
    }
    // A sine of amplitude 0.5 has an RMS of 0.354, and 0.02 / 0.354 is about -25 dB.
    addNoise (x, 0.5, 1.2, 0.02, 800.0); // 25 dB below the sine
    // The two gaps lie on either side of the merge limit: 50 ms is joined, 70 ms is not.
    for (const auto& [gap, merged] : { std::pair { 0.05, true }, std::pair { 0.07, false } })
    {
        const auto analysis = framesOver (1.7, 0.005, 0.005, [&sung, gap = gap] (double t) {
            // The 1 ms taken off keeps a frame that rounding puts just under the end from counting
            // as sung. For 0.05 the sung frames run from 0.8 to 0.845 s, ten frames of 5 ms.
            return sung (t) || (t >= 0.8 && t < 0.8 + gap - 0.001);
        });
        const auto result = analyseUnvoiced (x.data(), (std::int64_t) x.size(), rate, analysis, {});
        ASSERT_NE (result, nullptr);
        SCOPED_TRACE (gap);
        ASSERT_EQ (result->regions.size(), merged ? 1u : 2u);
        for (const auto& region : result->regions)
            EXPECT_EQ (region.kind, (std::uint8_t) UnvoicedKind::breath) << unvoicedKindNames[region.kind];
        if (! merged)
        {
            EXPECT_NEAR (result->regions[1].start - result->regions[0].end, gap, 1e-6);
        }
    }
}

TEST (UnvoicedAnalysis, CancellingStopsWithNull)
{
    auto x = twoNotesWithRest (0.2);
    int calls = 0;
    // Refusing at the first report, which comes at fraction 0, must end the work. A second call
    // would show that the answer was ignored.
    EXPECT_EQ (analyseTake (x, [&] (float fraction) {
                   ++calls;
                   EXPECT_EQ (fraction, 0.0f);
                   return false;
               }),
               nullptr);
    EXPECT_EQ (calls, 1);
}
} // namespace kelmora::manual
