#include "manual/analysis/EngineEventAnalysis.h"
#include "manual/analysis/PolyphonicAnalysis.h"
#include "support/QuestionSpacing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmora::manual::engine_event_analysis_test
{
namespace
{
    constexpr double rate = 44100.0;
    constexpr int tenMs = 441;

    std::shared_ptr<const Analysis> emptyAnalysisOf (const std::vector<float>& x)
    {
        auto analysis = std::make_shared<Analysis>();
        analysis->sampleRate = rate;
        analysis->duration = (double) x.size() / rate;
        analysis->notes.push_back ({ 0.1, 0.2, 64.0f, 0.9f }); // replaced by every engine but soloMelody
        return analysis;
    }

    std::shared_ptr<const Analysis> run (AlgorithmKind kind, const std::vector<float>& x, const std::function<bool()>& keepGoing = {})
    {
        return analyseForEngine (kind, x.data(), (std::int64_t) x.size(), rate, emptyAnalysisOf (x), keepGoing);
    }

    /** Appends seconds of a sine (0 Hz: silence) to x. */
    void append (std::vector<float>& x, double seconds, double hz, float amplitude = 0.5f)
    {
        const auto n = (std::size_t) std::llround (seconds * rate);
        for (std::size_t i = 0; i < n; ++i)
            x.push_back (hz > 0.0 ? amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate) : 0.0f);
    }

    /** A 10 ms envelope: loud (-10 dB) and quiet (-120 dB) frames in runs. */
    std::vector<float> envelope (std::initializer_list<std::pair<bool, int>> runs)
    {
        std::vector<float> env;
        for (const auto& [loud, frames] : runs)
            env.insert (env.end(), (std::size_t) frames, loud ? -10.0f : -120.0f);
        return env;
    }

    std::vector<DetectedNote> regions (const std::vector<float>& env)
    {
        return events::regionsOf (env, 0.01, (double) env.size() * 0.01);
    }

    /** A percussive hit: a noise burst with a fast exponential decay. */
    void appendHit (std::vector<float>& x, double seconds, juce::Random& random, double decaySeconds = 0.03)
    {
        const auto n = (std::size_t) std::llround (seconds * rate);
        for (std::size_t i = 0; i < n; ++i)
            x.push_back (0.8f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-(double) i / (decaySeconds * rate)));
    }
} // namespace

TEST (EngineEventAnalysis, SoloMelodyAndUnusableInputReturnTheInputItself)
{
    std::vector<float> x;
    append (x, 0.5, 220.0);
    const auto analysis = emptyAnalysisOf (x);
    EXPECT_EQ (analyseForEngine (AlgorithmKind::soloMelody, x.data(), (std::int64_t) x.size(), rate, analysis, {}), analysis);
    for (const auto kind : { AlgorithmKind::general, AlgorithmKind::rhythmic, AlgorithmKind::tunedRhythm, AlgorithmKind::polySustain })
    {
        EXPECT_EQ (analyseForEngine (kind, x.data(), 0, rate, analysis, {}), analysis);
        EXPECT_EQ (analyseForEngine (kind, nullptr, (std::int64_t) x.size(), rate, analysis, {}), analysis);
        EXPECT_EQ (analyseForEngine (kind, x.data(), (std::int64_t) x.size(), rate, nullptr, {}), nullptr);
        EXPECT_EQ (analyseForEngine (kind, x.data(), (std::int64_t) x.size(), 0.0, analysis, {}), analysis);
    }
}

TEST (EngineEventAnalysis, AbandoningGivesNullForEveryKind)
{
    std::vector<float> x;
    append (x, 1.0, 220.0);
    for (int kind = 1; kind <= 6; ++kind)
    {
        int asked = 0;
        EXPECT_EQ (run ((AlgorithmKind) kind, x, [&] { ++asked; return false; }), nullptr) << kind;
        EXPECT_EQ (asked, 1);
    }
}

TEST (EngineEventAnalysis, AbandoningLaterInTheHitSearchGivesNull)
{
    std::vector<float> x;
    juce::Random random (7);
    for (int i = 0; i < 12; ++i)
    {
        appendHit (x, 0.25, random);
        append (x, 0.05, 0.0);
    }
    for (const auto kind : { AlgorithmKind::general, AlgorithmKind::rhythmic, AlgorithmKind::tunedRhythm, AlgorithmKind::polyAttack })
    {
        int total = 0;
        ASSERT_NE (run (kind, x, [&] { ++total; return true; }), nullptr);
        EXPECT_GE (total, kind == AlgorithmKind::general ? 1 : 3) << (int) kind; // asked on entry and during the work
        for (const int stopAt : { 2, total })
        {
            if (stopAt > total)
                continue; // a short take asks only on entry
            int asked = 0;
            EXPECT_EQ (run (kind, x, [&] { return ++asked < stopAt; }), nullptr);
            EXPECT_EQ (asked, stopAt);
        }
    }
}

