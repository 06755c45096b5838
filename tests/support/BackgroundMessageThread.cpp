/*
 * Runs JUCE's message dispatch on a thread of its own and hands work to it from the calling
 * thread. The constructor starts the loop and waits until it is ready; the destructor stops it and
 * takes the message thread role back before any cleanup.
 */
#include "support/BackgroundMessageThread.h"

namespace juce
{
// JUCE's own dispatch step (see MessagePump.cpp).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kelmora::test
{
BackgroundMessageThread::BackgroundMessageThread()
{
    // Must be read before getInstance(), which creates the manager and would hide whether one
    // existed.
    ownsMessageManager = juce::MessageManager::getInstanceWithoutCreating() == nullptr;
    auto* messageManager = juce::MessageManager::getInstance();

    juce::WaitableEvent started;
    thread = std::thread ([this, messageManager, &started]
                          {
                              messageManager->setCurrentThreadAsMessageThread();
                              started.signal();
                              // With nothing pending the loop sleeps 1 ms instead of spinning;
                              // stop is checked between dispatches.
                              while (! stop.load())
                                  if (! juce::dispatchNextMessageOnSystemQueue (true))
                                      juce::Thread::sleep (1);
                          });
    started.wait();

    // JUCE's timer thread starts on a message; one made earlier in the process
    // while no message manager existed never got it.
    runAndWait ([] { juce::Timer::callPendingTimersSynchronously(); });
}

BackgroundMessageThread::~BackgroundMessageThread()
{
    stop = true;
    thread.join();

    auto* messageManager = juce::MessageManager::getInstance();
    messageManager->setCurrentThreadAsMessageThread();
    if (! ownsMessageManager)
        return;

    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
}

// Both captures are references, which the wait keeps valid. Calling this on the message thread
// would deadlock, as the posted call could never run. If posting fails, fn is not run.
void BackgroundMessageThread::runAndWait (const std::function<void()>& fn)
{
    juce::WaitableEvent done;
    const bool posted = juce::MessageManager::callAsync ([&]
                                                         {
                                                             fn();
                                                             done.signal();
                                                         });
    if (posted)
        done.wait();
}
} // namespace kelmora::test
