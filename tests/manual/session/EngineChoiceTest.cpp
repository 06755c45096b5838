/*
 * Follows the choice of an editing engine from a detected kind of source to the session that uses
 * it. chooseAlgorithm turns a detection into a choice, a review flag and a note; engineFor then
 * weighs that choice against a forced kind and the user's request. resolveEngine does both for a
 * loaded take and leaves the analysis that the engine edits, while requestAlgorithm changes the
 * request on a live session. The first two are checked with tables of made-up detections,
 * resolveEngine with rendered voices and silence. The experimental setting reaches the code from
 * outside its arguments, so tests that depend on it set it explicitly.
 */
#include "manual/session/EngineChoice.h"

#include "manual/analysis/ExperimentalFlag.h"
#include "manual/analysis/PitchAnalysis.h"
#include "manual/document/DocumentFixtures.h"
#include "manual/session/AudioFileImport.h"
#include "manual/session/ManualSessionLoaded.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kelmora::manual::engine_choice_test
{
namespace
{
using ExperimentalSetting = test::ExperimentalFlag;

// The default voiced share of 0.5 is far above the 0.02 below which a take counts as having no
// pitched audio, so a case meets that rule only by passing its own share. The reason added here
// gives the silence case an entry 0 to replace.
SourceClassification detected (AlgorithmKind kind, float confidence, float voicedShare = 0.5f)
{
    SourceClassification c;
    c.kind = kind;
    c.confidence = confidence;
    c.voicedShare = voicedShare;
    c.reasons.add ("A reason");
    return c;
}

// All shares are fixed at values that pass as one clean voice, which leaves flatness to decide:
// 0.01 is clean, 0.05 is not, as the limit itself is excluded.
SourceClassification cleanVoice (AlgorithmKind kind, float confidence, float flatness)
{
    auto c = detected (kind, confidence, 0.7f);
    c.tonalShare = 0.95f;
    c.polyShare = 0.05f;
    c.medianFlatness = flatness;
    return c;
}

//==============================================================================
TEST (ChooseAlgorithm, ChoiceReviewAndNoteFollowConfidenceAndKind)
{
    // Its voiced share of 0.3 is well above 0.02, so the expected "No pitched audio found" cannot
    // come from that limit; the replaced reason is what sets this case apart.
    auto silence = detected (AlgorithmKind::rhythmic, 0.2f, 0.3f);
    silence.reasons.set (0, "Mostly silence: nothing to judge");

    struct Case
    {
        const char* what;
        SourceClassification in;
        AlgorithmKind choice;
        bool review;
        juce::String note;
    };
    // Confidence is compared unrounded: 0.599 is below 0.6 and asks for review, though its note
    // shows 60 %. Unsure kinds step down to a safer one, tuned rhythm to rhythmic and rhythmic to
    // general, and a general result that is one clean voice becomes solo melody. A clean rhythmic
    // voice at 0.3 therefore passes through general and ends as solo melody. The poly kinds go to
    // general whatever their confidence, 0.95 or 0.3, with a note of their own.
    const std::vector<Case> cases {
        { "confident at exactly 0.6", detected (AlgorithmKind::soloMelody, 0.6f), AlgorithmKind::soloMelody, false, "" },
        { "confident rhythmic", detected (AlgorithmKind::rhythmic, 0.9f), AlgorithmKind::rhythmic, false, "" },
        { "0.599 shows 60 % and still asks for review", detected (AlgorithmKind::soloMelody, 0.599f), AlgorithmKind::soloMelody,
          true, "Not sure (60 %): edited as Solo Melody; review the algorithm" },
        { "unsure rhythmic falls back to general", detected (AlgorithmKind::rhythmic, 0.42f), AlgorithmKind::general, true,
          "Not sure (42 %): likely Rhythmic, edited as General to be safe; review the algorithm" },
        { "unsure tuned rhythm falls back to rhythmic", detected (AlgorithmKind::tunedRhythm, 0.5f), AlgorithmKind::rhythmic, true,
          "Not sure (50 %): likely Tuned Rhythm, edited as Rhythmic to be safe; review the algorithm" },
        { "unsure general that is one clean voice", cleanVoice (AlgorithmKind::general, 0.4f, 0.01f), AlgorithmKind::soloMelody,
          true, "Not sure (40 %): likely General, edited as Solo Melody to be safe; review the algorithm" },
        { "flatness exactly 0.05 is not clean", cleanVoice (AlgorithmKind::general, 0.4f, 0.05f), AlgorithmKind::general, true,
          "Not sure (40 %): edited as General; review the algorithm" },
        { "unsure rhythmic that is one clean voice ends as solo melody", cleanVoice (AlgorithmKind::rhythmic, 0.3f, 0.0f),
          AlgorithmKind::soloMelody, true,
          "Not sure (30 %): likely Rhythmic, edited as Solo Melody to be safe; review the algorithm" },
        { "mostly silence", silence, AlgorithmKind::general, true, "No pitched audio found" },
        { "voiced share below 0.02", detected (AlgorithmKind::soloMelody, 0.5f, 0.019f), AlgorithmKind::soloMelody, true,
          "No pitched audio found" },
        { "voiced share of 0.02 is judged", detected (AlgorithmKind::soloMelody, 0.5f, 0.02f), AlgorithmKind::soloMelody, true,
          "Not sure (50 %): edited as Solo Melody; review the algorithm" },
        { "poly attack is not built", detected (AlgorithmKind::polyAttack, 0.95f), AlgorithmKind::general, true,
          "Detected Poly Attack, whose per-note editing is not built: edited as General regions" },
        { "poly sustain, unsure", detected (AlgorithmKind::polySustain, 0.3f), AlgorithmKind::general, true,
          "Detected Poly Sustain, whose per-note editing is not built: edited as General regions" },
    };

    // The experimental setting never changes what automatic picks.
    for (const bool experimental : { false, true })
    {
        const ExperimentalSetting setting (experimental);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (experimental ? ", experimental on" : ", experimental off"));
            // chooseAlgorithm writes into its argument, so it gets a copy; c.in stays as the
            // reference for the kind and confidence that must survive.
            auto result = c.in;
            chooseAlgorithm (result);
            EXPECT_EQ (result.choice, c.choice);
            EXPECT_EQ (result.review, c.review);
            EXPECT_EQ (result.note, c.note);
            EXPECT_EQ (result.kind, c.in.kind) << "the detection itself is kept";
            EXPECT_EQ (result.confidence, c.in.confidence);
        }
    }
}

