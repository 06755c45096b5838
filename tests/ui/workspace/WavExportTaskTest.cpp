/*
 * Builds a synthetic sung take as a render snapshot, exports it to WAV and compares the samples
 * read back with audio made directly from the same snapshot. asRendered gives the reference
 * without live correction, and asPlayedLive gives it through the player. The other tests cover
 * where the task's input comes from and how it fails: capture from a session in various states,
 * and a run under a memory limit. Files go to scratch folders whose listing shows what was, or was
 * not, written.
 */
#include "ui/workspace/ExportRunner.h"
#include "ui/workspace/WavExportTask.h"

#include "manual/render/ManualPlayback.h"
#include "manual/session/ManualSessionLoaded.h"
#include "support/AllocationLimit.h"
#include "support/ExportFiles.h"
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using kelmora::dsp::CorrectionParams;
using kelmora::manual::ManualPlayback;
using kelmora::manual::ManualSession;
using kelmora::manual::PlaybackRegion;
using kelmora::manual::RenderSnapshot;
using kelmora::manual::RenderTile;
using kelmora::test::ScratchFolder;
using kelmora::test::SyntheticVoice;
using kelmora::test::WavFiles;
using kelmora::ui::ExportRunner;
using kelmora::ui::WavExportTask;

namespace
{
constexpr double kRate = 48000.0;
// 84 full blocks cover 43008 samples, so the last block holds the remaining 292. The take lasts
// about 0.902 s at kRate.
constexpr int kLength = 43300;       // not a multiple of the 512-sample blocks
constexpr double kSungMidi = 57.3;    // what the take sings
constexpr float kTargetMidi = 58.0f;  // where its tuning frames send the live correction
// One step is 2^-23, about 1.19e-7. Rounding to file samples may cost up to this much, so it is
// the tolerance wherever the file must match a reference.
constexpr float kQuantum = 1.0f / (1 << 23); // 24-bit file samples

// Equal temperament with note 69 at 440 Hz: 57.3 gives about 223.9 Hz and 58 about 233.1 Hz.
double midiToHz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

/** A stereo sung tone with tuning frames throughout and one tile (the same tone, louder) over
    its middle. */
std::shared_ptr<const RenderSnapshot> makeSnapshot()
{
    const auto tone = SyntheticVoice::sine (midiToHz (kSungMidi), kLength / kRate, kRate, 0.5f);
    auto base = std::make_shared<juce::AudioBuffer<float>> (2, kLength);
    for (int i = 0; i < kLength; ++i)
    {
        base->setSample (0, i, tone.samples[(size_t) i]);
        // Half the level of channel 0, so channels that are swapped or duplicated show up in a
        // sample comparison.
        base->setSample (1, i, 0.5f * tone.samples[(size_t) i]);
    }

    auto tile = std::make_shared<RenderTile>();
    // The tile covers samples 20000 to 24999. At 1.5 times the base it differs clearly from it, so
    // an export that skipped the tiles would not match asRendered.
    tile->start = 20000;
    tile->audio.setSize (2, 5000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5000; ++i)
            tile->audio.setSample (c, i, 1.5f * base->getSample (c, 20000 + i));

    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = base;
    snapshot->tiles.push_back (tile);
    snapshot->sampleRate = kRate;
    // Frames of 5 ms follow each other without gaps. The last starts at 0.900 s and ends at 0.905
    // s, just past the take's end, so every sample has a tuning frame.
    for (double t = 0.0; t < kLength / kRate; t += 0.005)
        snapshot->frames.push_back ({ t, t + 0.005, (float) kSungMidi, kTargetMidi, 0.95f });
    return snapshot;
}

// Retune time and humanize are zero, so the amount is the only setting that varies between the
// tests.
CorrectionParams liveParams (float amount)
{
    CorrectionParams params;
    params.retuneMs = 0.0f;
    params.humanize = 0.0f;
    params.mode = 2;
    params.correctionAmount = amount;
    return params;
}

juce::AudioBuffer<float> readBack (const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    const auto result = WavFiles::read (file, audio, rate);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void. A failed read therefore still returns a buffer, and the callers check its
    // length before comparing samples.
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (rate, kRate);
    return audio;
}

/** The take as rendered, tiles applied. */
juce::AudioBuffer<float> asRendered (const RenderSnapshot& snapshot)
{
    juce::AudioBuffer<float> audio (2, kLength);
    snapshot.read (audio.getArrayOfWritePointers(), 2, 0, 0, kLength, true);
    return audio;
}

/** The take as the player plays it with live correction, host blocks of 512 samples. */
juce::AudioBuffer<float> asPlayedLive (const std::shared_ptr<const RenderSnapshot>& snapshot, const CorrectionParams& params)
{
    // One player renders all the blocks in order, so whatever state the correction carries from
    // block to block is kept, as in real playback.
    ManualPlayback playback;
    playback.prepare (kRate);
    playback.publish (snapshot);
    PlaybackRegion region;
    // Longer than the 0.9 s take, so every block lies inside the region.
    region.duration = 10.0;

    juce::AudioBuffer<float> audio (2, kLength);
    audio.clear();
    for (int p = 0; p < kLength; p += 512)
    {
        float* out[] = { audio.getWritePointer (0, p), audio.getWritePointer (1, p) };
        // The final call asks for min(512, 43300 - 43008) = 292 samples, which keeps the writes
        // inside the buffer.
        EXPECT_TRUE (playback.render (out, 2, std::min (512, kLength - p), p, kRate, region, true, &params, nullptr));
    }
    return audio;
}

// Reads two channels of kLength samples from both buffers without checking their sizes, so a
// caller must make sure of them first.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kLength; ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

/** Median pitch of channel 0 from 0.3 s on, once the live correction has settled. */
double settledPitchHz (const juce::AudioBuffer<float>& audio)
{
    const std::vector<float> left (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
    // Both pitches the tests expect, about 224 and 233 Hz, lie well inside the 150 to 400 range
    // given here.
    return kelmora::test::ReferencePitchTracker().medianF0 (left, kRate, 150.0, 400.0, 0.3, 0.01);
}
} // namespace

// Without live correction (none, or an amount of 0.001 or less) the file holds the take exactly
// as rendered, at the take's length; the chosen extension becomes ".wav".
TEST (WavExportTask, WithoutLiveCorrectionWritesTheTakeAsRendered)
{
    const auto snapshot = makeSnapshot();
    const auto expected = asRendered (*snapshot);

    for (const auto& params : { std::optional<CorrectionParams>(), std::optional (liveParams (0.0f)),
                                std::optional (liveParams (0.001f)) })
    {
        // A new folder for each setting, so the listing below can demand exactly one entry and
        // cannot be met by the previous round's file.
        ScratchFolder scratch;
        const auto result = WavExportTask { snapshot, scratch.folder.getChildFile ("take (edited).aif"), params }.run();
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (scratch.entries(), juce::StringArray ("take (edited).wav"));

        const auto written = readBack (scratch.folder.getChildFile ("take (edited).wav"));
        ASSERT_EQ (written.getNumSamples(), kLength);
        ASSERT_EQ (written.getNumChannels(), 2);
        EXPECT_LE (largestDifference (written, expected), kQuantum) << "amount " << (params ? params->correctionAmount : -1.0f);
    }
}

// With live correction the file holds what the player plays live in 512-sample blocks (the
// shorter last block included), at the amount given: the pitch moves to the frames' target.
TEST (WavExportTask, LiveCorrectionIsRenderedIntoTheFile)
{
    const auto snapshot = makeSnapshot();
    const auto rendered = asRendered (*snapshot);

    for (const auto amount : { 100.0f, 30.0f })
    {
        ScratchFolder scratch;
        const auto file = scratch.folder.getChildFile ("take.wav");
        const auto params = liveParams (amount);
        const auto result = WavExportTask { snapshot, file, params }.run();
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const auto written = readBack (file);
        ASSERT_EQ (written.getNumSamples(), kLength);
        const auto live = asPlayedLive (snapshot, params);
        // Two bounds work together: the file must match the live playback to within one step, and
        // it must also differ from the uncorrected take by more than 100 steps, about 1.2e-5.
        // Without the second, a correction that did nothing in either path would pass.
        EXPECT_LE (largestDifference (written, live), kQuantum) << "amount " << amount;
        EXPECT_GT (largestDifference (written, rendered), 100.0f * kQuantum) << "amount " << amount;
    }

    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("take.wav");
    // The extra parentheses are needed: the preprocessor does not group by braces, so the commas
    // in the initializer would otherwise split it into several macro arguments.
    ASSERT_TRUE ((WavExportTask { snapshot, file, liveParams (100.0f) }.run().wasOk()));
    // Source and target lie about 9.2 Hz apart, so a tolerance of 0.5 Hz tells them apart. The
    // next line confirms that the uncorrected take really sits at the sung pitch.
    EXPECT_NEAR (settledPitchHz (readBack (file)), midiToHz (kTargetMidi), 0.5);
    EXPECT_NEAR (settledPitchHz (rendered), midiToHz (kSungMidi), 0.5);
}

// The snapshot is taken only while it stands for the latest edits; otherwise the export fails
// with a message and writes nothing.
TEST (WavExportTask, ExportsOnlyASessionThatIsUpToDate)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("take.wav");
    const auto snapshot = makeSnapshot();

