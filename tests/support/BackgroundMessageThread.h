#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

namespace kelmora::test
{
/**
    A message thread of its own that keeps dispatching while it lives, as the
    private message thread that JUCE runs inside a plug-in library does. The
    test's thread then plays a host thread: it creates, prepares and deletes
    objects while timers and posted calls run on the message thread.

    Creates the message manager when none exists and deletes it again (with
    everything registered for deletion at shutdown) when it goes. Not nestable.
*/
class BackgroundMessageThread
{
public:
    BackgroundMessageThread();
    ~BackgroundMessageThread();

    /** Runs fn on the message thread and returns once it has returned. */
    void runAndWait (const std::function<void()>& fn);

    BackgroundMessageThread (const BackgroundMessageThread&) = delete;
    BackgroundMessageThread& operator= (const BackgroundMessageThread&) = delete;

private:
    bool ownsMessageManager = false;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace kelmora::test