TEST (ChooseAlgorithm, EngineFollowsForcedThenRequestThenChoice)
{
    struct Case
    {
        AlgorithmKind requested;
        std::optional<AlgorithmKind> forced;
        bool experimental;
        AlgorithmKind engine;
    };
    // The choice handed in is rhythmic throughout, a kind no row requests or forces, so a rhythmic
    // engine shows that the choice was used. A requested poly sustain drops to general when the
    // experimental setting is off, but a forced poly attack passes unchecked: a forced kind skips
    // the test for availability.
    const std::vector<Case> cases {
        { AlgorithmKind::automatic, std::nullopt, false, AlgorithmKind::rhythmic }, // the choice
        { AlgorithmKind::general, std::nullopt, false, AlgorithmKind::general },
        { AlgorithmKind::soloMelody, std::nullopt, false, AlgorithmKind::soloMelody },
        { AlgorithmKind::polySustain, std::nullopt, true, AlgorithmKind::polySustain },
        { AlgorithmKind::polySustain, std::nullopt, false, AlgorithmKind::general },
        { AlgorithmKind::automatic, AlgorithmKind::tunedRhythm, false, AlgorithmKind::tunedRhythm },
        { AlgorithmKind::general, AlgorithmKind::polyAttack, false, AlgorithmKind::polyAttack }, // taken as it is
    };
    for (const auto& c : cases)
    {
        const ExperimentalSetting setting (c.experimental);
        EXPECT_EQ (engineFor (c.requested, c.forced, AlgorithmKind::rhythmic), c.engine)
            << "requested " << (int) c.requested << ", experimental " << c.experimental;
    }
}

