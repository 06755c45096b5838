#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kelmora::manual
{
/** Where a background job stands. A job runs at most once and ends finished or failed. */
enum class JobState : int
{
    idle = 0,     // constructed, not started
    running = 1,  // start() was called
    finished = 2, // the job stored a non-empty result
    failed = 3    // no result: the job returned nothing, threw, or was cancelled
};

/**
    Runs one long computation on a low-priority thread of its own and hands its
    result to the owner, which polls for it.

    Owner's order of use: construct, start(), poll getState() (and getProgress()
    for a display), and once the state is finished or failed take getResult()
    (empty when failed) and delete the job. Deleting a job cancels it: its
    progress callback starts answering false and the destructor waits until
    the job function has returned.

    Threads: the job's own thread runs the job function and the progress
    callback; the owner's thread calls everything else. A job function works
    only on what it captured (copies, shared pointers to immutable data).
*/
template <typename T>
class BackgroundJob : private juce::Thread
{
public:
    /** Answers false once the job should stop; the job then returns an empty pointer. */
    using ProgressCallback = std::function<bool (float)>;
    using JobFunction = std::function<std::shared_ptr<const T> (const ProgressCallback&)>;

    /** Does not start the thread. */
    BackgroundJob (const juce::String& threadName, JobFunction jobFunction)
        : juce::Thread (threadName), job (std::move (jobFunction))
    {
    }

    /** Cancels and blocks until the job function has returned (no time limit). */
    ~BackgroundJob() override
    {
        signalThreadShouldExit();
        while (isThreadRunning())
            juce::Thread::sleep (2);

        // A job whose thread never got to run ends failed; an ended state is kept.
        auto expected = static_cast<int> (JobState::running);
        state.compare_exchange_strong (expected, static_cast<int> (JobState::failed));
        result.reset();
    }

    /** Starts the thread once; any later call does nothing. Owner's thread. */
    void start()
    {
        auto expected = static_cast<int> (JobState::idle);
        if (! state.compare_exchange_strong (expected, static_cast<int> (JobState::running)))
            return;

        // The thread reaches run() through this object's virtual table; a job deleted
        // before that would have its destructor rewrite the table pointer under it.
        if (startThread (juce::Thread::Priority::low))
            entered.wait (10000);
        else
            state.store (static_cast<int> (JobState::failed));
    }

    JobState getState() const { return static_cast<JobState> (state.load()); }

    /** The fraction the job last reported (unclamped); 1 after success. */
    float getProgress() const { return progress.load(); }

    /** The result when finished, empty otherwise. */
    std::shared_ptr<const T> getResult() const
    {
        const std::lock_guard<std::mutex> lock (resultLock);
        return result;
    }

    BackgroundJob (const BackgroundJob&) = delete;
    BackgroundJob& operator= (const BackgroundJob&) = delete;

private:
    void run() override
    {
        entered.signal();
        const ProgressCallback reportProgress = [this] (float fraction)
        {
            progress.store (fraction);
            return ! threadShouldExit();
        };

        std::shared_ptr<const T> computed;
        try
        {
            computed = job (reportProgress);
        }
        catch (...)
        {
            // Running out of memory on a long take must not end the process: the
            // owner sees a failed job like any other empty result.
            computed.reset();
        }

        // A result computed after the cancel request is dropped.
        if (computed != nullptr && ! threadShouldExit())
        {
            {
                const std::lock_guard<std::mutex> lock (resultLock);
                result = std::move (computed);
            }
            // Result before progress before state: whoever sees finished finds the result.
            progress.store (1.0f);
            state.store (static_cast<int> (JobState::finished));
        }
        else
        {
            state.store (static_cast<int> (JobState::failed));
        }
    }

    JobFunction job;
    std::atomic<int> state { static_cast<int> (JobState::idle) };
    std::atomic<float> progress { 0.0f };
    juce::WaitableEvent entered;
    mutable std::mutex resultLock;
    std::shared_ptr<const T> result;
};
} // namespace kelmora::manual
