#include "manual/session/BackgroundJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kelmora::test::background_job_test
{
using kelmora::manual::BackgroundJob;
using kelmora::manual::JobState;

namespace
{
using IntJob = BackgroundJob<int>;

/** Polls like the owner does; gives up after a minute, a hang guard, so a broken job fails instead of hanging. */
JobState waitUntilEnded (const IntJob& job)
{
    for (int i = 0; i < 60000; ++i)
    {
        const auto state = job.getState();
        if (state == JobState::finished || state == JobState::failed)
            return state;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return job.getState();
}

/** A capture that signals `freed` when the last holder lets go of it. */
struct SignalsWhenFreed
{
    SignalsWhenFreed (std::shared_ptr<juce::WaitableEvent> event, int v) : freed (std::move (event)), value (v) {}
    ~SignalsWhenFreed() { freed->signal(); }
    std::shared_ptr<juce::WaitableEvent> freed;
    int value;
};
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
    // Shared with the job, so that a job left running by a broken deletion touches nothing of the test's.
    struct Seen
    {
        juce::WaitableEvent started { true }, deletionReturned { true };
        std::optional<IntJob::Watch> deletion; // taken by the job when it starts
        std::atomic<bool> sawCancel { false };
        std::atomic<bool> returnedWhileTheDeletionWaited { false };
    };
    const auto seen = std::make_shared<Seen>();

    auto job = std::make_unique<IntJob> ("test job",
                                         [seen] (const IntJob::ProgressCallback& progress)
                                         {
                                             // Its own watch, so that the job does not hold itself once it has returned.
                                             const auto deletion = std::move (*seen->deletion);
                                             seen->deletion.reset();
                                             seen->started.signal();
                                             while (progress (0.1f))
                                                 std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                             seen->sawCancel = true;
                                             // Still busy after the request: it returns once the deletion has begun to
                                             // wait for it, and a moment later, by when a deletion that did not wait
                                             // would have returned.
                                             for (int i = 0; i < 60000 && deletion.deletionWaits() == 0; ++i) // hang guard
                                                 std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                             seen->returnedWhileTheDeletionWaited = ! seen->deletionReturned.wait (20);
                                             return std::make_shared<const int> (7);
                                         });
    const auto watch = job->watch();
    seen->deletion = watch;
    job->start();
    ASSERT_TRUE (seen->started.wait (60000));
    EXPECT_EQ (job->getState(), JobState::running);

    job.reset();
    seen->deletionReturned.signal();
    ASSERT_TRUE (watch.wasCancelled()) << "the deletion did not ask the job to stop";
    EXPECT_TRUE (watch.waitForEnd (0)) << "the deletion returned before its job had ended";
    ASSERT_TRUE (watch.waitForEnd (60000)) << "the job never saw its cancel"; // a hang guard only
    EXPECT_TRUE (seen->sawCancel.load());
    EXPECT_TRUE (seen->returnedWhileTheDeletionWaited.load()) << "the deletion returned before the job it waits for";
}

TEST (BackgroundJob, DeletingAJobNeverStartedReturnsAtOnce)
{
    std::atomic<bool> ran { false };
    std::optional<IntJob::Watch> watch;
    {
        IntJob job ("test job",
                    [&ran] (const IntJob::ProgressCallback&)
                    {
                        ran = true;
                        return std::make_shared<const int> (1);
                    });
        watch = job.watch();
        EXPECT_EQ (job.getState(), JobState::idle);
    }
    EXPECT_FALSE (ran.load());
    // Counted, not timed: a deletion that waited for a thread never started would
    // give it the whole moment of a stuck job.
    EXPECT_EQ (watch->deletionWaits(), 0) << "the deletion waited for a job that never ran";
}

// A job that never looks at its progress callback (a stuck decoder, say) must
// not hold whoever deletes it: the deletion gives up after a moment, and the job,
// still owning what it captured, ends on its own later with its result dropped.
TEST (BackgroundJob, DeletingAJobDeafToItsCancelReturnsAndLetsItEndOnItsOwn)
{
    juce::WaitableEvent entered, release;
    // Tells when the job's thread lets go of its captures: this job's own end, whatever other jobs run.
    const auto freed = std::make_shared<juce::WaitableEvent> (true);
    auto captured = std::make_shared<SignalsWhenFreed> (freed, 5);
    std::weak_ptr<SignalsWhenFreed> watch = captured;

    auto job = std::make_unique<IntJob> ("deaf job",
                                         [&entered, &release, captured] (const IntJob::ProgressCallback&)
                                         {
                                             entered.signal();
                                             release.wait();
                                             return std::make_shared<const int> (captured->value);
                                         });
    captured.reset();
    job->start();
    ASSERT_TRUE (entered.wait (60000));

    const auto before = std::chrono::steady_clock::now();
    job.reset();
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE (waited, std::chrono::milliseconds (IntJob::cancelWaitMs - 20)) << "a stopping job gets its moment";
    // The job is still held on its latch, so a deletion that waited for it would never have returned.
    EXPECT_FALSE (watch.expired()) << "the running job still owns its captures";

    release.signal();
    ASSERT_TRUE (freed->wait (60000)) << "the job's thread still holds its captures";
    EXPECT_TRUE (watch.expired()) << "released once the job ended";
}
} // namespace kelmora::test::background_job_test
