#include "processor/PluginProcessor.h"
#include "processor/StateAutosave.h"
#include "processor/ProcessorFixtures.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/WorkingCopyLease.h"
#include "platform/WholeFileReplace.h"

#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"
#include "support/WavFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace standalone_autosave_bench
{
constexpr double kRate = 48000.0;
constexpr int kSeconds = 180;

/** A three-minute stereo take at 48 kHz in a 24-bit WAV file (about 52 MB). */
juce::File writeLongTake (const kelmora::test::ScratchFolder& scratch)
{
    juce::AudioBuffer<float> take (2, (int) kRate * kSeconds);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample (channel, i, 0.3f * (float) std::sin (0.01 * i * (channel + 1)));
    const auto file = scratch.file ("long take.wav");
    if (kelmora::test::WavFiles::write (file, take, kRate, 24).failed())
        return {};
    return file;
}

/** What each autosave case runs in: a home of its own (the app's working copies land there), a
    scratch folder holding the three-minute take, and a message thread. */
struct LongTakeSetting
{
    explicit LongTakeSetting (const char* scratchName) : scratch (scratchName), take (writeLongTake (scratch)) {}

    kelmora::test::HomeSandbox home;
    kelmora::test::ScratchFolder scratch;
    kelmora::test::ScopedMessageThread messageThread;
    juce::File take; // empty when it could not be written
};

/** The take bound as an import leaves it: a note every half second, the session ready. */
void bindLongTake (kelmora::manual::ManualSession& session, const juce::File& file)
{
    kelmora::manual::SourceAsset asset;
    asset.id = file.getFileName();
    asset.name = file.getFileNameWithoutExtension();
    asset.path = file.getFullPathName();
    asset.sampleRate = kRate;
    asset.channels = 2;
    asset.length = (juce::int64) kRate * kSeconds;
    asset.hash = "5eedc0ffee5eed01";

    auto analysis = std::make_shared<kelmora::manual::Analysis>();
    analysis->sampleRate = kRate;
    analysis->hopSeconds = 0.005;
    analysis->duration = kSeconds;
    for (int n = 0; n < kSeconds * 2; ++n)
        analysis->notes.push_back ({ n * 0.5, n * 0.5 + 0.3, (float) (55 + (n * 7) % 12), 0.9f });

    session.document.setSource (asset);
    session.document.setAnalysis (analysis);
    session.state = kelmora::manual::ManualSession::State::ready;
    session.setActive (true);
}

/** Pumps until the session's copy of the take (in memory or on disk) is done. */
void pumpUntilTheCopyIsKept (kelmora::manual::ManualSession& session)
{
    session.pump();
    for (int i = 0; i < 60000 && session.embedJob != nullptr; ++i)
    {
        juce::Thread::sleep (1);
        session.pump();
    }
}

/** One autosave of the standalone app right after an edit, with a three-minute stereo
    take loaded and its working copy written: the time it holds the message thread (the
    state taken and handed to the settings file's write queue), the size of the settings
    file it leaves, and the time the queue takes to write and sync it (writeMs). Argument 1:
    another copy of the app shares the folder and holds the copy its own settings name,
    which every save then finds held and keeps recorded. Argument 2: milliseconds every sync
    of the settings file (and of its folder) takes, a slow disk's stand-in (a network home,
    a USB stick, a spinning disk under load).
    Aim: under 20 ms and under 2 MB, whatever the sync takes. */
void standaloneAutosaveWithAThreeMinuteTake (benchmark::State& state)
{
    const LongTakeSetting setting ("autosave-bench");
    const auto& take = setting.take;
    const auto& scratch = setting.scratch;
    if (take == juce::File())
    {
        state.SkipWithError ("the take could not be written");
        return;
    }

    auto processor = kelmora::test::makeStandaloneProcessor();
    auto& session = processor->manualSession;
    bindLongTake (session, take);
    pumpUntilTheCopyIsKept (session);

    std::shared_ptr<const kelmora::manual::WorkingCopyLease> otherApps;
    if (state.range (0) != 0)
    {
        const auto theirs = kelmora::manual::embeddedAudioFolder().getChildFile ("00000000000000ab.wav");
        theirs.replaceWithText ("another app's take");
        otherApps = kelmora::manual::WorkingCopyLease::take (theirs);
        kelmora::manual::recordBeforeSave (theirs.getFileName());
    }

    std::optional<kelmora::WholeFileReplace::SyncForTests> slowDisk;
    if (const auto syncMs = (int) state.range (1); syncMs > 0)
        slowDisk.emplace ([syncMs] (int descriptor)
                          {
                              juce::Thread::sleep (syncMs);
                              return ::fsync (descriptor);
                          });

    const auto settingsFile = scratch.file ("Tallowmere.settings");
    auto settings = kelmora::test::openAppSettings (settingsFile);
    kelmora::StateAutosave autosave ([&processor] { return processor.get(); }, *settings);
    autosave.finishWrites(); // the start's sweep

    double transpose = 0.0, writing = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        transpose = transpose > 0.0 ? 0.0 : 0.5; // every save has an edit to write
        session.document.transpose ({ session.document.getNote (0).id }, transpose);
        session.documentChanged();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        autosave.saveNow();
        const auto handedOver = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (handedOver - start).count());

        state.PauseTiming();
        autosave.finishWrites();
        writing += std::chrono::duration<double> (std::chrono::steady_clock::now() - handedOver).count();
        state.ResumeTiming();
    }
    state.counters["settingsMB"] = (double) settingsFile.getSize() / 1.0e6;
    state.counters["recorded"] = (double) kelmora::manual::keptForSavedState().size();
    state.counters["writeMs"] = writing * 1000.0 / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    processor = nullptr;
}