    const juce::String waitText ("Wait for the latest edits to finish rendering before exporting");
    struct Case
    {
        const char* name;
        std::function<void (ManualSession&)> change;
        bool captured;
        // Left empty where the general waitText is expected; only the failed render has a message
        // of its own.
        juce::String refusal = {};
    };
    // Each case after the first changes one thing in a session that is otherwise ready, so each
    // condition must block the capture by itself.
    const std::vector<Case> cases {
        { "ready", [] (ManualSession&) {}, true },
        { "the last render failed", [] (ManualSession& s) { s.renderFailure = "The latest edits could not be rendered"; },
          false, "The latest edits could not be rendered. Export again once an edit renders." },
        { "edit not rendered yet", [] (ManualSession& s) { s.renderDirty = true; }, false },
        { "rendering", [] (ManualSession& s) { s.state = ManualSession::State::rendering; }, false },
        { "render job", [] (ManualSession& s)
          { s.renderJob = std::make_unique<kelmora::manual::RenderJob> (
                kelmora::manual::SourceAudio {}, nullptr, std::vector<kelmora::manual::ManualDocument::Note> {}, nullptr,
                kelmora::manual::ManualDocument::AutoTune {}, nullptr, kelmora::manual::AlgorithmKind::soloMelody,
                kelmora::manual::TimeMap {}); },
          false },
        { "analysing", [] (ManualSession& s) { s.state = ManualSession::State::analysing; }, false },
        { "preparation job", [] (ManualSession& s)
          { s.analysisJob = std::make_unique<kelmora::manual::BackgroundJob<ManualSession::Loaded>> (
                "Kelmora preparation", [] (const auto&) { return nullptr; }); },
          false },
    };
    for (const auto& c : cases)
    {
        ManualSession session;
        session.currentSnapshot = snapshot;
        session.state = ManualSession::State::ready;
        c.change (session);

        const auto task = WavExportTask::capture (session, file, liveParams (50.0f));
        // Compares pointers: a captured task shares the session's snapshot object, and a refused
        // one holds null. The parameters are carried over in both cases.
        EXPECT_EQ (task.snapshot, c.captured ? snapshot : nullptr) << c.name;
        EXPECT_EQ (task.params.value().correctionAmount, 50.0f) << c.name;
        if (! c.captured)
        {
            // Capturing never fails by itself; the refusal comes out when the task is run. The
            // "ready" task is not run here, so the shared scratch folder must stay empty
            // throughout.
            EXPECT_EQ (task.run().getErrorMessage(), c.refusal.isEmpty() ? waitText : c.refusal) << c.name;
            EXPECT_TRUE (scratch.entries().isEmpty()) << c.name;
        }
    }
}

