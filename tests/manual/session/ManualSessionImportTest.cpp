#include "manual/session/ManualSession.h"

#include "manual/analysis/ExperimentalFlag.h"
#include "manual/analysis/WorkMeter.h"
#include "manual/document/DocumentFixtures.h"
#include "manual/session/AudioFileFixtures.h"
#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/ManualSessionLoaded.h"
#include "support/HomeSandbox.h"
#include "support/QuestionSpacing.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cmath>
#include <optional>
#include <vector>

namespace kelmora::manual
{
namespace
{
using test::ScratchFolder;
using LoadJob = BackgroundJob<ManualSession::Loaded>;

/** Polls until the job has ended; the progress values seen on the way go to `seen` when given. */
JobState waitForEnd (const LoadJob& job, int timeoutMs, std::vector<float>* seen = nullptr)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (job.getState() == JobState::running && juce::Time::getMillisecondCounter() < deadline)
    {
        if (seen != nullptr)
            seen->push_back (job.getProgress());
        juce::Thread::sleep (2);
    }
    return job.getState();
}

/** A deleted load job was asked to stop and its thread has returned (waited for with a hang guard only). */
void expectStoppedAndEnded (const LoadJob::Watch& job)
{
    ASSERT_TRUE (job.wasCancelled()) << "the old job was not asked to stop";
    EXPECT_TRUE (job.waitForEnd (60000)) << "the old job runs on";
}

juce::File writeVoice (const ScratchFolder& folder, const juce::String& name, double rate, int channels = 1)
{
    const auto voice = test::SyntheticVoice::render (test::SyntheticVoice::tenor (rate));
    const auto file = folder.file (name);
    EXPECT_TRUE (test::WavFiles::write (file, voice.toBuffer (channels), rate, 24).wasOk());
    return file;
}

/** A plain sung-like tone long enough to make every stage slow: 30 minutes at 8 kHz, 16-bit mono. */
juce::File writeThirtyMinuteTake (const ScratchFolder& folder)
{
    const double rate = 8000.0;
    const int length = (int) (rate * 1800.0);
    juce::AudioBuffer<float> audio (1, length);
    float* samples = audio.getWritePointer (0);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double f0 = 220.0 * std::pow (2.0, std::floor (std::fmod (t, 8.0)) / 12.0); // a note a second
        samples[i] = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * f0 * t)
                              + 0.1 * std::sin (4.0 * juce::MathConstants<double>::pi * f0 * t));
    }
    const auto file = folder.file ("thirty-minutes.wav");
    EXPECT_TRUE (test::WavFiles::write (file, audio, rate, 16).wasOk());
    return file;
}

//==============================================================================
TEST (LoadJob, ImportsAndAnalysesATakeReadyAtTheProcessingRate)
{
    ScratchFolder folder;
    const auto file = writeVoice (folder, "tenor.wav", 44100.0, 2);

    auto job = ManualSession::createLoadJob (file, 48000.0, AlgorithmKind::automatic, std::nullopt);
    ASSERT_EQ (job->getState(), JobState::idle) << "made, not started";
    job->start();
    std::vector<float> seen;
    ASSERT_EQ (waitForEnd (*job, 60000, &seen), JobState::finished);
    ASSERT_FALSE (seen.empty());
    EXPECT_GE (*std::min_element (seen.begin(), seen.end()), 0.0f);
    EXPECT_LE (*std::max_element (seen.begin(), seen.end()), 1.0f);
    EXPECT_EQ (job->getProgress(), 1.0f);

    const auto loaded = job->getResult();
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->error.isEmpty());
    ASSERT_NE (loaded->imported, nullptr);
    const auto& take = *loaded->imported;
    EXPECT_EQ (take.asset.sampleRate, 44100.0);
    EXPECT_EQ (take.asset.channels, 2);
    EXPECT_EQ (take.asset.name, "tenor");
    EXPECT_NE (loaded->analysis, nullptr);
    EXPECT_NE (loaded->pitchAnalysis, nullptr);
    EXPECT_NE (loaded->unvoiced, nullptr);
    EXPECT_FALSE (loaded->pitchAnalysis->notes.empty());
    EXPECT_EQ (loaded->requested, AlgorithmKind::automatic);
    EXPECT_FALSE (loaded->forced.has_value());
    EXPECT_EQ (loaded->classification.choice, AlgorithmKind::soloMelody);
    EXPECT_EQ (loaded->engine, AlgorithmKind::soloMelody);

    // Resampled to the host's rate: ceil(n × 48000 / 44100) samples, mono alongside.
    const auto expectedLength = (int) std::ceil ((double) take.asset.length * 48000.0 / 44100.0);
    EXPECT_EQ (loaded->playable.sampleRate, 48000.0);
    ASSERT_NE (loaded->playable.audio, nullptr);
    EXPECT_EQ (loaded->playable.audio->getNumSamples(), expectedLength);
    EXPECT_EQ (loaded->playable.audio->getNumChannels(), 2);
    ASSERT_NE (loaded->playable.mono, nullptr);
    EXPECT_EQ ((int) loaded->playable.mono->size(), expectedLength);
    EXPECT_EQ (loaded->playable.hash, take.asset.hash);
}

