/*
 * Checks how a ManualSession lives with threads: when its timer runs, where deferred calls end up,
 * and what its destructor stops and waits for. The tests run with no message manager, with this
 * thread as the message thread, or with a separate one, since the session behaves differently in
 * each setting. Further tests set members directly, call changed() and read the atomics it
 * publishes for the audio thread. The last ones cover the processing rate, which is stored at once
 * but prepared on the message thread, and some small operations with their limits.
 */
#include "manual/session/ManualSession.h"

#include "manual/document/DocumentFixtures.h"
#include "support/AllocationGuard.h"
#include "support/BackgroundMessageThread.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace kelmora::manual
{
// The tests ask about the timer through this type. It stands in the named namespace because a type
// in the unnamed one below could not be named from any other source file.
struct ManualSessionProbe
{
    static bool timerRunning (const ManualSession& session) { return session.isTimerRunning(); }
};

namespace
{
using test::ScopedMessageThread;

/** Runs fn on a thread of its own and waits for it, the way a host or audio thread calls in. */
template <typename Fn>
void onOtherThread (Fn&& fn)
{
    // The join makes it possible for fn to capture the caller's locals by reference, and lets the
    // caller read plain variables that fn wrote without any further locking.
    std::thread other (std::forward<Fn> (fn));
    other.join();
}

/** A load job that spins until it is told to stop, as a long import does. */
std::unique_ptr<BackgroundJob<ManualSession::Loaded>> makeJobUntilCancelled (std::shared_ptr<std::atomic<bool>> returned)
{
    // The flag is shared and captured by value, so it outlives the session and the job and can be
    // read after both are gone.
    return std::make_unique<BackgroundJob<ManualSession::Loaded>> (
        "test load",
        [returned] (const BackgroundJob<ManualSession::Loaded>::ProgressCallback& progress)
        {
            // progress() returns false once the job is cancelled, which is the only way out of
            // this loop.
            while (progress (0.5f))
                juce::Thread::sleep (1);
            // Set after the loop, so a true flag shows two things: the job was cancelled, and its
            // function got as far as this line.
            returned->store (true);
            return std::shared_ptr<const ManualSession::Loaded>();
        });
}

// The values a session must have before any tick or call, with or without a timer. Other threads
// may read the atomics from the first moment, so they need meaningful starting values and not just
// a later update.
void expectFreshState (const ManualSession& session)
{
    EXPECT_FALSE (session.workPending.load());
    EXPECT_FALSE (session.takeExpected.load());
    EXPECT_FALSE (session.offlineExportTooEarly.load());
    EXPECT_FALSE (session.active.load());
    EXPECT_FALSE (session.hearOriginal.load());
    EXPECT_TRUE (session.liveAutoTune.load());
    EXPECT_TRUE (session.graphExpanded.load());
    EXPECT_EQ (session.timelineStart.load(), 0.0);
    EXPECT_EQ (session.takeDuration.load(), 0.0);
    // Below zero means that no warped render is published. Zero would not do as the marker,
    // because it is a possible start.
    EXPECT_EQ (session.renderedWarpStart.load(), -1.0);
    EXPECT_EQ (session.renderedWarpLength.load(), 0.0);
    EXPECT_EQ (session.processingRate.load(), 0.0);
    EXPECT_EQ (session.transferSlot.load(), nullptr);
    EXPECT_EQ (session.transferInUse.load(), nullptr);
    EXPECT_EQ (session.playback.currentRate.load(), 0.0);
    EXPECT_EQ (session.state, ManualSession::State::idle);
    EXPECT_EQ (session.changeCount, 0);
    EXPECT_EQ (session.playbackRate, 0.0);
    EXPECT_EQ (session.defaultAlgorithm, AlgorithmKind::automatic);
    EXPECT_EQ (session.lastRenderKind, AlgorithmKind::soloMelody);
    EXPECT_EQ (session.tempoChoiceMode, 1);
    EXPECT_FALSE (session.hostRegionMode);
    EXPECT_NE (session.aliveToken, nullptr);
    EXPECT_FALSE (session.document.source.isValid());
}

//==============================================================================
TEST (ManualSessionLifetime, WithoutMessageManagerNoTimerRuns)
{
    // Asserted because a message manager left over from an earlier test would start the timer and
    // make the rest meaningless. The call looks for an instance without making one.
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);

    auto session = std::make_unique<ManualSession>();
    EXPECT_FALSE (ManualSessionProbe::timerRunning (*session));
    expectFreshState (*session);
    // Destroyed before the last check, so that it covers the destructor as well as the
    // constructor.
    session.reset();

    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr) << "the session must not create one";
}

