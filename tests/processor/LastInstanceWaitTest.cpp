#include "processor/ProcessorFixtures.h"

#include "manual/session/BackgroundJob.h"
#include "processor/LastInstanceWait.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelmora::test::last_instance_wait_test
{
using manual::BackgroundJob;

/** A job that asks about no cancel and ends only when `mayEnd` says so (or after the minute of a hang guard). */
std::unique_ptr<BackgroundJob<int>> startSlowJob (std::function<bool()> mayEnd, juce::WaitableEvent& started)
{
    auto job = std::make_unique<BackgroundJob<int>> ("slow test job",
                                                     [mayEnd = std::move (mayEnd), &started] (const auto&) -> std::shared_ptr<const int>
                                                     {
                                                         started.signal();
                                                         const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000;
                                                         while (! mayEnd() && juce::Time::getMillisecondCounter() < giveUpAt)
                                                             juce::Thread::sleep (1);
                                                         return nullptr;
                                                     });
    job->start();
    return job;
}

// After its short wait, a job's deletion leaves a slow job to end on its own. The host may
// unload the library once the last processor is gone, so that deletion waits for it.
TEST (LastInstanceWait, TheLastProcessorGoesOnlyOnceASlowJobHasEnded)
{
    ASSERT_TRUE (manual::waitForJobThreads (60000)) << "a job of an earlier test still runs";
    auto processor = std::make_unique<KelmoraAudioProcessor>();
    ASSERT_EQ (LastInstanceWait::liveInstances(), 1);

    // The job runs until the last processor has begun to go: then only the wait can hold it.
    juce::WaitableEvent started;
    auto job = startSlowJob ([] { return LastInstanceWait::liveInstances() == 0; }, started);
    ASSERT_TRUE (started.wait (60000));
    const auto watch = job->watch();
    job.reset(); // cancels, waits briefly, and leaves the job to end on its own
    ASSERT_FALSE (watch.waitForEnd (0));

    processor.reset();
    EXPECT_TRUE (watch.waitForEnd (0)) << "the last processor went while a job thread still ran";
    EXPECT_EQ (manual::runningJobThreads.load(), 0);
}

// A job that never ends does not hold the host for ever: the wait has a bound.
TEST (LastInstanceWait, ALastProcessorStopsWaitingForAJobThatDoesNotEnd)
{
    ASSERT_TRUE (manual::waitForJobThreads (60000)) << "a job of an earlier test still runs";
    auto processor = std::make_unique<KelmoraAudioProcessor>();

    std::atomic<bool> release { false };
    juce::WaitableEvent started;
    auto job = startSlowJob ([&release] { return release.load(); }, started);
    ASSERT_TRUE (started.wait (60000));
    const auto watch = job->watch();
    job.reset();

    // Unbounded, the deletion would return only when the job's own minute ran out.
    processor.reset();
    EXPECT_FALSE (watch.waitForEnd (0)) << "the deletion waited until the job gave up";

    release = true;
    EXPECT_TRUE (watch.waitForEnd (60000));
}

} // namespace kelmora::test::last_instance_wait_test
