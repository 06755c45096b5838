/*
 * Tests the source classification at three depths: the decision rules on hand-filled measures, the
 * onset picker on hand-made flux and level curves, and the whole feature pass on short synthetic
 * buffers. Small helpers turn a set of measures or a buffer into a result, so each test states its
 * input and the expected kind, confidence or reasons. Expected frame counts in the buffer tests
 * rest on windows of 2048 samples that advance by 441 samples, which is 10 ms at the rate used.
 * The closing test covers the progress callback, which can cancel the pass and turn its result
 * into null.
 */
#include "manual/analysis/SourceClassification.h"
#include "manual/analysis/SourceClassificationRules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::manual::source_classification_test
{
namespace
{
    constexpr double rate = 44100.0;

    /** Measures for the decision; everything not named is 0 (tail spread -1). */
    struct Measures
    {
        // The tables below fill these fields with designated initialisers, which must follow the
        // order of declaration, so moving a field can break rows that name it. A tail spread of -1
        // stands for no measured spread; 0 would mean perfectly steady tails.
        float voiced = 0, onsets = 0, broadband = 0, tonal = 0, poly = 0, decay = 0, tailTonal = 0;
        float tailSpread = -1, drumOverPitch = 0, fastAttack = 0, flatness = 0;
    };

    // Copies the measures into an otherwise default result and lets the rules fill in kind,
    // confidence and reasons in place. No audio is involved, so a failure here points at the rules
    // and not at the measuring.
    SourceClassification decided (const Measures& m)
    {
        SourceClassification c;
        c.voicedShare = m.voiced;
        c.onsetRate = m.onsets;
        c.broadbandShare = m.broadband;
        c.tonalShare = m.tonal;
        c.polyShare = m.poly;
        c.decayDbPerSecond = m.decay;
        c.tailTonalShare = m.tailTonal;
        c.tailSpreadSemitones = m.tailSpread;
        c.drumOverPitchShare = m.drumOverPitch;
        c.fastAttackShare = m.fastAttack;
        c.medianFlatness = m.flatness;
        classification::decide (c);
        return c;
    }

    // Passes a default Analysis, so measures that depend on detected pitch have nothing to work
    // with. Tests built on this helper can judge levels, flux and onsets, but not voicing. An
    // empty progress function means nobody is asked.
    std::shared_ptr<const SourceClassification> classify (const std::vector<float>& x,
                                                          const std::function<bool (float)>& progress = {})
    {
        return classifyFeatures (x.data(), (std::int64_t) x.size(), rate, Analysis {}, progress);
    }

    /** A quiet steady tone (so that most frames are active with almost no flux)
        with unit clicks at the given sample positions. */
    std::vector<float> clicksOverTone (const std::vector<std::int64_t>& clicks, double seconds)
    {
        std::vector<float> x ((std::size_t) (seconds * rate));
        // The tone's RMS is about -43 dB, well above the -65 dB floor of the gate, while its peak
        // stays 40 dB below that of a unit click.
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = 0.01f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * (double) i / rate);
        // Positions are used as indices unchecked, so they must lie inside the buffer.
        for (auto at : clicks)
            x[(std::size_t) at] += 1.0f;
        return x;
    }

    // Turns the rate back into a whole number of onsets by multiplying with the active time, taken
    // as at least half a second. Rounding absorbs the float error of the stored rate.
    int onsetCount (const SourceClassification& c)
    {
        return (int) std::lround (c.onsetRate * std::max (c.activeSeconds, 0.5));
    }
} // namespace