TEST (ManualSessionLifetime, WithMessageManagerTheTimerRunsUntilDestruction)
{
    ScopedMessageThread messageThread;

    auto session = std::make_unique<ManualSession>();
    EXPECT_TRUE (ManualSessionProbe::timerRunning (*session));
    expectFreshState (*session);

    // Let a few ticks go by, then make sure none arrives at the freed object.
    juce::Thread::sleep (120);
    test::dispatchPendingMessages();
    // Deleted between two rounds of dispatching: ticks have been delivered before it, and a tick
    // that was still queued would be delivered by the second round.
    session.reset();
    juce::Thread::sleep (120);
    test::dispatchPendingMessages();
}

TEST (ManualSessionLifetime, DeletedOnAHostThreadWaitsForTheDeferredCallThatIsRunning)
{
    test::BackgroundMessageThread messageThread;
    auto session = std::make_unique<ManualSession>();

    // Written on the message thread and read on this one, hence atomic.
    std::atomic<bool> started { false }, ended { false };
    // The raw pointer is captured because the unique_ptr itself is being reset by this thread
    // meanwhile: reset() replaces the stored pointer before it deletes the object, so going
    // through the unique_ptr could find null.
    session->onMessageThreadLater ([&, s = session.get()]
                                   {
                                       started = true;
                                       juce::Thread::sleep (100);
                                       s->setProcessingRate (48000.0); // the session is still whole
                                       ended = true;
                                   });
    // The deletion must fall into the middle of the call. Before the call has begun it would be a
    // pending one, which is dropped instead of waited for.
    while (! started.load())
        juce::Thread::sleep (1);

    session.reset(); // this test's thread plays the host's
    EXPECT_TRUE (ended.load()) << "the deletion went on while a deferred call still used the session";
}

TEST (ManualSessionLifetime, DestructionCancelsTheJobsAndWaitsForThem)
{
    auto loadReturned = std::make_shared<std::atomic<bool>> (false);
    auto scanReturned = std::make_shared<std::atomic<bool>> (false);
    {
        ManualSession session;
        // Two jobs held in different members, so that the destructor has to stop each of them.
        // Both spin until cancelled, and one that was overlooked would leave its flag false or
        // never let the scope end.
        session.analysisJob = makeJobUntilCancelled (loadReturned);
        session.scanJob = makeJobUntilCancelled (scanReturned);
        session.analysisJob->start();
        session.scanJob->start();
    }
    EXPECT_TRUE (loadReturned->load());
    EXPECT_TRUE (scanReturned->load());
}

TEST (ManualSessionLifetime, DestructionDeletesAnUnacceptedScanRecording)
{
    const kelmora::test::ScratchFolder scratch ("scan");
    const auto folder = scratch.folder;
    const auto recording = folder.getChildFile ("scan.wav");
    const auto unrelated = folder.getChildFile ("keep.wav");
    ASSERT_TRUE (recording.replaceWithText ("RIFF"));
    ASSERT_TRUE (unrelated.replaceWithText ("RIFF"));

    {
        ManualSession session;
        // Holding the file in scanFile is all it takes for the session to own the recording; the
        // destructor deletes it unless it was accepted before.
        session.scanFile = recording;
    }
    EXPECT_FALSE (recording.exists());
    EXPECT_TRUE (unrelated.exists());

    {
        ManualSession withoutScan; // no recording: nothing on disk is touched
    }
    EXPECT_TRUE (unrelated.exists());
    folder.deleteRecursively();
}

//==============================================================================
TEST (ManualSessionDeferredCalls, WithoutMessageManagerRunAtOnceOnTheCallingThread)
{
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    ManualSession session;

    std::thread::id ranOn;
    std::thread::id caller;
    // The call comes from another thread on purpose: from the test's own thread, running at once
    // would look the same as running on the creating thread.
    onOtherThread ([&]
                   {
                       caller = std::this_thread::get_id();
                       session.onMessageThreadLater ([&] { ranOn = std::this_thread::get_id(); });
                   });
    EXPECT_EQ (ranOn, caller);
}

