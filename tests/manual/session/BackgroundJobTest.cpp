#include "manual/session/BackgroundJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

namespace kelmora::test::background_job_test
{
using kelmora::manual::BackgroundJob;
using kelmora::manual::JobState;

namespace
{
using IntJob = BackgroundJob<int>;

/** Polls like the owner does; gives up after a generous bound so a broken job fails instead of hanging. */
JobState waitUntilEnded (const IntJob& job)
{
    for (int i = 0; i < 5000; ++i)
    {
        const auto state = job.getState();
        if (state == JobState::finished || state == JobState::failed)
            return state;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return job.getState();
}

void waitFor (const std::atomic<bool>& flag)
{
    for (int i = 0; i < 5000 && ! flag.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (flag.load());
}
} // namespace

TEST (BackgroundJob, SucceedsWithResultAndFullProgress)
{
    std::atomic<int> runs { 0 };
    IntJob job ("test job",
                [&runs] (const IntJob::ProgressCallback& progress)
                {
                    ++runs;
                    EXPECT_TRUE (progress (0.25f));
                    EXPECT_TRUE (progress (0.5f));
                    return std::make_shared<const int> (42);
                });

    EXPECT_EQ (job.getState(), JobState::idle);
    EXPECT_EQ (job.getProgress(), 0.0f);

    job.start();
    job.start(); // a second start must not run the job again
    ASSERT_EQ (waitUntilEnded (job), JobState::finished);

    ASSERT_NE (job.getResult(), nullptr);
    EXPECT_EQ (*job.getResult(), 42);
    EXPECT_EQ (job.getProgress(), 1.0f);
    EXPECT_EQ (runs.load(), 1);
}

TEST (BackgroundJob, EmptyResultFailsAndKeepsLastProgress)
{
    IntJob job ("test job",
                [] (const IntJob::ProgressCallback& progress)
                {
                    progress (1.5f); // stored unclamped
                    progress (0.3f);
                    return std::shared_ptr<const int>();
                });
    job.start();
    ASSERT_EQ (waitUntilEnded (job), JobState::failed);
    EXPECT_EQ (job.getResult(), nullptr);
    EXPECT_FLOAT_EQ (job.getProgress(), 0.3f);
}

TEST (BackgroundJob, ThrowingJobFailsInsteadOfEndingTheProcess)
{
    for (const bool outOfMemory : { true, false })
    {
        IntJob job ("test job",
                    [outOfMemory] (const IntJob::ProgressCallback& progress) -> std::shared_ptr<const int>
                    {
                        progress (0.6f);
                        if (outOfMemory)
                            throw std::bad_alloc();
                        throw std::runtime_error ("decoder gave up");
                    });
        job.start();
        ASSERT_EQ (waitUntilEnded (job), JobState::failed) << "bad_alloc: " << outOfMemory;
        EXPECT_EQ (job.getResult(), nullptr);
        EXPECT_FLOAT_EQ (job.getProgress(), 0.6f);
    }
}

TEST (BackgroundJob, DeletingARunningJobCancelsItAndWaitsForIt)
{
    std::atomic<bool> started { false };
    std::atomic<bool> sawCancel { false };
    std::atomic<bool> returned { false };

    auto job = std::make_unique<IntJob> ("test job",
                                         [&] (const IntJob::ProgressCallback& progress)
                                         {
                                             started = true;
                                             while (progress (0.1f))
                                                 std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                             sawCancel = true;
                                             // still busy for a while after the request: deletion must wait
                                             std::this_thread::sleep_for (std::chrono::milliseconds (30));
                                             returned = true;
                                             return std::make_shared<const int> (7);
                                         });
    job->start();
    waitFor (started);
    EXPECT_EQ (job->getState(), JobState::running);

    job.reset();
    EXPECT_TRUE (sawCancel.load());
    EXPECT_TRUE (returned.load());
}

TEST (BackgroundJob, DeletingAJobNeverStartedReturnsAtOnce)
{
    std::atomic<bool> ran { false };
    const auto before = std::chrono::steady_clock::now();
    {
        IntJob job ("test job",
                    [&ran] (const IntJob::ProgressCallback&)
                    {
                        ran = true;
                        return std::make_shared<const int> (1);
                    });
        EXPECT_EQ (job.getState(), JobState::idle);
    }
    EXPECT_FALSE (ran.load());
    // A hang guard only: a deletion that waited for a thread never started would not return.
    EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::seconds (60));
}

// A job that never looks at its progress callback (a stuck decoder, say) must
// not hold whoever deletes it: the deletion gives up after a moment, and the job,
// still owning what it captured, ends on its own later with its result dropped.
TEST (BackgroundJob, DeletingAJobDeafToItsCancelReturnsAndLetsItEndOnItsOwn)
{
    juce::WaitableEvent entered, release;
    auto captured = std::make_shared<int> (5);
    std::weak_ptr<int> watch = captured;

    auto job = std::make_unique<IntJob> ("deaf job",
                                         [&entered, &release, captured] (const IntJob::ProgressCallback&)
                                         {
                                             entered.signal();
                                             release.wait();
                                             return std::make_shared<const int> (*captured);
                                         });
    captured.reset();
    job->start();
    ASSERT_TRUE (entered.wait (5000));

    const auto before = std::chrono::steady_clock::now();
    job.reset();
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE (waited, std::chrono::milliseconds (IntJob::cancelWaitMs - 20)) << "a stopping job gets its moment";
    // The job is still held on its latch, so a deletion that waited for it would never have returned.
    EXPECT_FALSE (watch.expired()) << "the running job still owns its captures";

    release.signal();
    EXPECT_TRUE (kelmora::manual::waitForJobThreads (10000));
    EXPECT_TRUE (watch.expired()) << "released once the job ended";
}
} // namespace kelmora::test::background_job_test
