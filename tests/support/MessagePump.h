#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <limits>

namespace kelmora::test
{
/**
    Makes the calling thread the message thread of a JUCE message manager for
    its lifetime, so that tests can deliver timer callbacks and callAsync
    messages without a modal loop. Creates the message manager when none
    exists and, in that case, deletes it again (with everything registered
    for deletion at shutdown, such as the timer thread) when it goes, so that
    the next test starts without one. Not nestable across threads.
*/
class ScopedMessageThread
{
public:
    ScopedMessageThread();
    ~ScopedMessageThread();

    ScopedMessageThread (const ScopedMessageThread&) = delete;
    ScopedMessageThread& operator= (const ScopedMessageThread&) = delete;

private:
    bool ownsMessageManager = false;
};

/** Delivers every message already waiting, and those they post in turn, on the
    calling thread, which must be the message thread, in at most maxRounds rounds
    (messages that keep posting others would never let the queue run dry). Returns
    how many dispatch rounds delivered something. */
int dispatchPendingMessages (int maxRounds = std::numeric_limits<int>::max());

/** Delivers messages on the calling (message) thread until done() holds or
    timeoutMs passes; returns done()'s last answer. */
bool dispatchMessagesUntil (const std::function<bool()>& done, int timeoutMs);
} // namespace kelmora::test