//==============================================================================
struct TakeWithPitch
{
    std::shared_ptr<ImportedAudio> take = std::make_shared<ImportedAudio>();
    std::shared_ptr<const Analysis> pitch;
};

// The take and its pitch analysis come from the same samples and rate, as resolveEngine is given
// both and must find them in agreement.
TakeWithPitch analysedTake (const std::vector<float>& samples, double rate)
{
    TakeWithPitch result;
    result.take->asset.sampleRate = rate;
    result.take->mono = samples;
    result.pitch = analysePitch (samples.data(), (std::int64_t) samples.size(), rate, AnalysisSettings {}, nullptr);
    return result;
}

// The pitch analysis goes into analysis, and pitchAnalysis is left for resolveEngine to fill. It
// keeps the pitch there and then leaves in analysis whatever the engine edits, which may be the
// same object or a new one.
ManualSession::Loaded loadedWith (std::shared_ptr<const Analysis> pitch, AlgorithmKind requested,
                                  std::optional<AlgorithmKind> forced = std::nullopt)
{
    ManualSession::Loaded loaded;
    loaded.analysis = std::move (pitch);
    loaded.requested = requested;
    loaded.forced = forced;
    return loaded;
}

TEST (ResolveEngine, SungTakeIsSoloMelodyAndForcedKindsStillGetTheirText)
{
    const auto voice = test::SyntheticVoice::render (test::SyntheticVoice::tenor (44100.0));
    const auto sung = analysedTake (voice.samples, 44100.0);
    ASSERT_NE (sung.pitch, nullptr);

    auto loaded = loadedWith (sung.pitch, AlgorithmKind::automatic);
    ManualSession::resolveEngine (loaded, *sung.take, nullptr);
    EXPECT_EQ (loaded.pitchAnalysis, sung.pitch) << "the pitch analysis is shared, not copied";
    EXPECT_EQ (loaded.classification.kind, AlgorithmKind::soloMelody);
    EXPECT_GE (loaded.classification.confidence, confidentClassification);
    EXPECT_EQ (loaded.classification.choice, AlgorithmKind::soloMelody);
    EXPECT_FALSE (loaded.classification.review);
    EXPECT_TRUE (loaded.classification.note.isEmpty());
    EXPECT_EQ (loaded.engine, AlgorithmKind::soloMelody);
    EXPECT_EQ (loaded.analysis, sung.pitch) << "solo melody edits the pitch analysis itself";

    // A reload keeps its kind against the detection; the detection is still described.
    auto reload = loadedWith (sung.pitch, AlgorithmKind::automatic, AlgorithmKind::general);
    ManualSession::resolveEngine (reload, *sung.take, nullptr);
    EXPECT_EQ (reload.engine, AlgorithmKind::general);
    EXPECT_EQ (reload.classification.kind, AlgorithmKind::soloMelody);
    // Checked first because a null analysis would also differ from the pitch analysis and pass the
    // next line.
    ASSERT_NE (reload.analysis, nullptr);
    EXPECT_NE (reload.analysis, sung.pitch) << "general regions are a new analysis";
    EXPECT_EQ (reload.pitchAnalysis, sung.pitch);
}