TEST (LoadJob, AtTheTakesOwnRateThePlayableTakeSharesItsBuffers)
{
    ScratchFolder folder;
    const auto file = writeVoice (folder, "alto.wav", 44100.0);
    for (const double processingRate : { 44100.0000005, 0.0 })
    {
        SCOPED_TRACE (processingRate);
        auto job = ManualSession::createLoadJob (file, processingRate, AlgorithmKind::soloMelody, std::nullopt);
        job->start();
        ASSERT_EQ (waitForEnd (*job, 60000), JobState::finished);
        const auto loaded = job->getResult();
        EXPECT_EQ (loaded->playable.audio.get(), &loaded->imported->audio);
        EXPECT_EQ (loaded->playable.mono.get(), &loaded->imported->mono);
        EXPECT_EQ (loaded->playable.sampleRate, 44100.0);
    }
}

TEST (LoadJob, ARefusedFileFinishesWithItsMessageAndNothingElse)
{
    ScratchFolder folder;
    const auto missing = folder.file ("gone.wav");
    auto job = ManualSession::createLoadJob (missing, 48000.0, AlgorithmKind::rhythmic, AlgorithmKind::general);
    job->start();
    ASSERT_EQ (waitForEnd (*job, 10000), JobState::finished);

    const auto loaded = job->getResult();
    EXPECT_EQ (loaded->error, "File not found: " + missing.getFullPathName());
    EXPECT_EQ (loaded->imported, nullptr);
    EXPECT_EQ (loaded->analysis, nullptr);
    EXPECT_EQ (loaded->unvoiced, nullptr);
    EXPECT_EQ (loaded->playable.audio, nullptr);
    EXPECT_EQ (loaded->requested, AlgorithmKind::rhythmic);
    EXPECT_EQ (loaded->forced, AlgorithmKind::general);
}

// A cancel is seen at the next question to the progress callback, so on a 30-minute take
// every stage must ask as it goes. Counted rather than timed, so that a busy machine cannot
// fail it (BM_LoadTakeQuestions30 measures the thread CPU time between two questions): the
// stages count the samples and frames they handle, and between two questions, wherever the
// chain stands and whatever fraction they report, comes at most a read block of samples or
// a thousand frames of work.
TEST (LoadJob, OnAThirtyMinuteTakeEveryStageAsksAsItGoes)
{
    ScratchFolder folder;
    const auto file = writeThirtyMinuteTake (folder);

    test::QuestionSpacing spacing;
    // Resampled to 11025 Hz so that the resampler asks too.
    const auto loaded = loadTake (file, 11025.0, AlgorithmKind::automatic, std::nullopt,
                                  [&] (float p)
                                  {
                                      spacing.asked (p);
                                      return true;
                                  });
    spacing.ended();
    ASSERT_NE (loaded, nullptr);
    ASSERT_TRUE (loaded->error.isEmpty()) << loaded->error;
    EXPECT_EQ (loaded->playable.sampleRate, 11025.0);
    std::cout << "[ measured ] " << spacing.describe() << "\n";

    // Every stage counted its work: the decoding, the analysis signal, its overview and the
    // classification's level envelope each read the take once, the resampler wrote it twice
    // (the audio and the analysis signal); each pitch frame was detected, repaired, looked at
    // by at least four passes of the segmentation and measured by the unvoiced analysis.
    const auto length = (std::int64_t) loaded->imported->mono.size();
    const auto resampled = (std::int64_t) loaded->playable.mono->size();
    const auto pitchFrames = (std::int64_t) loaded->pitchAnalysis->frames.size();
    EXPECT_GE (spacing.total().samples, 4 * length - length / 100 + 2 * resampled);
    EXPECT_GE (spacing.total().frames, 7 * pitchFrames);

    EXPECT_LE (spacing.samples.amount, 65536) << spacing.describe(); // a read block
    EXPECT_LE (spacing.frames.amount, 1024) << spacing.describe();
}

