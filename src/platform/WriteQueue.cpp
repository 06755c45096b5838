/*
 * Hands jobs from the posting threads to one worker through a deque that a mutex guards. The
 * worker runs them unlocked and signals finish once the deque is empty; the destructor finishes
 * first, then stops and joins the worker.
 */
#include "platform/WriteQueue.h"

namespace kelmora
{
WriteQueue::WriteQueue (juce::String threadName) : name (std::move (threadName)) {}

WriteQueue::~WriteQueue()
{
    finish();
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void WriteQueue::post (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        jobs.push_back (std::move (job));
        if (! thread.joinable())
            thread = std::thread ([this] { run(); });
    }
    wake.notify_one();
}

void WriteQueue::finish()
{
    std::unique_lock<std::mutex> guard (lock);
    jassert (! thread.joinable() || std::this_thread::get_id() != thread.get_id()); // a job would wait for itself
    // A running job has already left the deque, so an empty deque alone does not mean that its
    // work has ended.
    ended.wait (guard, [this] { return jobs.empty() && ! running; });
}

bool WriteQueue::busy() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return running || ! jobs.empty();
}

void WriteQueue::run()
{
    juce::Thread::setCurrentThreadName (name);
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! jobs.empty(); });
        if (jobs.empty())
            return; // stopping, with nothing left to write
        auto job = std::move (jobs.front());
        jobs.pop_front();
        running = true;
        // Unlocked while the job runs, so that post can add more without waiting for the disk.
        guard.unlock();
        job();
        job = nullptr; // what the job holds goes before the queue counts it ended
        guard.lock();
        running = false;
        if (jobs.empty())
            ended.notify_all();
    }
}
} // namespace kelmora
