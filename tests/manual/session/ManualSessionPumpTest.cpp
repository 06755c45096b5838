/*
 * Drives a ManualSession by hand, one pump() per tick, and checks what a tick makes of the results
 * its background jobs hand back. A test typically binds a synthetic sung take or places an already
 * finished job in the session, calls pump(), and then reads the state, the status line and the
 * document. Where real work runs on another thread, the test alternates between sleeping and
 * pumping, because a result enters the session during a tick. Other tests call prepareTake()
 * directly, follow the embedded copy of the take's file through its read, and check the texts that
 * bindMessage() chooses.
 */
#include "manual/session/ManualSession.h"

#include "manual/document/DocumentFixtures.h"
#include "manual/session/AudioFileFixtures.h"
#include "manual/session/BindChecks.h"
#include "manual/session/EmbeddedCopyJob.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/ImportedSungTake.h"
#include "manual/session/SessionPump.h"
#include "support/BackgroundMessageThread.h"
#include "support/HangGuard.h"
#include "support/QuestionSpacing.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmora::manual::manual_session_pump_test
{
namespace
{
using test::ScratchFolder;
using Loaded = ManualSession::Loaded;
using State = ManualSession::State;

using test::bindSungTake;
using test::endedWith;
using test::sungTake;
using test::sungTakeAs;

// A load result that carries nothing but an error text. The tests tell it apart from a null
// result, which stands for an analysis that was stopped.
std::shared_ptr<const Loaded> refusal (const juce::String& error)
{
    auto loaded = std::make_shared<Loaded>();
    loaded->error = error;
    return loaded;
}

/** Lets go, when the test ends, of a reader that still waits in open() for a writer of the pipe
    (a read that failed is tried again by the next tick, after the test's write end has closed). */
struct ReleasesWaitingReaders
{
    // The path is opened again in the destructor, so an object of this type has to be declared
    // after the scratch folder that holds the pipe: it is then destroyed first, while the path
    // still exists.
    juce::File pipe;
    ~ReleasesWaitingReaders()
    {
        // A non-blocking write end opens only while a reader is there, and wakes it; closed, it is an end of file.
        const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        // With no reader waiting, the non-blocking open fails and returns -1, so there is nothing
        // to wake and nothing to close.
        if (fd >= 0)
            ::close (fd);
    }
};

//==============================================================================
TEST (PrepareJob, MakesTheTakeReadyAtTheNewRateAndAnalysesUnvoicedOnlyWhenNotGiven)
{
    const auto& take = *sungTake().loaded;
    ASSERT_NE (take.imported, nullptr);

    // The callback is both progress report and cancel question: returning true lets the work go
    // on, returning false stops it. The values are collected here so that their order can be
    // checked afterwards.
    std::vector<float> seen;
    const auto prepared = prepareTake (take.imported, take.pitchAnalysis, take.unvoiced, 48000.0,
                                       AlgorithmKind::automatic, std::nullopt,
                                       [&seen] (float p) { seen.push_back (p); return true; });
    ASSERT_NE (prepared, nullptr);
    // These comparisons are between shared pointers, so they hold when the very same objects were
    // passed through, not merely equal copies of them.
    EXPECT_EQ (prepared->unvoiced, take.unvoiced) << "given, not analysed again";
    EXPECT_EQ (prepared->imported, take.imported);
    EXPECT_EQ (prepared->pitchAnalysis, take.pitchAnalysis);
    EXPECT_NE (prepared->analysis, nullptr);
    EXPECT_EQ (prepared->playable.sampleRate, 48000.0);
    // The length is scaled by the ratio of the rates and rounded up, so the last partial sample is
    // kept. For example, 44100 samples become exactly 48000, while 44101 give 48001.09 and so
    // 48002.
    EXPECT_EQ (prepared->playable.audio->getNumSamples(),
               (int) std::ceil (take.imported->asset.length * 48000.0 / 44100.0));
    // An assertion and not an expectation, because back() on an empty vector is undefined.
    ASSERT_FALSE (seen.empty());
    EXPECT_EQ (seen.back(), 1.0f);
    // The order is checked from the first report of exactly 0.8f onwards; the values before it are
    // not held to any order here. Repeated values pass, since is_sorted() asks only that none is
    // smaller than the one before.
    EXPECT_TRUE (std::is_sorted (std::find (seen.begin(), seen.end(), 0.8f), seen.end()))
        << "from 0.8 the values climb to 1 over the resampling";

    // A null unvoiced analysis asks prepareTake() to make one, and the empty callback means that
    // nobody is asked about progress or a cancel. The rate is the take's own, which leaves nothing
    // to resample.
    const auto analysed = prepareTake (take.imported, take.pitchAnalysis, nullptr, 44100.0, AlgorithmKind::soloMelody,
                                       AlgorithmKind::soloMelody, {});
    ASSERT_NE (analysed, nullptr);
    ASSERT_NE (analysed->unvoiced, nullptr);
    // Different pointers show that a new analysis was made, where the call above handed the given
    // one through.
    EXPECT_NE (analysed->unvoiced, take.unvoiced);
    EXPECT_EQ (analysed->playable.audio.get(), &take.imported->audio) << "same rate: no copy";
}

TEST (PrepareJob, AStopAtTheFirstQuestionGivesNothing)
{
    const auto& take = *sungTake().loaded;
    // Counts the questions as well as checking the null result: work that went on after the
    // refusal and asked again would bring this to 2.
    int asked = 0;
    EXPECT_EQ (prepareTake (take.imported, take.pitchAnalysis, take.unvoiced, 48000.0, AlgorithmKind::automatic,
                            std::nullopt, [&asked] (float) { ++asked; return false; }),
               nullptr);
    EXPECT_EQ (asked, 1);
}

// A host region's take comes with its pitch analysis only: the preparation analyses its
// unvoiced regions itself, and asks about a cancel as it goes there too (counted, not timed:
// at most a thousand frames of work between two questions, as on an import).
TEST (PrepareJob, ATakeWithoutUnvoicedAnalysisIsPreparedAskingAsItGoes)
{
    auto settings = test::SyntheticVoice::tenor (44100.0);
    // The melody is copied first, because adding to settings.notes while looping over it would
    // invalidate the loop's iterators. Rounds 1 to 5 each add it once more, so the take ends up
    // with six times the original notes.
    const auto first = settings.notes;
    for (int round = 1; round < 6; ++round)
        for (auto note : first)
            settings.notes.push_back (note);
    ScratchFolder folder;
    const auto file = folder.file ("long tenor.wav");
    ASSERT_TRUE (test::WavFiles::write (file, test::SyntheticVoice::render (settings).samples, 44100.0, 24).wasOk());
    const auto take = loadTake (file, 44100.0, AlgorithmKind::automatic, std::nullopt, {});
    ASSERT_NE (take, nullptr);
    // The take must be long enough for the limits below to mean something. Above 2048 frames, a
    // single pass without any question in between would exceed the 1024 frames allowed.
    ASSERT_GT (take->pitchAnalysis->frames.size(), 2048u);

    test::QuestionSpacing spacing;
    const auto prepared = prepareTake (take->imported, take->pitchAnalysis, nullptr, 48000.0, AlgorithmKind::automatic,
                                       std::nullopt,
                                       [&spacing] (float p)
                                       {
                                           spacing.asked (p);
                                           return true;
                                       });
    spacing.ended();
    ASSERT_NE (prepared, nullptr);
    ASSERT_NE (prepared->unvoiced, nullptr);
    // The limits are amounts of work and not times, so a slow or busy machine cannot make the test
    // fail.
    EXPECT_LE (spacing.frames.amount, 1024) << spacing.describe();
    EXPECT_LE (spacing.samples.amount, 65536) << spacing.describe();
}

TEST (PrepareJob, StartPrepareStopsTheRenderAndAnalysesAgain)
{
    ManualSession session;
    session.setProcessingRate (44100.0);
    bindSungTake (session);
    ASSERT_EQ (session.state, State::ready);

    // documentChanged() makes a render due and the tick starts it. Without both there would be no
    // render job for startPrepare() to stop.
    session.documentChanged();
    session.pump();
    ASSERT_NE (session.renderJob, nullptr);
    session.startPrepare (session.imported, session.pitchAnalysis, session.unvoicedAnalysis,
                          AlgorithmKind::automatic, std::nullopt);
    EXPECT_EQ (session.renderJob, nullptr);
    EXPECT_NE (session.analysisJob, nullptr);
    // The prepared take comes back through the analysis job like an import does, so this flag has
    // to mark it as belonging to the notes already in the document.
    EXPECT_TRUE (session.keepDocument);
    EXPECT_EQ (session.state, State::analysing);
    EXPECT_TRUE (session.workPending.load());
}

//==============================================================================
TEST (ManualSessionPump, AnalysisOutcomesSetStateAndStatus)
{
    struct Case
    {
        const char* name;
        // takeBound binds a whole take with its audio and wins over notes; notes alone puts a
        // single note into a document that has no audio behind it.
        bool takeBound, notes;
        // Null for an analysis that was stopped, or a result with an error for a file that was
        // refused.
        std::shared_ptr<const Loaded> result;
        State state;
        juce::String message;
    };
    // The state afterwards depends on what the session still holds. A bound take returns to ready
    // and notes without audio give stoppedWithNotes. With neither, a stop goes back to idle while
    // a refusal gives stoppedEmpty, so that its error has a state of its own.
    const Case cases[] = {
        { "stopped, nothing bound", false, false, nullptr, State::idle, "before" },
        { "stopped, notes kept", false, true, nullptr, State::stoppedWithNotes, "before" },
        { "stopped, a take bound", true, true, nullptr, State::ready, "The analysis stopped; the previous one is kept" },
        { "refused into an empty session", false, false, refusal ("Unsupported audio file"), State::stoppedEmpty,
          "Unsupported audio file" },
        { "refused over notes", false, true, refusal ("Unsupported audio file"), State::stoppedWithNotes,
          "Audio not found or unreadable. Import the same recording to keep your edits." },
    };
    for (const auto& c : cases)
    {
        ManualSession session;
        if (c.takeBound)
            bindSungTake (session);
        else if (c.notes)
            session.document.notes.appendChild (ManualDocument::makeNote (1, 0.5, 1.0, 0.0), nullptr);
        // A known text, set after the binding so that nothing written there remains. Where the
        // table expects "before", the tick must have left the status line alone.
        session.statusMessage = "before";
        // The job has already ended when it is put in place, so the single pump() below collects
        // its result without any waiting.
        session.analysisJob = endedWith (c.result);
        session.state = State::analysing;
        session.pump();

        EXPECT_EQ (session.analysisJob, nullptr) << c.name;
        EXPECT_EQ (session.state, c.state) << c.name;
        EXPECT_EQ (session.statusMessage, c.message) << c.name;
    }
}

TEST (ManualSessionPump, ABoundTakeIsRenderedPublishedAndPlaysItsLength)
{
    ManualSession session;
    // The rate equals the one the take was made at, so the tick can go straight on to rendering.
    // With another rate it would start a preparation first, as the test of a rate change shows.
    session.setProcessingRate (44100.0);
    session.analysisJob = endedWith (sungTake().loaded);
    session.state = State::analysing;
    session.pump();

    // Bound and the first render started in the same tick.
    EXPECT_EQ (session.imported, sungTake().loaded->imported);
    EXPECT_EQ (session.takeAnalysis, sungTake().loaded->analysis);
    EXPECT_EQ (session.preparedRate, 44100.0);
    // The duration is in seconds: the length in samples divided by the take's rate, so 88200
    // samples would give 2.0.
    EXPECT_NEAR (session.takeDuration.load(), (double) session.imported->asset.length / 44100.0, 1e-12);
    EXPECT_GT (session.document.notes.getNumChildren(), 0);
    EXPECT_TRUE (session.document.algorithmState.classified);
    EXPECT_FALSE (session.unreliableNotes);
    EXPECT_EQ (session.state, State::rendering);
    ASSERT_NE (session.renderJob, nullptr);
    EXPECT_TRUE (session.workPending.load());
    EXPECT_TRUE (session.takeExpected.load());

    // The render runs on a thread of its own, and a tick has to collect it. The limit of 20000
    // rounds of 2 ms gives it at least 40 seconds before the loop gives up and the checks below
    // fail.
    for (int i = 0; i < 20000 && session.renderJob != nullptr; ++i)
    {
        juce::Thread::sleep (2);
        session.pump();
    }
    EXPECT_EQ (session.state, State::ready);
    ASSERT_NE (session.currentSnapshot, nullptr);
    EXPECT_EQ (session.playback.currentRate.load(), 44100.0) << "published to the player";
    // -1 is a marker and not a position. A real start is zero or more, so a reader tells the two
    // apart by the sign.
    EXPECT_EQ (session.renderedWarpStart.load(), -1.0) << "no warp: the take plays over its own span";
    EXPECT_FALSE (session.publishedWarp.has_value());
    EXPECT_FALSE (session.workPending.load());
}

TEST (ManualSessionPump, AWarpedRenderPlaysOverItsWarpedSpan)
{
    ManualSession session;
    session.setProcessingRate (44100.0);
    bindSungTake (session);
    const double duration = session.takeDuration.load();

    // The points pair a time with a position. Second 1 of the take is position 2 in its own map,
    // and the chosen map, which advances 1.5 per second, reaches position 2 at 2 / 1.5 = 4/3
    // seconds. Times therefore stretch by 4/3, and a take of 3 seconds would last 4.
    session.takeTempo.points = { { 0.0, 0.0 }, { 1.0, 2.0 } };
    session.tempoChoice.points = { { 0.0, 0.0 }, { 1.0, 1.5 } };
    // Both maps are tagged with the key of the take that is bound now, so this has to come after
    // bindSungTake().
    session.takeTempoSource = session.tempoChoiceSource = session.takeKey();
    session.tempoChoiceStretch = true;
    session.setTimelineStart (1.0);
    // A render can be due before its job exists, so the loop looks at renderDirty as well; with
    // the job alone it could end before the render had started.
    for (int i = 0; i < 20000 && (session.renderJob != nullptr || session.renderDirty); ++i)
    {
        juce::Thread::sleep (2);
        session.pump();
    }

    ASSERT_TRUE (session.publishedWarp.has_value());
    EXPECT_NEAR (session.renderedWarpStart.load(), 4.0 / 3.0, 1e-9);
    EXPECT_NEAR (session.renderedWarpLength.load(), duration * 4.0 / 3.0, 1e-9);
    // The rendered audio itself has the stretched length, not just the published numbers. Two
    // samples of slack allow for rounding at the ends.
    EXPECT_NEAR (session.currentSnapshot->base->getNumSamples(), duration * 4.0 / 3.0 * 44100.0, 2.0);
}

TEST (ManualSessionPump, ARateChangeDuringTheImportPreparesTheTakeAgainAtOnce)
{
    ManualSession session;
    session.setProcessingRate (48000.0);
    // The result's rate differs from the session's, so the tick binds no finished take: it starts
    // another job, stays in analysing and renders nothing from the audio at the old rate.
    session.analysisJob = endedWith (sungTake().loaded); // made at 44.1 kHz
    session.state = State::analysing;
    session.pump();
    EXPECT_EQ (session.state, State::analysing);
    ASSERT_NE (session.analysisJob, nullptr);
    EXPECT_TRUE (session.keepDocument);
    EXPECT_EQ (session.renderJob, nullptr);
}

TEST (ManualSessionPump, ATakeReadOnlyInPartSaysSoInTheStatusLine)
{
    // The fixture's take is shared between tests, so it must not be altered. Copying Loaded copies
    // just the pointer to the imported audio, which is why that object gets a copy of its own
    // before the warning is written.
    auto loaded = std::make_shared<Loaded> (*sungTake().loaded);
    auto take = std::make_shared<ImportedAudio> (*loaded->imported);
    take->readWarning = "The file is cut short: its audio stops after 1.0 s, before the end of its stream";
    loaded->imported = take;

    ManualSession session;
    session.analysisJob = endedWith (loaded);
    session.state = State::analysing;
    session.pump();

    EXPECT_EQ (session.imported, take);
    // Compared by its beginning, which leaves room for further text after the warning.
    EXPECT_TRUE (session.statusMessage.startsWith (take->readWarning)) << session.statusMessage;
}

TEST (ManualSessionPump, AReloadThatFindsAnotherRecordingKeepsTheNotes)
{
    ManualSession session;
    auto asset = test::tenSecondTake();
    // A hash that differs from the sung take's is what makes the loaded recording another one.
    asset.hash = "ffffffffffffffff";
    session.document.setSource (asset);
    session.document.notes.appendChild (ManualDocument::makeNote (1, 0.5, 1.0, 0.0), nullptr);
    // Marks the load as a reload for the notes already there. The tick then compares the
    // recordings and, on a mismatch, leaves source and notes alone instead of binding the new
    // audio.
    session.keepDocument = true;
    session.analysisJob = endedWith (sungTake().loaded);
    session.state = State::analysing;
    session.pump();

    EXPECT_EQ (session.state, State::stoppedWithNotes);
    EXPECT_EQ (session.statusMessage,
               "The recording has changed since these edits were made. Import the original recording to keep them.");
    EXPECT_EQ (session.document.source.hash, "ffffffffffffffff");
    EXPECT_EQ (session.imported, nullptr);
    EXPECT_FALSE (session.takeExpected.load());
}

TEST (ManualSessionPump, TheSameRecordingFromElsewhereOnlyRelinks)
{
    ManualSession session;
    bindSungTake (session);
    // The edit makes the notes differ from what detection gives, so finding them unchanged later
    // shows that they were kept and not detected again.
    ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, 1.0));
    const auto edited = session.document.getNotes();

    // Emptied so that the last check can tell that relinking the file says nothing to the user.
    session.statusMessage.clear();
    // Just the path and the name change. The id and the hash stay, and with them the identity of
    // the recording.
    session.analysisJob = endedWith (sungTakeAs ([] (SourceAsset& asset)
                                                 {
                                                     asset.path = "/elsewhere/tenor-copy.wav";
                                                     asset.name = "tenor-copy";
                                                 }));
    session.pump();

    EXPECT_EQ (session.document.getNotes(), edited);
    EXPECT_EQ (session.document.source.path, "/elsewhere/tenor-copy.wav");
    EXPECT_EQ (session.document.source.id, sungTake().loaded->imported->asset.id);
    EXPECT_TRUE (session.statusMessage.isEmpty());
}