// Deleting the job cancels it: it returns as soon as the job thread gets to its next question.
TEST (LoadJob, DeletingARunningJobCancelsItPromptly)
{
    ScratchFolder folder;
    const auto file = writeThirtyMinuteTake (folder);

    for (const float stage : { 0.01f, 0.5f })
    {
        auto job = ManualSession::createLoadJob (file, 44100.0, AlgorithmKind::automatic, std::nullopt);
        job->start();
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (job->getProgress() < stage && job->getState() == JobState::running
               && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        ASSERT_EQ (job->getState(), JobState::running) << "reached " << job->getProgress();

        const auto watch = job->watch();
        job.reset();
        expectStoppedAndEnded (watch);
    }

    // What the deletion waits for, counted: wherever the chain stands, a refusal ends it without
    // another question (the questions come often: see the test above). A stage that worked on
    // past the refusal would ask nothing more either (its pace has stopped): the work the stages
    // count after it shows it. Where the fraction stands still (the pitch passes after the
    // detection, the engine's choice), the refusal comes at a count of frames: on this take the
    // detection and the octave repair count 0.45 M, the segmentation and the octave passes up to
    // 3.0 M, the unvoiced analysis up to 3.2 M and the engine's choice up to 3.4 M. Only the
    // segmentation handles anything after a refusal: two blocks of 64 frames as it steps out of a pass.
    struct Refusal
    {
        const char* stage;
        float fraction;
        std::int64_t frames;
    };
    for (const auto& [stage, fraction, frames] : { Refusal { "decoding", 0.01f, 0 }, Refusal { "pitch detection", 0.5f, 0 },
                                                   Refusal { "segmentation", 0.8f, 700000 },
                                                   Refusal { "unvoiced analysis", 0.75f, 3050000 },
                                                   Refusal { "engine's choice", 0.8f, 3250000 },
                                                   Refusal { "resampling", 0.85f, 0 } })
    {
        SCOPED_TRACE (stage);
        bool refused = false;
        int askedAfter = 0;
        WorkMeter meter, atRefusal;
        const WorkMeter::Installed installed (meter);
        const auto loaded = loadTake (file, 44100.0, AlgorithmKind::automatic, std::nullopt,
                                      [&, fraction = fraction, frames = frames] (float p)
                                      {
                                          askedAfter += refused ? 1 : 0;
                                          if (! refused && p >= fraction && meter.frames >= frames)
                                          {
                                              refused = true;
                                              atRefusal = meter;
                                          }
                                          return ! refused;
                                      });
        EXPECT_TRUE (refused);
        EXPECT_EQ (askedAfter, 0);
        EXPECT_TRUE (loaded == nullptr || loaded->error.isNotEmpty());
        std::cout << "[ measured ] refused in the " << stage << " at " << atRefusal.samples << " samples, " << atRefusal.frames
                  << " frames: then " << meter.samples - atRefusal.samples << " samples, " << meter.frames - atRefusal.frames
                  << " frames, " << meter.notes - atRefusal.notes << " notes\n";
        EXPECT_EQ (meter.samples - atRefusal.samples, 0) << "samples handled after the refusal";
        EXPECT_LE (meter.frames - atRefusal.frames, 128) << "frames handled after the refusal"; // the segmentation steps out of a pass
        EXPECT_EQ (meter.notes - atRefusal.notes, 0) << "notes handled after the refusal";
    }
}

//==============================================================================
TEST (StartLoad, ReplacesTheJobAndAsksForTheDocumentsKind)
{
    const test::ExperimentalFlag experimentalOff (false);
    ScratchFolder folder;
    const auto missing = folder.file ("missing.wav"); // fails at once, so the job's inputs can be read

    struct Case
    {
        const char* what;
        bool validSource;
        bool classified;
        AlgorithmKind requested, choice;
        bool reload;
        AlgorithmKind expectedKind;
        std::optional<AlgorithmKind> expectedForced;
    };
    const std::vector<Case> cases {
        { "no take: the default kind", false, true, AlgorithmKind::rhythmic, AlgorithmKind::general, true,
          AlgorithmKind::tunedRhythm, std::nullopt },
        { "new take over a document", true, true, AlgorithmKind::rhythmic, AlgorithmKind::general, false,
          AlgorithmKind::rhythmic, std::nullopt },
        { "reload keeps the classified choice", true, true, AlgorithmKind::automatic, AlgorithmKind::general, true,
          AlgorithmKind::automatic, AlgorithmKind::general },
        { "reload keeps the request", true, true, AlgorithmKind::tunedRhythm, AlgorithmKind::general, true,
          AlgorithmKind::tunedRhythm, AlgorithmKind::tunedRhythm },
        { "reload of an unavailable engine", true, true, AlgorithmKind::polySustain, AlgorithmKind::general, true,
          AlgorithmKind::polySustain, AlgorithmKind::general },
        { "reload before any classification", true, false, AlgorithmKind::automatic, AlgorithmKind::general, true,
          AlgorithmKind::automatic, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ManualSession session;
        session.defaultAlgorithm = AlgorithmKind::tunedRhythm;
        if (c.validSource)
            session.document.setSource (test::tenSecondTake());
        session.document.algorithmState.requested = c.requested;
        session.document.algorithmState.choice = c.choice;
        session.document.algorithmState.classified = c.classified;
        session.replaceDocument = session.userImport = true;

        const int before = session.changeCount;
        session.startLoad (missing, c.reload);
        EXPECT_EQ (session.state, ManualSession::State::analysing);
        EXPECT_EQ (session.keepDocument, c.reload);
        EXPECT_FALSE (session.replaceDocument);
        EXPECT_FALSE (session.userImport);
        EXPECT_EQ (session.changeCount, before + 1);
        EXPECT_TRUE (session.workPending.load());
        ASSERT_NE (session.analysisJob, nullptr);

        ASSERT_EQ (waitForEnd (*session.analysisJob, 10000), JobState::finished);
        const auto loaded = session.analysisJob->getResult();
        EXPECT_EQ (loaded->requested, c.expectedKind);
        EXPECT_EQ (loaded->forced, c.expectedForced);
    }
}

TEST (StartLoad, ANewLoadCancelsTheRunningOne)
{
    ScratchFolder folder;
    const auto file = writeThirtyMinuteTake (folder);
    ManualSession session;
    session.startLoad (file, false);
    auto* first = session.analysisJob.get();
    while (first->getProgress() < 0.02f && first->getState() == JobState::running)
        juce::Thread::sleep (1);

    // Replacing the job deletes the old one, which cancels it (how soon is counted above).
    const auto watch = first->watch();
    session.startLoad (folder.file ("missing.wav"), false);
    expectStoppedAndEnded (watch);
    ASSERT_NE (session.analysisJob.get(), nullptr);
    ASSERT_EQ (waitForEnd (*session.analysisJob, 60000), JobState::finished);
    EXPECT_TRUE (session.analysisJob->getResult()->error.startsWith ("File not found: "));
}

//==============================================================================
class SourceFileOrEmbedded : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto asset = test::tenSecondTake();
        asset.path = folder.file ("take.wav").getFullPathName();
        session.document.setSource (asset);
        embed ("RIFF-bytes of the take", ".wav", asset.hash);
    }

    void embed (const juce::String& content, const juce::String& extension, const juce::String& hash)
    {
        const std::lock_guard<std::mutex> lock (session.sessionMutex);
        session.embeddedAudio.bytes = std::make_shared<juce::MemoryBlock> (content.toRawUTF8(), content.getNumBytesAsUTF8());
        session.embeddedAudio.extension = extension;
        session.embeddedAudio.hash = hash;
    }

    juce::File documentFile() const { return juce::File (session.document.source.path); }
    static juce::File copyFile (juce::int64 size) { return workingCopyFile ("00112233aabbccdd", size, ".wav"); }

    test::HomeSandbox home;
    ScratchFolder folder;
    ManualSession session;
};

