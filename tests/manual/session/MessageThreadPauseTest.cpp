/*
 * Pins down when a MessageThreadPause holds the message thread. Taken on another thread, it waits
 * for the running callback to end and keeps later ones queued until its scope closes. Taken on the
 * message thread itself, or with no message manager, it holds nothing.
 */
#include "manual/session/MessageThreadPause.h"

#include "support/BackgroundMessageThread.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelmora::manual
{
namespace
{
// Polls without a timeout, so a flag that is never set hangs the test instead of failing it.
void waitFor (const std::atomic<bool>& flag)
{
    while (! flag.load())
        juce::Thread::sleep (1);
}

TEST (MessageThreadPause, OffTheMessageThreadWaitsForTheRunningCallAndHoldsBackTheNext)
{
    test::BackgroundMessageThread messageThread;

    std::atomic<bool> firstStarted { false }, firstEnded { false }, secondRan { false };
    juce::MessageManager::callAsync ([&]
                                     {
                                         firstStarted = true;
                                         // Long enough for the pause to begin while this call
                                         // still runs; otherwise firstEnded could be true without
                                         // any waiting.
                                         juce::Thread::sleep (100);
                                         firstEnded = true;
                                     });
    waitFor (firstStarted);

    {
        const MessageThreadPause pause;
        EXPECT_TRUE (pause.isHolding());
        EXPECT_TRUE (firstEnded.load()) << "a call that was running when the pause began had to end first";

        juce::MessageManager::callAsync ([&] { secondRan = true; });
        juce::Thread::sleep (50);
        EXPECT_FALSE (secondRan.load()) << "no call starts while the pause holds";

        const MessageThreadPause nested; // the same thread: free, and does not deadlock
        EXPECT_FALSE (nested.isHolding());
    }

    // Shows that the held call was only delayed, and keeps the captured flags alive until it has
    // run.
    waitFor (secondRan);
}

TEST (MessageThreadPause, HoldsNothingOnTheMessageThreadOrWithoutAMessageManager)
{
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_FALSE (MessageThreadPause().isHolding());

    test::ScopedMessageThread messageThread;
    EXPECT_FALSE (MessageThreadPause().isHolding()) << "on the message thread no callback can be running";
}
} // namespace
} // namespace kelmora::manual