/** Autosaves while the disk is full: no working copy can be written, and a settings file that
    carries the three-minute take (a third larger than it) fails for lack of room (a file size
    limit plays the full disk). Per save after an edit: the time it holds the message thread
    (the states taken; the queue writes them, the one with the take first and, once that
    failed, the edits alone), the longest of them, and whether the edits reached the settings
    file.
    Aim: the longest hold under 300 ms once (the take's bytes copied into the state that carries
    it), the mean under 30 ms; the edits saved. */
void standaloneAutosaveOnAFullDisk (benchmark::State& state)
{
    const LongTakeSetting setting ("autosave-full-disk-bench");
    const auto& take = setting.take;
    const auto& scratch = setting.scratch;
    if (take == juce::File())
    {
        state.SkipWithError ("the take could not be written");
        return;
    }

    auto processor = kelmora::test::makeStandaloneProcessor();
    auto& session = processor->manualSession;
    session.workingCopyWriter = [] (const juce::File&, const juce::MemoryBlock&, const auto&)
    { return juce::Result::fail ("No space left on device"); };
    bindLongTake (session, take);
    pumpUntilTheCopyIsKept (session);

    const auto settingsFile = scratch.file ("Tallowmere.settings");
    auto settings = kelmora::test::openAppSettings (settingsFile);
    kelmora::StateAutosave autosave ([&processor] { return processor.get(); }, *settings);
    autosave.finishWrites(); // the start's sweep

    rlimit previous {};
    ::getrlimit (RLIMIT_FSIZE, &previous);
    struct sigaction ignore {}, previousAction {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction (SIGXFSZ, &ignore, &previousAction);
    rlimit full = previous;
    full.rlim_cur = (rlim_t) take.getSize();
    ::setrlimit (RLIMIT_FSIZE, &full);

    double longest = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // every save has an edit to write
        session.document.transpose ({ session.document.getNote (0).id }, 0.5);
        session.documentChanged();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        autosave.saveNow();
        const double held = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (held);
        longest = std::max (longest, held);

        state.PauseTiming();
        autosave.finishWrites(); // a save with the take that fails, then the edits without it
        state.ResumeTiming();
    }
    ::setrlimit (RLIMIT_FSIZE, &previous);
    ::sigaction (SIGXFSZ, &previousAction, nullptr);

    state.counters["longestMs"] = longest * 1000.0;
    state.counters["settingsMB"] = (double) settingsFile.getSize() / 1.0e6;
    state.counters["editsSaved"] = settingsFile.existsAsFile() ? 1.0 : 0.0;
    settings->setNeedsToBeSaved (false);
    processor = nullptr;
}
} // namespace standalone_autosave_bench

BENCHMARK (standalone_autosave_bench::standaloneAutosaveWithAThreeMinuteTake)
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 0, 400 })
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations (20);

BENCHMARK (standalone_autosave_bench::standaloneAutosaveOnAFullDisk)
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations (10);