TEST_F (SourceFileOrEmbedded, TheFileItselfWinsWhileItExists)
{
    documentFile().replaceWithText ("the original");
    EXPECT_EQ (session.sourceFileOrEmbedded (false).file, documentFile());
    EXPECT_FALSE (embeddedAudioFolder().exists()) << "nothing written";
}

TEST_F (SourceFileOrEmbedded, AMissingFileFallsBackToACopyOfTheEmbeddedAudio)
{
    ASSERT_EQ (embeddedAudioFolder(),
               home.appDataDirectory().getChildFile ("Orvane Audio").getChildFile ("Tallowmere").getChildFile ("Embedded"));

    const juce::String bytes = "RIFF-bytes of the take";
    const auto copy = session.sourceFileOrEmbedded (false).file;
    EXPECT_EQ (copy, copyFile (bytes.length()));
    EXPECT_EQ (copy.loadFileAsString(), bytes);

    // preferEmbedded takes the copy even while the file exists; a copy of the right size whose
    // bytes differ (damaged) is written again.
    documentFile().replaceWithText ("the original");
    copy.replaceWithText (juce::String ("x").paddedRight ('y', bytes.length()));
    EXPECT_EQ (session.sourceFileOrEmbedded (true).file, copy);
    EXPECT_EQ (copy.loadFileAsString(), bytes);

    // Bytes of another length (the same audio in another sample format hashes alike) have a copy of their own.
    embed ("short", ".wav", "00112233aabbccdd");
    EXPECT_EQ (session.sourceFileOrEmbedded (true).file, copyFile (5));
    EXPECT_EQ (copyFile (5).loadFileAsString(), "short");
    EXPECT_EQ (copy.loadFileAsString(), bytes);
}