TEST (ManualSessionPump, TheOfflineExportWarningStaysUntilReplaced)
{
    ManualSession session;
    // The tick takes this flag over: it turns it into a status text and clears it, so a later
    // export can raise it again.
    session.offlineExportTooEarly.store (true);
    session.pump();
    EXPECT_EQ (session.statusMessage, "An offline export started before the Manual edits were ready, so part of it may "
                                      "be uncorrected. Export again.");
    EXPECT_FALSE (session.offlineExportTooEarly.load());
    EXPECT_EQ (session.state, State::idle);
    // A tick without a new warning must not wipe the text, or the user would have no time to read
    // it.
    session.pump();
    EXPECT_TRUE (session.statusMessage.startsWith ("An offline export"));
}

TEST (ManualSessionPump, HostAudioOfAnotherIdentityIsComparedWithTheNotes)
{
    // The same performance under a new identity keeps the notes and moves the tempo maps along.
    ManualSession session;
    bindSungTake (session);
    session.hostRegionMode = true;
    session.takeTempoSource = session.takeKey();
    const auto notes = session.document.getNotes();

    // The id and the hash change while the length stays, so the session has to compare the audio
    // with the notes instead of relying on the identity.
    session.analysisJob = endedWith (sungTakeAs ([] (SourceAsset& asset)
                                                 {
                                                     asset.id = "host-region";
                                                     asset.hash = "0000000000000001";
                                                 }));
    session.pump();
    EXPECT_EQ (session.statusMessage, "The host's audio changed level or format; your edits were kept");
    EXPECT_EQ (session.document.getNotes(), notes);
    EXPECT_EQ (session.document.source.hash, "0000000000000001");
    // The key is built from the source's id and hash, so it changed with them. Had the tempo map's
    // tag not been moved along, it would still name the old take.
    EXPECT_EQ (session.takeTempoSource, session.takeKey());

    // Audio of another length is another performance.
    session.analysisJob = endedWith (sungTakeAs ([] (SourceAsset& asset)
                                                 {
                                                     asset.id = "host-region";
                                                     asset.hash = "0000000000000002";
                                                     // 4410 samples are a tenth of a second at 44.1 kHz.
                                                     asset.length -= 4410;
                                                 }));
    session.pump();
    EXPECT_EQ (session.statusMessage,
               "The host's audio changed, so the notes were detected again (Repair menu: restore the earlier edits)");
    EXPECT_EQ (session.document.source.hash, "0000000000000002");
}