TEST (ManualSessionDeferredCalls, OnTheMessageThreadRunAtOnce)
{
    ScopedMessageThread messageThread;
    ManualSession session;

    // A plain bool is enough, because the call has to finish on this thread before
    // onMessageThreadLater() returns.
    bool ran = false;
    session.onMessageThreadLater ([&] { ran = true; });
    EXPECT_TRUE (ran);
}

TEST (ManualSessionDeferredCalls, FromAnotherThreadRunLaterOnTheMessageThread)
{
    ScopedMessageThread messageThread;
    ManualSession session;

    std::atomic<int> runs { 0 };
    std::atomic<bool> onMessageThread { false };
    onOtherThread ([&]
                   {
                       session.onMessageThreadLater ([&]
                                                     {
                                                         ++runs;
                                                         onMessageThread = juce::MessageManager::getInstance()
                                                                               ->isThisTheMessageThread();
                                                     });
                   });
    // This thread is the message thread and has not dispatched anything since, so a posted call
    // cannot have run yet.
    EXPECT_EQ (runs.load(), 0) << "posted, not run on the caller";

    test::dispatchPendingMessages();
    EXPECT_EQ (runs.load(), 1);
    EXPECT_TRUE (onMessageThread.load());
}

TEST (ManualSessionDeferredCalls, DoNothingOnceTheSessionIsGone)
{
    ScopedMessageThread messageThread;
    auto session = std::make_unique<ManualSession>();

    bool ran = false;
    auto captured = std::make_shared<int> (0);
    // The value is moved into the closure that the other thread runs, and that closure is gone
    // after the join. From then on the deferred call alone keeps it alive, so an expired pointer
    // at the end shows that the call was destroyed too.
    std::weak_ptr<int> capturedAlive = captured;
    onOtherThread ([&, captured = std::move (captured)]
                   { session->onMessageThreadLater ([&ran, captured] { ran = true; }); });

    // The order matters: the call is still queued when the session goes, and the dispatch
    // afterwards must find that it has nothing left to run on.
    session.reset();
    test::dispatchPendingMessages();
    EXPECT_FALSE (ran);
    EXPECT_TRUE (capturedAlive.expired()) << "the dropped call releases what it held";
}

TEST (ManualSessionDeferredCalls, AreDroppedWhileTheMessageManagerShutsDown)
{
    ScopedMessageThread messageThread;
    ManualSession session;
    // Marks the message manager as stopping while the object itself still exists, so the session
    // has to ask about more than its presence.
    juce::MessageManager::getInstance()->stopDispatchLoop();

    std::atomic<bool> ran { false };
    onOtherThread ([&] { session.onMessageThreadLater ([&] { ran = true; }); });
    test::dispatchPendingMessages();
    EXPECT_FALSE (ran.load());
}

//==============================================================================
struct PublishedCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and have to
    // work on the session they are given.
    void (*arrange) (ManualSession&);
    // Expected after changed(), like takeExpected below, and not straight after arrange().
    bool workPending;
    bool takeExpected;
};

class ManualSessionPublishedFlags : public testing::TestWithParam<PublishedCase>
{
};

TEST_P (ManualSessionPublishedFlags, FollowTheSessionState)
{
    ManualSession session;
    GetParam().arrange (session);
    // Read after arrange(), which may count changes of its own.
    const int before = session.changeCount;
    // arrange() mostly writes members directly, and this call is what derives the two flags from
    // them.
    session.changed();

    EXPECT_EQ (session.changeCount, before + 1);
    EXPECT_EQ (session.workPending.load(), GetParam().workPending);
    EXPECT_EQ (session.takeExpected.load(), GetParam().takeExpected);
}

void withValidSource (ManualSession& session)
{
    session.document.setSource (test::tenSecondTake());
}

