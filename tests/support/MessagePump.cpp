#include "support/MessagePump.h"

namespace juce
{
// JUCE's own dispatch step, which its modal loops call. It has external linkage
// but no public declaration; without modal loops it is the only way to deliver
// one round of messages and return.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kelmora::test
{
ScopedMessageThread::ScopedMessageThread()
{
    ownsMessageManager = juce::MessageManager::getInstanceWithoutCreating() == nullptr;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

ScopedMessageThread::~ScopedMessageThread()
{
    if (! ownsMessageManager)
        return;

    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
}

int dispatchPendingMessages (int maxRounds)
{
    int rounds = 0;
    while (rounds < maxRounds && juce::dispatchNextMessageOnSystemQueue (true))
        ++rounds;
    return rounds;
}

bool dispatchMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return done();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}
} // namespace kelmora::test