TEST (EngineEventAnalysis, EnvelopeAndActivityThreshold)
{
    const std::vector<float> x { 0.0f, 0.0f, 1.0f, 1.0f, 0.5f };
    const auto env = envelopeDb (x.data(), (std::int64_t) x.size(), 2);
    ASSERT_EQ (env.size(), 2u); // the incomplete last frame is not counted
    EXPECT_NEAR (env[0], -120.0f, 1e-4f);
    EXPECT_NEAR (env[1], 0.0f, 1e-4f);
    EXPECT_TRUE (envelopeDb (x.data(), 1, 2).empty());

    // long takes ask to go on every 65536 samples (148 frames of 441): counted, at most that many
    // samples between two questions, so at least 48 questions over 3 MiB of samples
    const std::vector<float> long3M (3 << 20, 0.0f);
    kelmora::test::QuestionSpacing spacing;
    const auto full = envelopeDb (long3M.data(), (std::int64_t) long3M.size(), 441,
                                  [&]
                                  {
                                      spacing.asked (0.0f);
                                      return true;
                                  });
    spacing.ended();
    ASSERT_TRUE (full.has_value());
    EXPECT_EQ (full->size(), long3M.size() / 441);
    EXPECT_LE (spacing.samples.amount, 65536) << spacing.describe();
    EXPECT_GE (spacing.questions, 48) << spacing.describe();
    int asked = 0;
    EXPECT_FALSE (envelopeDb (long3M.data(), (std::int64_t) long3M.size(), 441, [&] { return ++asked < 2; }).has_value());

    EXPECT_EQ (activeThreshold ({}), -65.0f);
    EXPECT_EQ (activeThreshold (std::vector<float> (100, -120.0f)), -65.0f);
    // clear background at -60: 12 dB above it
    std::vector<float> levels (90, -60.0f);
    levels.insert (levels.end(), 10, -20.0f);
    EXPECT_EQ (activeThreshold (levels), -48.0f);
    // background within 20 dB of the loud level: 45 dB under the loud level, never below -65
    std::vector<float> close (90, -30.0f);
    close.insert (close.end(), 10, -15.0f);
    EXPECT_EQ (activeThreshold (close), -60.0f);
}

TEST (EngineEventAnalysis, RegionsKeepQuietGapsUnder300Milliseconds)
{
    // 29 quiet frames stay inside one region, 30 end it
    const auto joined = regions (envelope ({ { false, 50 }, { true, 40 }, { false, 29 }, { true, 40 }, { false, 50 } }));
    ASSERT_EQ (joined.size(), 1u);
    EXPECT_NEAR (joined[0].start, 0.50 - 0.02, 1e-9);
    EXPECT_NEAR (joined[0].end, 1.59 + 0.02, 1e-9);
    EXPECT_EQ (joined[0].centre, 60.0f);
    EXPECT_EQ (joined[0].confidence, 1.0f);

    const auto apart = regions (envelope ({ { false, 50 }, { true, 40 }, { false, 30 }, { true, 40 }, { false, 50 } }));
    ASSERT_EQ (apart.size(), 2u);
    EXPECT_NEAR (apart[0].end, 0.90 + 0.02, 1e-9);
    EXPECT_NEAR (apart[1].start, 1.20 - 0.02, 1e-9);
}

TEST (EngineEventAnalysis, RegionsShorterThanATenthOfASecondAreDropped)
{
    // 5 active frames: 50 ms + 2 × 20 ms stays under 0.1 s; 6 frames make 0.1 s
    EXPECT_TRUE (regions (envelope ({ { false, 50 }, { true, 5 }, { false, 50 } })).empty());
    const auto six = regions (envelope ({ { false, 50 }, { true, 6 }, { false, 50 } }));
    ASSERT_EQ (six.size(), 1u);
    EXPECT_NEAR (six[0].end - six[0].start, 0.1, 1e-9);
}

TEST (EngineEventAnalysis, RegionsAreClampedToTheTake)
{
    const auto clamped = regions (envelope ({ { true, 20 }, { false, 50 }, { true, 20 } }));
    ASSERT_EQ (clamped.size(), 2u);
    EXPECT_EQ (clamped[0].start, 0.0);
    EXPECT_NEAR (clamped[1].end, 0.9, 1e-9);
}

TEST (EngineEventAnalysis, GeneralRegionsOfASignal)
{
    // two tones 200 ms apart form one region, 400 ms apart two
    for (const double gap : { 0.2, 0.4 })
    {
        std::vector<float> x;
        append (x, 0.5, 0.0);
        append (x, 0.5, 330.0);
        append (x, gap, 0.0);
        append (x, 0.5, 330.0);
        append (x, 0.5, 0.0);
        const auto result = run (AlgorithmKind::general, x);
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->notes.size(), gap < 0.3 ? 1u : 2u) << gap;
        EXPECT_NEAR (result->notes.front().start, 0.48, 1e-9);
    }

    std::vector<float> silent (44100, 0.0f);
    EXPECT_TRUE (run (AlgorithmKind::general, silent)->notes.empty());
}