TEST (SourceClassification, DecisionRulesGiveTheirKindConfidenceAndReasons)
{
    struct Case
    {
        const char* name;
        Measures measures;
        AlgorithmKind kind;
        // Some rows show how it grows with the measures: a decay of 23.4567 dB/s lies 8.4567 above
        // the 15 where the tuned rhythm rule starts and adds 0.01 for each, giving 0.734567.
        float confidence;
        // The full texts in order. Numbers are formatted by kind: onset rates and tail spreads
        // have one decimal (0.46 becomes 0.5), while a decay keeps its own digits (30, 12.5,
        // 23.4567).
        std::vector<juce::String> reasons;
    };
    // Each row sets the measures its rule looks at and leaves the rest at their defaults. The
    // rules are tried in order, so a row must also fail the earlier ones; raising a value such as
    // the onset rate can hand it to another rule.
    const Case cases[] = {
        { "rhythmic, broadband hits", { .voiced = 0.2f, .onsets = 2.0f, .broadband = 0.5f, .tonal = 0.3f },
          AlgorithmKind::rhythmic, 0.625f, { "Repeated attacks (2.0 per second)", "Most of them broadband hits (50 %)" } },
        { "rhythmic, little pitch", { .voiced = 0.1f, .onsets = 1.5f, .broadband = 0.1f, .tonal = 0.2f },
          AlgorithmKind::rhythmic, 0.625f, { "Repeated attacks (1.5 per second)", "Little steady pitch (20 % tonal)" } },
        { "tuned rhythm", { .voiced = 0.5f, .onsets = 1.2f, .broadband = 0.1f, .poly = 0.1f, .decay = 30.0f, .tailTonal = 0.8f, .tailSpread = 0.46f },
          AlgorithmKind::tunedRhythm, 0.83f,
          { "Repeated attacks (1.2 per second)", "Pitched tails that die away fast (30 dB/s)", "Each tail holds its pitch (within 0.5 st)" } },
        { "tuned rhythm without a tail spread", { .voiced = 0.2f, .onsets = 1.3f, .decay = 23.4567f, .tailTonal = 0.7f },
          AlgorithmKind::tunedRhythm, 0.65f + 0.01f * 8.4567f,
          { "Repeated attacks (1.3 per second)", "Pitched tails that die away fast (23.4567 dB/s)" } },
        { "mix with hits over chords", { .voiced = 0.6f, .broadband = 0.3f, .tonal = 0.6f, .poly = 0.5f },
          AlgorithmKind::general, 0.595f,
          { "Several pitches at once in 50 % of tonal moments", "With drum-like hits over them: a mix, not one instrument" } },
        { "mix with hits over a voice", { .voiced = 0.5f, .tonal = 0.6f, .poly = 0.2f, .drumOverPitch = 0.3f },
          AlgorithmKind::general, 0.6f,
          { "Drum-like hits over sustained pitch in 30 % of the attacks",
            "Other pitches alongside at times (20 % of tonal moments): a mix, not one instrument" } },
        { "held chords", { .voiced = 0.6f, .tonal = 0.5f, .poly = 0.45f, .decay = 5.0f, .flatness = 0.1f },
          AlgorithmKind::polySustain, 0.61f, { "Several pitches at once in 45 % of tonal moments", "Notes are held" } },
        { "struck chords", { .voiced = 0.6f, .tonal = 0.5f, .poly = 0.45f, .decay = 12.5f, .flatness = 0.1f },
          AlgorithmKind::polyAttack, 0.61f, { "Several pitches at once in 45 % of tonal moments", "Notes are struck and decay (12.5 dB/s)" } },
        { "solo melody", { .voiced = 0.8f, .onsets = 1.0f, .tonal = 0.8f, .poly = 0.05f },
          AlgorithmKind::soloMelody, 0.96f,
          { "One clear pitch most of the time (80 % of the sound voiced)", "Rarely a second simultaneous pitch (5 % of tonal moments)" } },
        { "solo melody at the cap", { .voiced = 0.9f, .onsets = 1.0f, .tonal = 0.8f, .poly = 0.05f },
          AlgorithmKind::soloMelody, 0.97f,
          { "One clear pitch most of the time (90 % of the sound voiced)", "Rarely a second simultaneous pitch (5 % of tonal moments)" } },
        { "melody over other sounds", { .voiced = 0.7f, .tonal = 0.5f, .poly = 0.3f, .flatness = 0.3f },
          AlgorithmKind::soloMelody, 0.505f,
          { "One clear pitch most of the time (70 % of the sound voiced)", "Other sounds under it at times (30 % of tonal moments)" } },
        { "rhythmic over some voicing", { .voiced = 0.35f, .onsets = 2.0f, .broadband = 0.1f, .tonal = 0.2f },
          AlgorithmKind::rhythmic, 0.725f, { "Repeated attacks (2.0 per second)", "Little steady pitch (20 % tonal)" } },
        { "nothing fits", { .voiced = 0.2f, .onsets = 0.5f, .tonal = 0.5f, .poly = 0.1f },
          AlgorithmKind::general, 0.45f, { "No single clear type: 20 % voiced, 0.5 attacks/s, 10 % with several pitches" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = decided (c.measures);
        EXPECT_EQ (result.kind, c.kind);
        // The margin covers float rounding and nothing more, so a changed constant in a confidence
        // formula shows up here.
        EXPECT_NEAR (result.confidence, c.confidence, 1e-6f);
        EXPECT_EQ (std::vector<juce::String> (result.reasons.begin(), result.reasons.end()), c.reasons);
    }
}

TEST (SourceClassification, RulesAreTriedInOrderAtTheirBoundaries)
{
    // Rule 1 needs 1.5 onsets per second; just under, the tonal poly take falls to rule 5.
    Measures m { .voiced = 0.2f, .onsets = 1.5f, .broadband = 0.1f, .tonal = 0.3f, .poly = 0.4f, .flatness = 0.2f };
    EXPECT_EQ (decided (m).kind, AlgorithmKind::rhythmic);
    // Nothing else changes between the two checks, so the different kind comes from the onset rate
    // alone and the limit of 1.5 is inclusive.
    m.onsets = 1.49f;
    EXPECT_EQ (decided (m).kind, AlgorithmKind::polySustain);

    // Rule 2 wants a tail spread of at most 1 semitone unless little is voiced.
    Measures tuned { .voiced = 0.5f, .onsets = 1.2f, .decay = 15.0f, .tailTonal = 0.7f, .tailSpread = 1.0f };
    EXPECT_EQ (decided (tuned).kind, AlgorithmKind::tunedRhythm);
    tuned.tailSpread = 1.01f;
    EXPECT_NE (decided (tuned).kind, AlgorithmKind::tunedRhythm);
    // The spread is still 1.01, over the limit. Dropping the voiced share below 0.3 is what lets
    // the rule accept it again.
    tuned.voiced = 0.29f;
    EXPECT_EQ (decided (tuned).kind, AlgorithmKind::tunedRhythm);

    // Rule 6 ends where a quarter of the tonal moments hold a second pitch; rule 7 takes over.
    Measures melody { .voiced = 0.7f, .tonal = 0.6f, .poly = 0.249f };
    // Both rules answer soloMelody, so the kind cannot tell them apart and the second reason is
    // compared instead. The number does not help either: 0.249 and 0.25 both print as 25 %.
    EXPECT_EQ (decided (melody).reasons[1], "Rarely a second simultaneous pitch (25 % of tonal moments)");
    melody.poly = 0.25f;
    EXPECT_EQ (decided (melody).reasons[1], "Other sounds under it at times (25 % of tonal moments)");
}

TEST (SourceClassification, PercentTextsRoundHalvesToEven)
{
    EXPECT_EQ (pc (0.456f), "46 %");
    // 0.125 is exact in binary, so 12.5 is a true tie and goes to the even 12. Rounding halves up
    // would give 13.
    EXPECT_EQ (pc (0.125f), "12 %");
    // The even neighbour of 13.5 is 14, so here the rule rounds upwards.
    EXPECT_EQ (pc (0.135f), "14 %");
    EXPECT_EQ (pc (1.0f), "100 %");
    EXPECT_EQ (pc (0.0f), "0 %");
}

TEST (SourceClassification, TakesThatCannotBeJudgedSayWhy)
{
    const std::vector<float> one (1, 0.0f);
    // One bad argument per call: no samples, a count of zero, a sample rate of zero. Each still
    // yields a result with a kind and a confidence of 0, so callers can keep null for a cancelled
    // pass.
    for (const auto& result : { classifyFeatures (nullptr, 100, rate, {}, {}), classifyFeatures (one.data(), 0, rate, {}, {}),
                                classifyFeatures (one.data(), 1, 0.0, {}, {}) })
    {
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->kind, AlgorithmKind::soloMelody);
        EXPECT_EQ (result->confidence, 0.0f);
        EXPECT_EQ (result->reasons, juce::StringArray ("No audio to judge"));
    }

    // 2048-sample windows at 44.1 kHz: a take of 2048 samples has none
    const auto tooShort = classify (std::vector<float> (2048, 0.1f));
    EXPECT_EQ (tooShort->reasons, juce::StringArray ("Too short to judge"));
    EXPECT_EQ (tooShort->confidence, 0.0f);
    // One sample more gives exactly one window. It is loud enough, but a single active frame is
    // too few to judge.
    EXPECT_EQ (classify (std::vector<float> (2049, 0.1f))->reasons, juce::StringArray ("Mostly silence: nothing to judge"));
}

TEST (SourceClassification, NineActiveFramesAreMostlySilenceTenAreJudged)
{
    // A click lies in every 2048-sample window that covers it: 5 windows for
    // the first position, 4 for the second, 5 for the third.
    std::vector<float> x ((std::size_t) rate * 2, 0.0f);
    // Windows start at multiples of 441, so sample 4410 lies in those of frames 6 to 10.
    x[4410] = 1.0f;
    // A window spans four hops and 284 samples. A click 300 samples after a hop start is therefore
    // just out of reach of the window four hops earlier, which leaves frames 27 to 30.
    x[441 * 30 + 300] = 1.0f;
    const auto nine = classify (x);
    EXPECT_EQ (nine->reasons, juce::StringArray ("Mostly silence: nothing to judge"));
    EXPECT_FLOAT_EQ (nine->confidence, 0.2f);
    // Valid for takes longer than 2048 samples, as the subtraction is unsigned. Here 88200 samples
    // give 86151 / 441 = 195, plus one: 196 frames.
    const int frames = (int) ((x.size() - 2048 - 1) / 441) + 1;
    EXPECT_FLOAT_EQ (nine->activeShare, 9.0f / (float) frames);
    // Nine frames of 10 ms each.
    EXPECT_NEAR (nine->activeSeconds, 0.09, 1e-12);

    // Adds frames 56 to 60, which brings the active frames to 14 and the take past the silence
    // check.
    x[441 * 60] = 1.0f;
    const auto judged = classify (x);
    EXPECT_NE (judged->reasons[0], "Mostly silence: nothing to judge");
    EXPECT_NEAR (judged->activeSeconds, 0.14, 1e-12);
}

TEST (SourceClassification, GateNeverFallsBelowMinus65Decibels)
{
    // A tone at about -80 dB: the levels would put the gate at -125 dB, but it stays at -65.
    std::vector<float> x ((std::size_t) rate);
    // A sine of amplitude 1.4142e-4 has an RMS of 1e-4, which is -80 dB and so 15 dB under the
    // lowest gate. A gate that followed the levels down would call every frame active.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 1.4142e-4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / rate);
    const auto result = classify (x);
    EXPECT_EQ (result->activeShare, 0.0f);
    EXPECT_EQ (result->reasons, juce::StringArray ("Mostly silence: nothing to judge"));
}

TEST (SourceClassification, OnsetsAreFluxPeaksAtLeast60MillisecondsApart)
{
    // Flux 0.1 everywhere but for peaks; every frame active (level 0 dB, gate -65).
    const auto onsetsWithPeaksAt = [] (std::initializer_list<std::size_t> peaks, float height = 1.0f) {
        std::vector<float> flux (60, 0.1f), levels (60, 0.0f);
        for (auto at : peaks)
            flux[at] = height;
        // The last argument is the time per frame in seconds, so the 60 ms spacing equals six
        // frames.
        return classification::onsetFrames (flux, levels, -65.0f, 0.01);
    };
    using Onsets = std::vector<std::size_t>;
    // Of two equal peaks that lie too close together the earlier one stays.
    EXPECT_EQ (onsetsWithPeaksAt ({ 10, 15 }), (Onsets { 10 }));     // 50 ms apart
    EXPECT_EQ (onsetsWithPeaksAt ({ 10, 16 }), (Onsets { 10, 16 })); // 60 ms apart
    EXPECT_EQ (onsetsWithPeaksAt ({ 0, 59 }), Onsets {});            // the first and last frames never count
    // threshold: median 0.1 + 4 × max(MAD 0, 0.001) = 0.104
    EXPECT_EQ (onsetsWithPeaksAt ({ 10 }, 0.104f), Onsets {});
    // One peak among 60 frames leaves the median at 0.1 and the MAD at 0, so the floor of 0.001
    // sets the margin. The threshold itself does not count as an onset, but a value just above it
    // does.
    EXPECT_EQ (onsetsWithPeaksAt ({ 10 }, 0.105f), (Onsets { 10 }));

    // a plateau counts at its last frame (not below the previous, above the next)
    std::vector<float> flux (30, 0.1f), levels (30, 0.0f);
    flux[10] = flux[11] = 1.0f;
    EXPECT_EQ (classification::onsetFrames (flux, levels, -65.0f, 0.01), (Onsets { 11 }));
    // a quiet frame more than 6 dB under the gate is no onset
    levels[11] = -71.5f;
    // The limit is -71 dB, 6 under the gate of -65. Frame 10 does not step in for the rejected
    // frame 11, because it is not above the frame after it.
    EXPECT_EQ (classification::onsetFrames (flux, levels, -65.0f, 0.01), Onsets {});
}

TEST (SourceClassification, ClicksOverAToneAreFastBroadbandOnsets)
{
    std::vector<std::int64_t> clicks;
    // Clicks come 30 frames, or 0.3 s, apart, far more than the minimum spacing. The last lies at
    // sample 112610, inside the 132300 samples of the take.
    for (int i = 0; i < 8; ++i)
        clicks.push_back (20000 + i * 441 * 30);
    const auto result = classify (clicksOverTone (clicks, 3.0));
    EXPECT_EQ (onsetCount (*result), 8);
    EXPECT_EQ (result->fastAttackShare, 1.0f);
    EXPECT_EQ (result->broadbandShare, 1.0f);
    EXPECT_EQ (result->tailSpreadSemitones, -1.0f); // no pitch analysis given
}

TEST (SourceClassification, CancelsAtAnyQuestionInsideTheFeaturePass)
{
    const auto x = clicksOverTone ({ 20000, 40000 }, 2.0);
    int calls = 0;
    // Refuses the very first question. The pass must return null at once and ask nothing more,
    // which the call count confirms.
    EXPECT_EQ (classify (x, [&] (float) { return ++calls < 1; }), nullptr);
    EXPECT_EQ (calls, 1);

    // A complete run counts the questions so that the cancel points below can be placed. It also
    // checks that the reported fraction never falls and ends at exactly 1.
    int total = 0;
    float last = -1.0f;
    bool rising = true;
    ASSERT_NE (classify (x, [&] (float fraction) {
                   ++total;
                   rising = rising && fraction >= last;
                   last = fraction;
                   return true;
               }),
               nullptr);
    EXPECT_TRUE (rising);
    EXPECT_EQ (last, 1.0f);
    const int frames = (int) ((x.size() - 2048 - 1) / 441) + 1;
    EXPECT_GE (total, frames / 16); // asked every 16 frames at least, so a cancel lands within a few ms

    // Cancels at the second, a middle and the very last question. Even a refusal at fraction 1
    // must give null instead of a finished result, and equal counts show that no question follows
    // a refusal.
    for (const int stopAt : { 2, total / 2, total })
    {
        calls = 0;
        EXPECT_EQ (classify (x, [&] (float) { return ++calls < stopAt; }), nullptr);
        EXPECT_EQ (calls, stopAt);
    }
}
} // namespace kelmora::manual