// In these cases work is pending when a job is held, a render or a host restore is due, or the
// state is analysing or rendering. A take is expected with a valid source or in host region mode,
// unless the session has stopped; the state stoppedWithNotes outweighs even a valid source.
const PublishedCase publishedCases[] = {
    { "Empty", [] (ManualSession&) {}, false, false },
    { "ValidSourceReady",
      [] (ManualSession& s)
      {
          withValidSource (s);
          s.state = ManualSession::State::ready;
      },
      false, true },
    { "InvalidSource",
      [] (ManualSession& s)
      {
          auto asset = test::tenSecondTake();
          // The rate makes the asset invalid, and an invalid source counts like none at all.
          asset.sampleRate = 4000.0;
          s.document.setSource (asset);
      },
      false, false },
    { "HostRegionWithoutSource", [] (ManualSession& s) { s.hostRegionMode = true; }, false, true },
    { "StoppedWithNotes",
      [] (ManualSession& s)
      {
          withValidSource (s);
          s.state = ManualSession::State::stoppedWithNotes;
      },
      false, false },
    { "StoppedEmptyInHostRegion",
      [] (ManualSession& s)
      {
          s.hostRegionMode = true;
          s.state = ManualSession::State::stoppedEmpty;
      },
      false, false },
    { "RenderDueWithoutJob", [] (ManualSession& s) { s.renderDirty = true; }, true, false },
    { "HostRestorePending", [] (ManualSession& s) { s.pendingHostRestores = 1; }, true, false },
    { "AnalysisJobHeld",
      [] (ManualSession& s)
      { s.analysisJob = makeJobUntilCancelled (std::make_shared<std::atomic<bool>> (false)); },
      true, false },
    { "RenderJobHeld",
      [] (ManualSession& s)
      {
          // The job gets empty inputs and is never started. Holding it is enough to count as
          // pending work, whatever the state says.
          s.renderJob = std::make_unique<RenderJob> (SourceAudio {}, nullptr, std::vector<ManualDocument::Note> {},
                                                     nullptr, ManualDocument::AutoTune {}, nullptr,
                                                     AlgorithmKind::soloMelody, TimeMap {});
      },
      true, false },
    { "Analysing",
      [] (ManualSession& s)
      {
          withValidSource (s);
          s.state = ManualSession::State::analysing;
      },
      true, true },
    { "Rendering",
      [] (ManualSession& s)
      {
          withValidSource (s);
          s.state = ManualSession::State::rendering;
      },
      true, true },
};

// The name becomes part of the test's name, so each entry needs a unique one made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P (ManualSession, ManualSessionPublishedFlags, testing::ValuesIn (publishedCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ManualSessionPublishedFlagsEdits, AnEditKeepsWorkPendingUntilItIsRendered)
{
    ManualSession session;
    withValidSource (session);
    // The state stays ready after the edit, so the pending work seen below must come from
    // renderDirty and not from the state.
    session.state = ManualSession::State::ready;

    session.documentChanged();
    EXPECT_TRUE (session.renderDirty);
    EXPECT_TRUE (session.workPending.load());
    EXPECT_TRUE (session.takeExpected.load());

    session.changed(); // an unrelated change does not clear the due render
    EXPECT_TRUE (session.workPending.load());
}

TEST (ManualSessionPublishedFlagsEdits, InterfaceSwitchesStoreAndCountAChange)
{
    ManualSession session;
    // Each pair joins a setter with the flag it must store, so one loop can cover all four.
    const std::pair<void (ManualSession::*) (bool), std::atomic<bool> ManualSession::*> switches[] = {
        { &ManualSession::setActive, &ManualSession::active },
        { &ManualSession::setHearOriginal, &ManualSession::hearOriginal },
        { &ManualSession::setLiveAutoTune, &ManualSession::liveAutoTune },
        { &ManualSession::setGraphExpanded, &ManualSession::graphExpanded },
    };

    for (const auto& [setter, flag] : switches)
        for (const bool value : { true, false })
        {
            // A call counts as a change even when the value was there before: liveAutoTune starts
            // out true, and setting it to true still raises the count by one.
            const int before = session.changeCount;
            (session.*setter) (value);
            EXPECT_EQ ((session.*flag).load(), value);
            EXPECT_EQ (session.changeCount, before + 1);
        }
}

