#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelmora
{
/**
    Runs file writes on a thread of its own, one at a time and in the order they were given,
    so that whoever gives them (the message thread) never waits for a disk, however slow
    its syncs are. The thread starts with the first job. Whoever posts a job that writes the
    newest state of something posts none while one of its own still waits: the waiting job
    takes the newest state when it runs, so writes are coalesced and a later state is never
    overtaken by an earlier one.

    Threads: post, finish and the destructor from any thread but the queue's own (a job never
    deletes its queue nor waits for it); the destructor finishes every job given, so the
    last write is on disk before the owner goes.
*/
class WriteQueue
{
public:
    explicit WriteQueue (juce::String threadName);
    ~WriteQueue();

    /** Runs `job` on the queue's thread after the jobs given before it. */
    void post (std::function<void()> job);

    /** Waits until every job given so far has ended. */
    void finish();

    /** Whether a job waits or runs. */
    bool busy() const;

    WriteQueue (const WriteQueue&) = delete;
    WriteQueue& operator= (const WriteQueue&) = delete;

private:
    void run();

    const juce::String name;
    mutable std::mutex lock;
    std::condition_variable wake, ended;
    std::deque<std::function<void()>> jobs; // guarded by lock, as the two below
    bool running = false;
    bool stopping = false;
    std::thread thread; // started by the first post
};
} // namespace kelmora
