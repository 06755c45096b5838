// The host hears of every change of the saved state that is not a parameter: a new take, a
// note edit, an accepted scan. Without it a host quits without asking and the edits are lost.

#include "processor/ProcessorFixtures.h"

#include "manual/session/ImportedSungTake.h"
#include "manual/session/ManualSessionTransfer.h"
#include "manual/session/SessionPump.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace kelmora::test;
using kelmora::manual::ManualSession;

namespace
{
/** Counts the state changes the host is told of, and whether one came off the message thread. */
struct StateChangeListener final : juce::AudioProcessorListener
{
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.nonParameterStateChanged)
            return;
        ++changes;
        offMessageThread = offMessageThread || ! juce::MessageManager::getInstance()->isThisTheMessageThread();
        if (session != nullptr)
            toldUpTo = session->stateChangeCount;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    int changes = 0;
    bool offMessageThread = false;
    const ManualSession* session = nullptr; // when set: its change count when the host was last told
    int toldUpTo = 0;
};

/** A processor whose timers run on this test's message thread, as in a host. */
class HostStateNotice : public testing::Test
{
protected:
    HostStateNotice()
    {
        // A processor built earlier in this process without a message manager left JUCE's
        // timer thread created but never started; this starts it.
        juce::Timer::callPendingTimersSynchronously();
        processor.prepareToPlay (44100.0, 512);
        listener.session = &session;
        processor.addListener (&listener);
    }

    ~HostStateNotice() override { processor.removeListener (&listener); }

    /** Runs the message loop for ms and returns how many changes the host was told of meanwhile. */
    int changesWithin (int ms)
    {
        const int before = listener.changes;
        dispatchMessagesUntil ([] { return false; }, ms);
        return listener.changes - before;
    }

    /** Runs the message loop until the host is told of a change; false after half a minute. */
    bool toldOfAChange()
    {
        const int before = listener.changes;
        return dispatchMessagesUntil ([&] { return listener.changes > before; }, 30000);
    }

    /** Runs the message loop until the take is bound and rendered, and the host told of it all:
        the session has compared its last copy for the host and the processor has passed on every
        change it counted. Waits on those facts, not on a time, so a slow machine cannot leave a
        notice of this step to be taken for one of the next. */
    void settle()
    {
        ASSERT_TRUE (dispatchMessagesUntil ([&] { return settled (session) && session.state == ManualSession::State::ready
                                                         && session.embedJob == nullptr && hostCopyNoticed()
                                                         && listener.toldUpTo == session.stateChangeCount; },
                                            60000));
    }

    bool hostCopyNoticed()
    {
        const std::lock_guard<std::mutex> lock (session.sessionMutex);
        return session.hostState == session.noticedState;
    }

    /** A finished import of the sung take, as the pump finds it. */
    void importSungTake()
    {
        session.analysisJob = endedWith (sungTake().loaded);
        session.state = ManualSession::State::analysing;
        session.userImport = true;
        session.changed();
    }

    ScopedMessageThread messageThread; // first: the processor starts its timers only with a message manager
    KelmoraAudioProcessor processor;
    ManualSession& session = processor.manualSession;
    StateChangeListener listener;
};
} // namespace

TEST_F (HostStateNotice, AnImportAnEditAndAScanAcceptAreToldOnTheMessageThread)
{
    EXPECT_EQ (changesWithin (300), 0) << "a new instance has nothing to save";

    importSungTake();
    EXPECT_TRUE (toldOfAChange()) << "import";
    settle();

    ASSERT_TRUE (session.document.transpose ({ 1 }, 1.0));
    session.documentChanged();
    EXPECT_TRUE (toldOfAChange()) << "edit";
    settle();

    // A finished scan waits for the user's word, which changes nothing saved; taking it does.
    session.scanJob = endedWith (sungTake().loaded);
    session.scanState = kelmora::manual::scanAnalysing;
    session.scanStart = 2.5;
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return session.scanUsable; }, 60000)) << "the scan was never analysed";
    EXPECT_EQ (changesWithin (300), 0) << "scan analysed";
    ASSERT_TRUE (session.acceptTrackScan().wasOk());
    EXPECT_TRUE (toldOfAChange()) << "scan accept";
    settle();

    EXPECT_FALSE (listener.offMessageThread);
    EXPECT_EQ (changesWithin (300), 0) << "a settled session tells nothing more";
}

TEST_F (HostStateNotice, ABurstOfEditsIsToldOnceAndWhatFollowsItIsNotLost)
{
    importSungTake();
    settle();

    // A long window, so that the burst lies within it however slowly the machine runs.
    session.stateNoticeIntervalMs = 60000.0;
    session.stateNoticeTime = -1.0e9;
    const int before = listener.changes;
    for (int step = 0; step < 20; ++step)
    {
        ASSERT_TRUE (session.document.transpose ({ 1 }, 0.1));
        session.documentChanged();
        dispatchMessagesUntil ([] { return false; }, 20); // a drag: edits between the timer's ticks
    }
    // However late the notice comes on a busy machine: waited for, then a little longer for a second.
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return listener.changes > before; }, 30000));
    changesWithin (300);
    EXPECT_EQ (listener.changes - before, 1);

    // Once the window has passed, the edits after the first notice are told too.
    session.stateNoticeTime = -1.0e9;
    EXPECT_TRUE (toldOfAChange());
    EXPECT_EQ (changesWithin (300), 0);
}

TEST_F (HostStateNotice, RestoringTheHostsOwnStateIsNoChange)
{
    importSungTake();
    settle();
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    StateChangeListener other;
    KelmoraAudioProcessor reopened;
    reopened.addListener (&other);
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    auto& restored = reopened.manualSession;
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return settled (restored) && restored.state == ManualSession::State::ready; },
                                        60000));
    dispatchMessagesUntil ([] { return false; }, 600);
    reopened.removeListener (&other);
    EXPECT_EQ (other.changes, 0) << "the reopened project is unchanged until the user edits it";
}
