/*
 * Exercises the message pump without a modal loop: calls posted from two threads wait until they
 * are dispatched, and timer callbacks arrive while the pump runs. The first test also checks that
 * the scope creates the message manager and removes it again.
 */
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelmora::test
{
namespace
{
struct CountingTimer : juce::Timer
{
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};
} // namespace

TEST (MessagePump, DeliversCallsPostedFromAnyThreadOnTheCallingThread)
{
    // With a manager already there, the scope would not own it and would leave it behind at the
    // end.
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    {
        ScopedMessageThread messageThread;
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        ASSERT_NE (messageManager, nullptr);
        EXPECT_TRUE (messageManager->isThisTheMessageThread());

        std::atomic<int> ranOnMessageThread { 0 };
        const auto post = [&]
        {
            juce::MessageManager::callAsync ([&]
                                             {
                                                 if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                                                     ++ranOnMessageThread;
                                             });
        };

        post();
        std::thread other (post);
        // Joined before pumping, so both calls are queued and one dispatchPendingMessages()
        // delivers them.
        other.join();
        EXPECT_EQ (ranOnMessageThread.load(), 0) << "nothing runs before the pump";

        EXPECT_GT (dispatchPendingMessages(), 0);
        EXPECT_EQ (ranOnMessageThread.load(), 2);
        EXPECT_EQ (dispatchPendingMessages(), 0);
    }
    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr) << "the next test starts without one";
}

TEST (MessagePump, DeliversTimerCallbacksUntilTheConditionHolds)
{
    ScopedMessageThread messageThread;
    // Declared after messageThread, so the timer is destroyed before the message manager is.
    CountingTimer timer;
    timer.startTimer (5);

    EXPECT_TRUE (dispatchMessagesUntil ([&] { return timer.ticks >= 3; }, 5000));
    timer.stopTimer();

    const int ticks = timer.ticks;
    // The condition cannot come true, so this pumps for the full 30 ms, six of the timer's
    // periods.
    EXPECT_FALSE (dispatchMessagesUntil ([&] { return timer.ticks > ticks; }, 30)) << "a stopped timer stays quiet";
}
} // namespace kelmora::test