TEST (ManualSessionPublishedFlagsEdits, AudioThreadReadsWhileTheMessageThreadChangesThem)
{
    // Meant for the ThreadSanitizer build: every cross-thread member must be an atomic,
    // and the audio thread's reads must neither lock nor allocate.
    ManualSession session;
    withValidSource (session);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
                       {
                           test::AllocationGuard guard;
                           while (! stop.load())
                           {
                               const bool manualOn = session.active.load() && session.takeExpected.load();
                               // A warped render brings a start of its own; with the marker below
                               // zero the take plays from the timeline start.
                               const double start = session.renderedWarpStart.load() >= 0.0
                                                        ? session.renderedWarpStart.load()
                                                        : session.timelineStart.load();
                               // In this test the audio thread is the only one to touch
                               // liveParamsActive and liveParams, unlike the members it merely
                               // reads.
                               session.liveParamsActive = session.active.load() && session.liveAutoTune.load();
                               session.liveParams.retuneMs = static_cast<float> (start);
                               if (manualOn && session.workPending.load() && session.hearOriginal.load())
                                   session.offlineExportTooEarly.store (session.takeDuration.load() < 0.0);
                               (void) session.renderedWarpLength.load();
                               (void) session.transferSlot.load();
                               ++blocks;
                           }
                           EXPECT_EQ (guard.count(), 0u);
                       });

    // Both conditions keep the loop going: at least 200 changes, and as many more as it takes for
    // the audio thread to get through 100 blocks. A thread that starts late therefore still
    // overlaps with the changes.
    for (int i = 0; i < 200 || blocks.load() < 100; ++i)
    {
        // The periods 2, 3 and 4 make the switches meet in different combinations, repeating after
        // 12 rounds.
        session.setActive (i % 2 == 0);
        session.setHearOriginal (i % 3 == 0);
        session.setTimelineStart (i * 0.5);
        session.renderDirty = i % 4 == 0;
        session.changed();
    }
    stop = true;
    audio.join();
    EXPECT_GE (blocks.load(), 100);
}

//==============================================================================
TEST (ManualSessionProcessingRate, FromAnotherThreadStoresAtOnceAndPreparesOnTheMessageThread)
{
    ScopedMessageThread messageThread;
    ManualSession session;

    onOtherThread ([&] { session.setProcessingRate (48000.0); });
    EXPECT_EQ (session.processingRate.load(), 48000.0) << "stored on the caller's thread";
    // A rate of 0 means that the player has not been prepared. Two variables are needed because
    // the new rate is known to other threads before the player follows.
    EXPECT_EQ (session.playbackRate, 0.0) << "the player is prepared on the message thread only";

    test::dispatchPendingMessages();
    EXPECT_EQ (session.playbackRate, 48000.0);

    // A second, different rate shows that preparing is not limited to the first call.
    onOtherThread ([&] { session.setProcessingRate (96000.0); });
    test::dispatchPendingMessages();
    EXPECT_EQ (session.processingRate.load(), 96000.0);
    EXPECT_EQ (session.playbackRate, 96000.0);
}

TEST (ManualSessionProcessingRate, PostedRateChangeIsDroppedWhenTheSessionIsGone)
{
    ScopedMessageThread messageThread;
    auto session = std::make_unique<ManualSession>();
    onOtherThread ([&] { session->setProcessingRate (44100.0); });
    session.reset();
    test::dispatchPendingMessages(); // would touch the freed session if it ran
}

TEST (ManualSessionProcessingRate, WithoutMessageManagerPreparesOnTheCallingThread)
{
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    ManualSession session;
    // With no message thread to hand the work to, the caller stores the rate and prepares the
    // player itself, so both are done when the call returns.
    onOtherThread ([&] { session.setProcessingRate (44100.0); });
    EXPECT_EQ (session.processingRate.load(), 44100.0);
    EXPECT_EQ (session.playbackRate, 44100.0);
}

TEST (ManualSessionProcessingRate, TheSameRateDoesNotPrepareAgain)
{
    ManualSession session;
    session.setProcessingRate (48000.0);
    ASSERT_EQ (session.playbackRate, 48000.0);

    // Preparing builds a new refinement on the heap, so a repeat that prepares would allocate.
    EXPECT_NO_ALLOCATION (session.setProcessingRate (48000.0));
    // Rates are compared with a tolerance: 48000.0000001 counts as 48000, so rounding in a host's
    // value does not cause a new preparation.
    EXPECT_NO_ALLOCATION (session.setProcessingRate (48000.0 + 1.0e-7));
    EXPECT_EQ (session.playbackRate, 48000.0);
}