TEST (ResolveEngine, SilenceFindsNoPitchedAudioAndAStopLeavesNoAnalysis)
{
    const auto silent = analysedTake (std::vector<float> (44100 * 2, 0.0f), 44100.0);
    auto loaded = loadedWith (silent.pitch, AlgorithmKind::automatic);
    ManualSession::resolveEngine (loaded, *silent.take, nullptr);
    EXPECT_EQ (loaded.classification.note, "No pitched audio found");
    EXPECT_TRUE (loaded.classification.review);

    const auto voice = test::SyntheticVoice::render (test::SyntheticVoice::alto (44100.0));
    const auto sung = analysedTake (voice.samples, 44100.0);
    // The number of questions answered with yes before the refusal: 0 stops at the first question,
    // 3 agrees three times and stops at the fourth. This covers a stop before any work as well as
    // one partway through.
    for (const int answers : { 0, 3 })
    {
        SCOPED_TRACE (answers);
        int asked = 0;
        std::vector<float> reported;
        // General needs regions built as a new analysis, which gives the stop something to
        // interrupt; solo melody would just share the pitch analysis.
        auto stopped = loadedWith (sung.pitch, AlgorithmKind::general);
        ManualSession::resolveEngine (stopped, *sung.take,
                                      [&] (float p)
                                      {
                                          reported.push_back (p);
                                          return ++asked <= answers;
                                      });
        // A stopped load has no analysis to edit, yet keeps the finished pitch analysis.
        EXPECT_EQ (stopped.analysis, nullptr);
        EXPECT_EQ (stopped.pitchAnalysis, sung.pitch);
        // Progress holds at 0.8 for as long as the regions are being built.
        for (const float p : reported)
            EXPECT_EQ (p, 0.8f);
    }
}

//==============================================================================
TEST (RequestAlgorithm, SameEngineOnlyStoresTheRequestAndUnusableKindsAreRefused)
{
    // Poly sustain is available only with the experimental setting on, so its refusal below
    // depends on this.
    const ExperimentalSetting experimentalOff (false);
    ManualSession session;
    session.document.setSource (test::tenSecondTake());
    // A reference into the session's document, so the checks after each request read the live
    // state.
    auto& algorithm = session.document.algorithmState;
    algorithm.requested = AlgorithmKind::automatic;
    algorithm.choice = AlgorithmKind::soloMelody;
    session.statusMessage = "Rendered";

    // Automatic edits this take as solo melody already: nothing to re-analyse.
    const int before = session.changeCount;
    session.requestAlgorithm (AlgorithmKind::soloMelody);
    EXPECT_EQ (algorithm.requested, AlgorithmKind::soloMelody);
    EXPECT_TRUE (session.statusMessage.isEmpty());
    // An accepted request counts as one change and clears the old status, even when no analysis
    // follows.
    EXPECT_EQ (session.changeCount, before + 1);

    // Refused: the current request, an engine that is not available, a value outside the catalog.
    session.statusMessage = "Kept";
    // Solo melody is refused here only because the request above has already stored it. The two
    // casts fall outside the catalog on either side, and the change count stays at the one
    // accepted request.
    for (const auto kind : { AlgorithmKind::soloMelody, AlgorithmKind::polySustain, AlgorithmKind::polyAttack,
                             static_cast<AlgorithmKind> (42), static_cast<AlgorithmKind> (-1) })
    {
        session.requestAlgorithm (kind);
        EXPECT_EQ (algorithm.requested, AlgorithmKind::soloMelody) << (int) kind;
        EXPECT_EQ (session.statusMessage, "Kept");
        EXPECT_EQ (session.changeCount, before + 1);
    }

    // And back to automatic, whose choice is the same engine.
    session.requestAlgorithm (AlgorithmKind::automatic);
    // The stored choice is still solo melody, so automatic leads to the engine already in use and
    // the request is simply stored.
    EXPECT_EQ (algorithm.requested, AlgorithmKind::automatic);
    EXPECT_EQ (session.state, ManualSession::State::idle) << "no job was started";
    EXPECT_EQ (session.analysisJob, nullptr);
}
} // namespace
} // namespace kelmora::manual