TEST_F (SourceFileOrEmbedded, EmbeddedAudioOfAnotherTakeIsNotUsed)
{
    embed ("other audio", ".wav", "ffffffffffffffff");
    EXPECT_EQ (session.sourceFileOrEmbedded (false).file, documentFile());
    EXPECT_EQ (session.sourceFileOrEmbedded (true).file, juce::File()) << "no path, no matching copy";
    EXPECT_FALSE (embeddedAudioFolder().exists());
}

TEST_F (SourceFileOrEmbedded, ExtensionsFromSavedStateMustBeADotAndLettersOrDigits)
{
    for (const auto* bad : { "", ".", "wav", "..", "/../x", "./wav", ".wav/..", ".w-v", ".wavvvv", ".w v", ".wav\\" })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (isSafeAudioExtension (bad));
        embed ("bytes", bad, "00112233aabbccdd");
        EXPECT_EQ (session.sourceFileOrEmbedded (false).file, documentFile());
    }
    EXPECT_FALSE (embeddedAudioFolder().exists()) << "nothing was written for a refused extension";
    EXPECT_EQ (home.appDataDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

    for (const auto* good : { ".wav", ".flac", ".AIFF", ".mp3", ".x", ".abcde" })
        EXPECT_TRUE (isSafeAudioExtension (good)) << good;
}

TEST_F (SourceFileOrEmbedded, AHashWithPathCharactersStaysInsideTheFolder)
{
    auto asset = session.document.source;
    asset.hash = "../../escape";
    session.document.setSource (asset);
    embed ("bytes", ".wav", asset.hash);

    const auto copy = session.sourceFileOrEmbedded (false).file;
    EXPECT_TRUE (copy.isAChildOf (embeddedAudioFolder())) << copy.getFullPathName();
    EXPECT_EQ (copy.loadFileAsString(), "bytes");
}
} // namespace
} // namespace kelmora::manual