//==============================================================================
TEST (ManualSessionPump, TheTakesFileIsEmbeddedOnceAndNotAboveOneGibibyte)
{
    ManualSession session;
    bindSungTake (session);
    ASSERT_TRUE (test::pumpUntil (session, [&] { return session.getEmbeddedAudio().bytes != nullptr; }));
    {
        // embeddedAudio is guarded by sessionMutex, so direct access takes the lock. The block
        // ends before the next pump(), because a std::mutex must not be locked again by the thread
        // that holds it.
        const std::lock_guard<std::mutex> lock (session.sessionMutex);
        ASSERT_NE (session.embeddedAudio.bytes, nullptr);
        EXPECT_EQ ((juce::int64) session.embeddedAudio.bytes->getSize(), sungTake().file.getSize());
        EXPECT_EQ (session.embeddedAudio.extension, ".wav");
        EXPECT_EQ (session.embeddedAudio.hash, session.document.source.hash);
    }
    EXPECT_EQ (session.embedJob, nullptr);
    session.pump();
    EXPECT_EQ (session.embedJob, nullptr) << "not read again";

    // A sparse file just over 1 GiB under the same take's path: referenced, not read.
    ManualSession large;
    bindSungTake (large);
    // Waits out a read of the take's own file, which could otherwise fill the copy that is emptied
    // below.
    ASSERT_TRUE (test::pumpUntil (large, [&] { return large.embedJob == nullptr; }));
    ScratchFolder folder;
    const auto big = folder.file ("big.wav");
    big.create();
    // One byte over 2^30, so 1073741825 bytes: the smallest size above the limit. resize_file()
    // needs an existing file, hence the create() before it.
    std::filesystem::resize_file (big.getFullPathName().toStdString(), (std::uintmax_t (1) << 30) + 1);
    auto relinked = large.document.source;
    relinked.path = big.getFullPathName();
    large.document.relink (relinked);
    {
        const std::lock_guard<std::mutex> lock (large.sessionMutex);
        // With the copy gone but the take still bound, the next tick has a reason to look at the
        // file again.
        large.embeddedAudio = {};
    }
    // Taken before two ticks, of which the first raises the notice. A second notice from the
    // second tick would make the difference 2.
    const int changes = large.changeCount;
    large.pump();
    large.pump();
    {
        const std::lock_guard<std::mutex> lock (large.sessionMutex);
        EXPECT_EQ (large.embeddedAudio.bytes, nullptr);
    }
    const auto said = large.notices.all().joinIntoString (" ");
    EXPECT_TRUE (said.contains ("refers to it")) << said;
    EXPECT_EQ (large.changeCount, changes + 1) << "said once";
}