TEST (ManualSessionProcessingRate, UnusableRatesAreStoredButNeverPrepared)
{
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        // A new session for each rate, so playbackRate starts at 0 and stays there unless the rate
        // was prepared.
        ManualSession session;
        session.setProcessingRate (rate);
        const double stored = session.processingRate.load();
        // NaN is not equal to itself, so that case needs a check of its own.
        EXPECT_TRUE (stored == rate || (std::isnan (stored) && std::isnan (rate)));
        EXPECT_EQ (session.playbackRate, 0.0);
    }
}

//==============================================================================
TEST (ManualSessionOperations, TimelineStartIsClampedAndIgnoresNonFiniteValues)
{
    // One session serves all the cases, so their order matters: the entry with 4.0 leaves the
    // value that the three non-finite inputs after it must not change.
    ManualSession session;
    const struct
    {
        double input;
        double stored;
        // Whether the call raises changeCount. A clamped value still counts as a change, while an
        // ignored one leaves the count alone.
        bool counted;
    } cases[] = {
        { 12.5, 12.5, true },
        { -3.0, 0.0, true },
        { 1.0e300, 1.0e9, true }, // beyond what a restore keeps: the audio thread's sample position would overflow
        { 1.0e9, 1.0e9, true },
        { 4.0, 4.0, true },
        { std::numeric_limits<double>::quiet_NaN(), 4.0, false },
        { std::numeric_limits<double>::infinity(), 4.0, false },
        { -std::numeric_limits<double>::infinity(), 4.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const int before = session.changeCount;
        session.setTimelineStart (c.input);
        EXPECT_EQ (session.timelineStart.load(), c.stored);
        EXPECT_EQ (session.changeCount, before + (c.counted ? 1 : 0));
    }
}

TEST (ManualSessionOperations, RequestedForLoadFollowsTheDocumentOnlyWithAValidSource)
{
    ManualSession session;
    session.defaultAlgorithm = AlgorithmKind::rhythmic;
    session.document.algorithmState.requested = AlgorithmKind::general;
    // The document asks for another algorithm, but without a valid source that request belongs to
    // no take, so the session's default is used.
    EXPECT_EQ (session.requestedForLoad(), AlgorithmKind::rhythmic);

    withValidSource (session);
    // Set again after the source, with a value that differs from both earlier ones, so the result
    // can come from nowhere else.
    session.document.algorithmState.requested = AlgorithmKind::tunedRhythm;
    EXPECT_EQ (session.requestedForLoad(), AlgorithmKind::tunedRhythm);
}

TEST (ManualSessionOperations, TakeKeyJoinsSourceIdAndHash)
{
    ManualSession session;
    EXPECT_EQ (session.takeKey(), "/");
    withValidSource (session);
    EXPECT_EQ (session.takeKey(), "take-1/00112233aabbccdd");
}

TEST (ManualSessionOperations, AbandoningAReanalysisPutsTheSetAsideEditsBack)
{
    // Three trees of the same type and without content. Comparing ValueTrees asks whether they
    // share the same data, so each is equal to itself and its handles but not to the others.
    const juce::ValueTree before ("KELMORA_MANUAL"), older ("KELMORA_MANUAL"), during ("KELMORA_MANUAL");

    for (const bool pending : { true, false })
    {
        SCOPED_TRACE (pending);
        ManualSession session;
        // The backups hold what was set aside before the re-analysis. During it a further archive
        // came in, which pushed the earlier one to the front of the older list.
        session.replacedEditsBackup = before;
        session.olderReplacedEditsBackup = { older };
        session.replacedEdits = during;
        session.olderReplacedEdits = { before, older };
        session.pendingRestore = during;
        // Decides whether the backups are used: with a re-analysis under way the earlier archives
        // return, otherwise the present ones stay.
        session.reanalysisPending = pending;

        session.abandonReanalysis();

        EXPECT_EQ (session.replacedEdits, pending ? before : during);
        // Restored, the list is the backup with its one entry; left alone, it keeps the two
        // entries given above.
        EXPECT_EQ (session.olderReplacedEdits.size(), pending ? 1u : 2u);
        // The backups and the pending restore are emptied either way, so a later call cannot bring
        // back archives from a re-analysis that is over.
        EXPECT_FALSE (session.replacedEditsBackup.isValid());
        EXPECT_TRUE (session.olderReplacedEditsBackup.empty());
        EXPECT_FALSE (session.pendingRestore.isValid());
        EXPECT_FALSE (session.reanalysisPending);
    }
}
} // namespace
} // namespace kelmora::manual
