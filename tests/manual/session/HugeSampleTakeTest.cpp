#include "manual/analysis/ExperimentalFlag.h"
#include "manual/analysis/KeyFinder.h"
#include "manual/analysis/PitchAnalysis.h"
#include "manual/session/AudioBlockReader.h"
#include "manual/session/AudioFileImport.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/SessionPump.h"
#include "support/HangGuard.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kelmora::manual
{
namespace huge_sample_take_test
{
/** A sung phrase scaled far beyond full scale, as a damaged or synthetic float file can hold it. */
struct HugeTake
{
    const char* name;
    float peak;       // the phrase is scaled to this peak; 0 keeps it as sung
    bool mixedBursts; // as sung, with a stretch at 1e17 and single samples at ±3e38
};
const HugeTake kHugeTakes[] = {
    { "1e10", 1.0e10f, false },
    { "1e17", 1.0e17f, false },
    { "3e38", 3.0e38f, false },
    { "mixed", 0.0f, true },
};

std::vector<float> hugeTakeSamples (const HugeTake& huge, double rate)
{
    auto samples = test::SyntheticVoice::render (test::SyntheticVoice::tenor (rate)).samples;
    if (huge.peak > 0.0f)
    {
        float loudest = 0.0f;
        for (const float x : samples)
            loudest = std::max (loudest, std::abs (x));
        const double scale = (double) huge.peak / (double) loudest;
        for (auto& x : samples)
            x = (float) (x * scale);
    }
    if (huge.mixedBursts)
    {
        const auto n = samples.size();
        for (std::size_t i = n / 3; i < n / 3 + (std::size_t) (0.1 * rate); ++i)
            samples[i] *= 1.0e17f;
        for (std::size_t i = n / 2; i < n; i += 997)
            samples[i] = (i / 997) % 2 == 0 ? 3.0e38f : -3.0e38f;
    }
    return samples;
}

std::shared_ptr<const ImportedAudio> takeOf (const std::vector<float>& samples, double rate)
{
    auto take = std::make_shared<ImportedAudio>();
    take->audio.setSize (1, (int) samples.size());
    std::copy (samples.begin(), samples.end(), take->audio.getWritePointer (0));
    take->asset.id = "huge";
    take->asset.name = "huge";
    take->asset.sampleRate = rate;
    take->asset.channels = 1;
    take->asset.length = (std::int64_t) samples.size();
    take->mono = samples;
    take->overview = makeOverview (take->mono);
    return take;
}

int voicedFrames (const Analysis& analysis)
{
    return (int) std::count_if (analysis.frames.begin(), analysis.frames.end(),
                                [] (const AnalysisFrame& f) { return f.voicing == 2; });
}

// Sums over such samples overflow to infinity and NaN inside the analyses; a
// NaN compares false both ways, so a search that advances on a comparison
// never moved again. Every stage must end, whatever the samples.
TEST (HugeSampleTake, EveryAnalysisStageEnds)
{
    const test::ExperimentalFlag experimental (true); // the chord engines too
    const double rate = 44100.0;
    const auto plain = analysePitch (hugeTakeSamples ({ "as sung", 0.0f, false }, rate).data(),
                                     (std::int64_t) hugeTakeSamples ({ "as sung", 0.0f, false }, rate).size(), rate,
                                     AnalysisSettings {}, {});
    ASSERT_NE (plain, nullptr);

    for (const auto& huge : kHugeTakes)
    {
        SCOPED_TRACE (huge.name);
        const test::HangGuard guard (std::string ("the analysis of the ") + huge.name + " take", std::chrono::seconds (120));
        const auto samples = hugeTakeSamples (huge, rate);
        const auto take = takeOf (samples, rate);

        const auto pitch = analysePitch (samples.data(), (std::int64_t) samples.size(), rate, AnalysisSettings {}, {});
        ASSERT_NE (pitch, nullptr);
        ASSERT_FALSE (pitch->frames.empty());
        for (const auto& frame : pitch->frames)
            ASSERT_TRUE (std::isfinite (frame.f0Hz) && std::isfinite (frame.midi) && std::isfinite (frame.clarity))
                << "frame at " << frame.time << " s";

        // The pitch method compares shapes, not levels: a phrase that only got louder sings the same.
        if (! huge.mixedBursts && huge.peak < 1.0e30f)
            EXPECT_NEAR (voicedFrames (*pitch), voicedFrames (*plain), 0.05 * voicedFrames (*plain));

        for (const auto kind : { AlgorithmKind::general, AlgorithmKind::rhythmic, AlgorithmKind::tunedRhythm,
                                 AlgorithmKind::soloMelody, AlgorithmKind::polySustain, AlgorithmKind::polyAttack })
        {
            SCOPED_TRACE ((int) kind);
            const auto prepared = prepareTake (take, pitch, nullptr, rate, kind, kind, {});
            ASSERT_NE (prepared, nullptr);
            EXPECT_NE (prepared->analysis, nullptr);
        }

        const auto key = key::findKey (key::buildInput (pitch->frames, pitch->hopSeconds, key::Settings {}), key::Settings {});
        EXPECT_GE (key.status, 0);
    }
}

// A float file can hold any finite value; a take far beyond what a recording can
// hold is refused with its reason, one loud but plausible is imported.
TEST (HugeSampleTake, ImportRefusesSamplesNoRecordingHolds)
{
    const double rate = 44100.0;
    test::ScratchFolder folder;
    struct Case
    {
        HugeTake take;
        bool refused;
    };
    const Case cases[] = {
        { { "1e6", 1.0e6f, false }, false },
        { kHugeTakes[0], true },
        { kHugeTakes[1], true },
        { kHugeTakes[2], true },
        { kHugeTakes[3], true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.take.name);
        const auto file = folder.file (juce::String (c.take.name) + ".wav");
        ASSERT_TRUE (test::WavFiles::write (file, hugeTakeSamples (c.take, rate), rate, 32).wasOk());

        const test::HangGuard guard (std::string ("the import of the ") + c.take.name + " take", std::chrono::seconds (120));
        const auto loaded = loadTake (file, rate, AlgorithmKind::automatic, std::nullopt, {});
        ASSERT_NE (loaded, nullptr);
        if (c.refused)
        {
            EXPECT_EQ (loaded->error, unrecordableSamplesMessage);
            EXPECT_TRUE (loaded->imported == nullptr) << "a refusal hands over nothing";
        }
        else
        {
            EXPECT_TRUE (loaded->error.isEmpty()) << loaded->error;
            ASSERT_NE (loaded->analysis, nullptr);
            EXPECT_FALSE (loaded->analysis->notes.empty());
        }
    }
}

// A job that does not answer its cancel (a stuck decoder, say; here a stage
// that waits for the test) must not hold the message thread: importing
// another file replaces it at once, and the new take is imported meanwhile.
TEST (HugeSampleTake, ImportingAnotherFileWhileAJobIgnoresItsCancelGoesOnAtOnce)
{
    test::ScratchFolder folder;
    const auto voice = test::SyntheticVoice::render (test::SyntheticVoice::tenor (44100.0));
    const auto stuck = folder.file ("stuck.wav");
    const auto next = folder.file ("next.wav");
    ASSERT_TRUE (test::WavFiles::write (stuck, voice.samples, 44100.0).wasOk());
    ASSERT_TRUE (test::WavFiles::write (next, voice.samples, 44100.0).wasOk());

    juce::WaitableEvent entered, release;
    setLoadStageForTests ([&entered, &release, stuck] (const juce::File& file)
                          {
                              if (file != stuck)
                                  return;
                              entered.signal();
                              release.wait(); // deaf to the cancel request
                          });
    std::optional<BackgroundJob<ManualSession::Loaded>::Watch> stuckJob;
    {
        // Declared before the session, so that it still guards the session's deletion.
        std::optional<test::HangGuard> deleting;
        ManualSession session;
        session.setProcessingRate (44100.0);
        session.startLoad (stuck, false);
        ASSERT_NE (session.analysisJob, nullptr);
        stuckJob = session.analysisJob->watch();
        ASSERT_TRUE (entered.wait (60000));

        {
            const test::HangGuard guard ("importing a file while another import ignores its cancel",
                                         std::chrono::seconds (60));
            session.startLoad (next, false);
        }
        EXPECT_TRUE (test::pumpUntil (session, [&] { return test::settled (session); }));
        EXPECT_EQ (session.state, ManualSession::State::ready) << session.statusMessage;
        EXPECT_EQ (session.document.source.path, next.getFullPathName());

        // Deleting the session with the stuck job still running returns at once too.
        deleting.emplace ("deleting a session whose old job ignores its cancel", std::chrono::seconds (60));
    }
    EXPECT_TRUE (stuckJob->wasCancelled());

    // The job that was let go of ends on its own once it can, touching nothing of the session;
    // its own end is waited for (a hang guard only), whatever other jobs the process runs.
    release.signal();
    EXPECT_TRUE (stuckJob->waitForEnd (60000)) << "the stuck job did not end once released";
    setLoadStageForTests ({});
}
} // namespace huge_sample_take_test
} // namespace kelmora::manual
