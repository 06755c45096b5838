#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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
    Job threads of every BackgroundJob that have not yet ended, counting
    those whose owner has let go of them. Lets a test or a shutdown make
    sure that nothing it set up is still in use.
*/
inline std::atomic<int> runningJobThreads { 0 };

/** Waits, in 2 ms steps, until no job thread runs or timeoutMs have passed; true when none runs. */
inline bool waitForJobThreads (int timeoutMs)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (0, timeoutMs);
    while (runningJobThreads.load() > 0)
    {
        if (juce::Time::getMillisecondCounter() >= giveUpAt)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

/**
    Runs one long computation on a thread of its own and hands its
    result to the owner, which polls for it.

    Owner's order of use: construct, start(), poll getState() (and getProgress()
    for a display), and once the state is finished or failed take getResult()
    (empty when failed) and delete the job. Deleting a job cancels it: its
    progress callback starts answering false, and the destructor waits for the
    job function to return, but never longer than cancelWaitMs: a job that does
    not answer by then is left to end on its own, so that no owner (the message
    thread, a host deleting the plug-in) is held by it.

    What the thread touches (the job function with its captures, the state,
    the progress and the result) lives in a block that the thread owns
    together with the job object; whichever lets go last frees it. So a job
    left to end on its own works on nothing that its owner frees, and its late
    result is dropped with it.

    Threads: the job's own thread runs the job function and the progress
    callback; the owner's thread calls everything else. A job function works
    only on what it captured (copies, shared pointers to immutable data).
*/
template <typename T>
class BackgroundJob
{
public:
    /** Answers false once the job should stop; the job then returns an empty pointer. */
    using ProgressCallback = std::function<bool (float)>;
    using JobFunction = std::function<std::shared_ptr<const T> (const ProgressCallback&)>;

    /** Longest wait of the destructor for a cancelled job to return. */
    static constexpr int cancelWaitMs = 250;

    /** Does not start the thread. */
    BackgroundJob (const juce::String& threadName, JobFunction jobFunction)
        : shared (std::make_shared<Shared> (threadName, std::move (jobFunction)))
    {
    }

    /** Cancels; waits at most cancelWaitMs for the job function to return. */
    virtual ~BackgroundJob()
    {
        cancel();
        if (launched)
        {
            shared->deletionWaits.fetch_add (1, std::memory_order_relaxed);
            shared->ended.wait (cancelWaitMs);
        }

        // A job still running is reported failed to nobody: its result, if any, is dropped.
        auto expected = static_cast<int> (JobState::running);
        shared->state.compare_exchange_strong (expected, static_cast<int> (JobState::failed));
    }

    /** Starts the thread once; any later call does nothing. Owner's thread. */
    void start()
    {
        auto expected = static_cast<int> (JobState::idle);
        if (! shared->state.compare_exchange_strong (expected, static_cast<int> (JobState::running)))
            return;

        // A thread of its own that nobody joins: it holds the shared block until the job
        // returns, so the job object may go first. (JUCE's self-deleting threads free
        // their lock while the starting thread may still hold it; on Linux JUCE's low
        // priority is the normal one anyway.)
        ++runningJobThreads;
        try
        {
            std::thread ([work = shared]() mutable
                         {
                             work->run();
                             work.reset(); // the captures go before the thread counts as ended
                             --runningJobThreads;
                         })
                .detach();
            launched = true;
        }
        catch (...)
        {
            --runningJobThreads;
            shared->state.store (static_cast<int> (JobState::failed));
        }
    }

    /** Asks the job to stop and returns at once: the progress callback answers false from now on. */
    void cancel() { shared->cancelled.store (true); }

    JobState getState() const { return static_cast<JobState> (shared->state.load()); }

    /** The fraction the job last reported (unclamped); 1 after success. */
    float getProgress() const { return shared->progress.load(); }

    /** The result when finished, empty otherwise. */
    std::shared_ptr<const T> getResult() const
    {
        const std::lock_guard<std::mutex> lock (shared->resultLock);
        return shared->result;
    }

    BackgroundJob (const BackgroundJob&) = delete;
    BackgroundJob& operator= (const BackgroundJob&) = delete;

private:
    struct Shared;

public:
    /**
        What can still be seen of a job once its owner has deleted it: whether it
        was asked to stop, whether its function has returned, and whether the
        deletion waited for it. For tests and shutdown checks; a watch holds the
        job's block (its captures and result) for as long as it lives. Any thread.
    */
    class Watch
    {
    public:
        bool wasCancelled() const { return shared->cancelled.load(); }

        /** Waits up to timeoutMs for the job function to return; true once it has. A job never started never does. */
        bool waitForEnd (int timeoutMs) const { return shared->ended.wait (timeoutMs); }

        /** How many times a deletion of the job waited for it: 1 for a started job, 0 for one never started. */
        int deletionWaits() const { return shared->deletionWaits.load(); }

    private:
        friend class BackgroundJob;
        explicit Watch (std::shared_ptr<Shared> block) : shared (std::move (block)) {}
        std::shared_ptr<Shared> shared;
    };

    Watch watch() const { return Watch (shared); }

private:
    /** Everything the job's thread touches. */
    struct Shared
    {
        Shared (const juce::String& name, JobFunction function) : threadName (name), job (std::move (function)) {}

        void run()
        {
            juce::Thread::setCurrentThreadName (threadName);
            const ProgressCallback reportProgress = [this] (float fraction)
            {
                progress.store (fraction);
                return ! cancelled.load();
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
            if (computed != nullptr && ! cancelled.load())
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
            computed.reset();
            ended.signal();
        }

        const juce::String threadName;
        JobFunction job;
        std::atomic<int> state { static_cast<int> (JobState::idle) };
        std::atomic<float> progress { 0.0f };
        std::atomic<bool> cancelled { false };
        juce::WaitableEvent ended { true };
        std::atomic<int> deletionWaits { 0 }; // written by the owner's deletion, read by watches
        mutable std::mutex resultLock;
        std::shared_ptr<const T> result;
    };

    std::shared_ptr<Shared> shared;
    bool launched = false;
};
} // namespace kelmora::manual