TEST (ManualSessionPump, TheEmbeddedCopyIsReadOffTheMessageThread)
{
    // The take's "file" is a pipe that holds nothing until the test writes it:
    // a tick that read the file itself could not return before then.
    ManualSession session;
    bindSungTake (session);
    ASSERT_TRUE (test::pumpUntil (session, [&] { return session.embedJob == nullptr; }));
    session.setEmbeddedAudio ({});

    ScratchFolder folder;
    const auto pipe = folder.file ("take.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    auto relinked = session.document.source;
    relinked.path = pipe.getFullPathName();
    session.document.relink (relinked);

    // Held open read-write, so that a reader's open never waits for a writer.
    const int writeEnd = ::open (pipe.getFullPathName().toRawUTF8(), O_RDWR);
    ASSERT_GE (writeEnd, 0);
    const ReleasesWaitingReaders releaseAtTheEnd { pipe };
    // The tick runs on another thread so that this one can notice when it does not return.
    auto tick = std::async (std::launch::async, [&] { session.pump(); });
    // A hang guard of a minute; a tick that waits for the file is let go below, once the pipe is written.
    const bool tickReturned = tick.wait_for (std::chrono::seconds (60)) == std::future_status::ready;
    // An expectation and not an assertion: returning here would wait in the destructor of the
    // future from std::async, with the pipe still unwritten and the tick perhaps blocked on it.
    EXPECT_TRUE (tickReturned) << "the tick waited for the take's file";
    // embedJob is looked at only after the tick has ended, since the tick's thread may still be
    // writing it before that.
    if (tickReturned)
        EXPECT_NE (session.embedJob, nullptr) << "the read runs on a job";

    const juce::String content ("RIFF and the rest of a take");
    // The text is 27 bytes, far below what a pipe holds, so the write completes at once even if no
    // reader has come yet.
    EXPECT_EQ (::write (writeEnd, content.toRawUTF8(), content.getNumBytesAsUTF8()), (ssize_t) content.getNumBytesAsUTF8());
    {
        // The write end closes only once a reader has taken everything: a pipe drops
        // what it holds when its last end closes, and a reader that opened it after
        // that would wait for a writer for good. The job's thread may open it late, so
        // nothing here gives up: a read that never comes ends the process instead.
        const test::HangGuard guard ("the read of the take's pipe", std::chrono::seconds (60));
        // queued starts at 1 to get the loop going. FIONREAD then replaces it with the number of
        // bytes still unread: 27 until the job's read takes them, then 0.
        for (int queued = 1; queued > 0;)
        {
            if (::ioctl (writeEnd, FIONREAD, &queued) != 0)
            {
                ADD_FAILURE() << "the pipe's queue cannot be read";
                break;
            }
            if (queued > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
    ::close (writeEnd);
    // The session belongs to the tick's thread until this returns; pumping it from here any
    // earlier would be a race.
    tick.wait();

    ASSERT_TRUE (test::pumpUntil (session, [&] { return session.getEmbeddedAudio().bytes != nullptr; },
                                  std::chrono::seconds (60)));
    const auto embedded = session.getEmbeddedAudio();
    EXPECT_EQ (embedded.bytes->toString(), content);
    EXPECT_EQ (embedded.hash, session.document.source.hash);
    EXPECT_EQ (session.embedJob, nullptr);
}

TEST (ManualSessionPump, AReadForAnotherTakeIsDropped)
{
    ManualSession session;
    bindSungTake (session);
    ASSERT_TRUE (test::pumpUntil (session, [&] { return session.embedJob == nullptr; }));
    session.setEmbeddedAudio ({});

    // A read that ends after the take has changed leaves nothing of the old take behind.
    session.embedJob = std::make_unique<EmbeddedCopyJob> (sungTake().file, "00000000000000ff");
    session.embedJob->start();
    // Waits without pumping, so that the read has ended before the session looks at it for the
    // first time.
    while (session.embedJob->getState() == JobState::running)
        juce::Thread::sleep (1);
    session.pump();
    EXPECT_NE (session.getEmbeddedAudio().hash, "00000000000000ff");
    ASSERT_TRUE (test::pumpUntil (session, [&] { return session.getEmbeddedAudio().bytes != nullptr; }));
    EXPECT_EQ (session.getEmbeddedAudio().hash, session.document.source.hash) << "the take's own file is read instead";
}

TEST (ManualSessionPump, DocumentChangesFromAnotherThreadReachTheMessageThread)
{
    test::BackgroundMessageThread messageThread;
    std::unique_ptr<ManualSession> session;
    // The session is made on the message thread, and deleted there at the end, so the test's own
    // thread merely reads it in between.
    messageThread.runAndWait ([&] { session = std::make_unique<ManualSession>(); });
    const int changes = session->changeCount;
    std::thread other ([&] { session->documentChanged(); });
    // After the join, whatever documentChanged() posted is already queued, and the next
    // runAndWait() comes behind it.
    other.join();

    bool dirty = false;
    int changesAfter = 0;
    messageThread.runAndWait ([&] { dirty = session->renderDirty; changesAfter = session->changeCount; });
    EXPECT_TRUE (dirty);
    EXPECT_GT (changesAfter, changes);
    messageThread.runAndWait ([&] { session.reset(); });
}

//==============================================================================
TEST (BindChecks, MessagesAfterBinding)
{
    struct Case
    {
        bool setAside, same, user;
        const char* message;
    };
    // Edits set aside decide first, then whether the performance is the same; user picks between
    // the wording for an import and the one for the host's audio. With neither of the first two
    // there is nothing to say, whoever brought the audio.
    const Case cases[] = {
        { true, false, true,
          "A different recording was imported; the earlier edits are kept aside (Algorithm menu: Restore earlier edits)" },
        { true, false, false,
          "The host's audio changed, so the notes were detected again (Repair menu: restore the earlier edits)" },
        { false, true, true, "Same performance as before (level or format changed); your edits were kept" },
        { false, true, false, "The host's audio changed level or format; your edits were kept" },
        { false, false, true, "" },
        { false, false, false, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bindMessage (c.setAside, c.same, c.user), juce::String (c.message));
}
} // namespace
} // namespace kelmora::manual

namespace kelmora::manual::manual_session_pump_test
{
namespace
{
TEST (ManualSessionPump, AReanalysisSaysWhatBecameOfTheEditsItWasToBringBack)
{
    struct Case
    {
        const char* name;
        bool olderAside;     // replacedEdits holds an archive before the re-analysis ends
        int pending;         // 0: no pendingRestore, 1: the edited document, 2: an archive that cannot load
        const char* message;
    };
    // The hint at the Algorithm menu appears whenever older edits are still set aside after the
    // re-analysis, so it is also the text for an archive that could not be loaded.
    const Case cases[] = {
        { "nothing to bring back", false, 0, "Analysed again as Solo Melody" },
        { "older edits aside", true, 0, "Analysed again as Solo Melody (Algorithm menu: restore earlier edits)" },
        { "edits brought back", false, 1, "The earlier edits are back, analysed as Solo Melody" },
        { "edits that cannot load", true, 2,
          "Analysed again as Solo Melody (Algorithm menu: restore earlier edits)" },
    };
    for (const auto& c : cases)
    {
        ManualSession session;
        bindSungTake (session);
        ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, 1.0));
        const auto edited = session.document.getNotes();
        // Comparing two ValueTrees asks whether they share the same underlying data, so this tree
        // and the broken one below stay distinct although they have the same type and no content.
        const juce::ValueTree older ("KELMORA_MANUAL");
        if (c.olderAside)
            session.replacedEdits = older;
        const juce::ValueTree broken ("KELMORA_MANUAL");
        // Saved after the transposition, so loading this archive is what makes the final notes
        // equal to the edited ones.
        if (c.pending == 1)
            session.pendingRestore = session.document.save();
        if (c.pending == 2)
            session.pendingRestore = broken;

        // Makes the tick treat the finished job as a re-analysis, which then reports the algorithm
        // and tries the pending edits.
        session.reanalysisPending = true;
        session.analysisJob = endedWith (sungTake().loaded);
        session.pump();

        EXPECT_EQ (session.statusMessage, juce::String (c.message)) << c.name;
        EXPECT_FALSE (session.reanalysisPending) << c.name;
        EXPECT_FALSE (session.pendingRestore.isValid()) << c.name;
        // Both sides are truth values: the notes must match the edited ones exactly in the case
        // that brings them back, and must differ in the others, where the fresh detection stays.
        EXPECT_EQ (session.document.getNotes() == edited, c.pending == 1) << c.name;
        if (c.pending == 2)
        {
            EXPECT_EQ (session.replacedEdits, broken) << "set aside, never dropped";
            // The broken archive takes the place of the older edits, which move to the list behind
            // it, so neither is lost. The size is asserted before the first entry is read.
            ASSERT_EQ (session.olderReplacedEdits.size(), 1u);
            EXPECT_EQ (session.olderReplacedEdits[0], older);
        }
    }
}
} // namespace
} // namespace kelmora::manual