// An export that runs out of memory on its thread ends failed with a message, writing nothing.
TEST (WavExportTask, RunningOutOfMemoryEndsFailed)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("take.wav");
    const auto snapshot = makeSnapshot(); // its file buffer alone takes 346 kB
    for (const auto& params : { std::optional<CorrectionParams>(), std::optional (liveParams (100.0f)) })
    {
        ExportRunner runner;
        std::vector<juce::Result> results;
        {
            // 262144 bytes is less than the 43300 * 2 * 4 = 346400 the file buffer needs. The
            // snapshot is built before the limit starts, and the limit's scope ends before the
            // checks below, so only the export is squeezed.
            kelmora::test::AllocationLimit limit (256 * 1024);
            ASSERT_TRUE (runner.start ([task = WavExportTask { snapshot, file, params }] { return task.run(); }).wasOk());
            // A hang guard of about 10 s, counting only the time slept. If it runs out, the result
            // count below fails the test.
            for (int waited = 0; runner.isRunning() && waited < 10000; waited += 2)
                juce::Thread::sleep (2);
            results = runner.takeFinished();
        }
        ASSERT_EQ (results.size(), 1u);
        EXPECT_EQ (results[0].getErrorMessage(), "Not enough memory to export");
        EXPECT_TRUE (scratch.entries().isEmpty());
    }
}