TEST (EngineEventAnalysis, HitsEndWhenTheirLevelStaysLowOrAtTheNextOnset)
{
    // 1 ms envelope: loud from each onset for a while, then quiet.
    const auto hitEnvelope = [] (std::initializer_list<std::pair<bool, int>> runs) { return envelope (runs); };
    constexpr int ms = 44;
    const double block = ms / rate;
    const auto at = [&] (int blocks) { return (blocks + 0.25) * block; }; // an onset inside block `blocks`

    // 40 loud blocks: the quiet run starting at block 140 ends the hit there
    auto env = hitEnvelope ({ { false, 100 }, { true, 40 }, { false, 200 } });
    auto hits = events::hitsOf ({ at (100) }, env, ms, rate, 340 * block, -65.0f);
    ASSERT_EQ (hits.size(), 1u);
    EXPECT_NEAR (hits[0].start, at (100), 1e-12);
    EXPECT_NEAR (hits[0].end, 140 * block, 1e-12);

    // quiet after 28.75 ms: shorter than 30 ms, dropped; after 30.75 ms kept
    env = hitEnvelope ({ { false, 100 }, { true, 29 }, { false, 200 } });
    EXPECT_TRUE (events::hitsOf ({ at (100) }, env, ms, rate, 329 * block, -65.0f).empty());
    env = hitEnvelope ({ { false, 100 }, { true, 31 }, { false, 200 } });
    EXPECT_EQ (events::hitsOf ({ at (100) }, env, ms, rate, 331 * block, -65.0f).size(), 1u);

    // a quiet run of 29 blocks inside a hit does not end it; the next onset does
    env = hitEnvelope ({ { false, 100 }, { true, 40 }, { false, 29 }, { true, 100 }, { false, 50 } });
    hits = events::hitsOf ({ at (100), at (170) }, env, ms, rate, 319 * block, -65.0f);
    ASSERT_EQ (hits.size(), 2u);
    EXPECT_NEAR (hits[0].end, 170 * block, 1e-12);
    // the last hit ends at the take's end at the latest
    EXPECT_LE (hits[1].end, 319 * block + 1e-12);
    EXPECT_NEAR (hits[1].end, 269 * block, 1e-12);
}

TEST (EngineEventAnalysis, RhythmicHitsOfASignal)
{
    juce::Random random (3);
    std::vector<float> x;
    append (x, 0.3, 0.0);
    for (int i = 0; i < 6; ++i)
    {
        appendHit (x, 0.1, random);
        append (x, 0.15, 0.0);
    }
    const auto result = run (AlgorithmKind::rhythmic, x);
    ASSERT_EQ (result->notes.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
    {
        const double onset = 0.3 + 0.25 * (double) i;
        EXPECT_NEAR (result->notes[i].start, onset - 0.002, 0.003) << i;
        EXPECT_GT (result->notes[i].end, onset + 0.03);
        EXPECT_LE (result->notes[i].end, i + 1 < 6 ? result->notes[i + 1].start : result->duration);
        EXPECT_EQ (result->notes[i].centre, 60.0f);
    }

    // of two strikes 30 ms apart only the first becomes a hit
    std::vector<float> doubled;
    append (doubled, 0.3, 0.0);
    appendHit (doubled, 0.03, random, 0.005);
    appendHit (doubled, 0.3, random);
    append (doubled, 0.3, 0.0);
    EXPECT_EQ (run (AlgorithmKind::rhythmic, doubled)->notes.size(), 1u);

    // shorter than one 2048-sample frame: no hits
    std::vector<float> tiny;
    appendHit (tiny, 0.04, random);
    EXPECT_TRUE (run (AlgorithmKind::rhythmic, tiny)->notes.empty());
}

TEST (EngineEventAnalysis, TunedHitsCarryTheirPitch)
{
    std::vector<float> x;
    append (x, 0.3, 0.0);
    append (x, 0.3, 110.0);
    append (x, 0.4, 0.0);
    const auto result = run (AlgorithmKind::tunedRhythm, x);
    ASSERT_EQ (result->notes.size(), 1u);
    EXPECT_NEAR (result->notes[0].centre, 45.0f, 0.05f);
    EXPECT_NEAR (result->notes[0].confidence, 1.0f, 0.02f);

    // too short to measure after the first 30 ms: 60 with confidence 0
    DetectedNote hit { 0.3, 0.3 + 0.03 + (2.0 * 29.0 + 16.0 - 20.0) / rate, 0.0f, 1.0f };
    events::measureHitPitch (hit, x.data(), (std::int64_t) x.size(), rate);
    EXPECT_EQ (hit.centre, 60.0f);
    EXPECT_EQ (hit.confidence, 0.0f);

    DetectedNote longer { 0.3, 0.3 + 0.03 + 0.05, 0.0f, 1.0f };
    events::measureHitPitch (longer, x.data(), (std::int64_t) x.size(), rate);
    EXPECT_NEAR (longer.centre, 45.0f, 0.1f);
}
} // namespace kelmora::manual
