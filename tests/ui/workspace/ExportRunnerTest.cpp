#include "ui/workspace/ExportRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using kelmora::ui::ExportRunner;

namespace
{
/** Waits up to 10 s for the runner's task to end; the results it then hands over. */
std::vector<juce::Result> finishedResults (ExportRunner& runner)
{
    for (int waited = 0; runner.isRunning() && waited < 10000; waited += 2)
        juce::Thread::sleep (2);
    EXPECT_FALSE (runner.isRunning());
    return runner.takeFinished();
}

/** A task that runs until the test opens its gate (at most 10 s). */
struct Gate
{
    juce::WaitableEvent open;
    std::atomic<bool> passed { false };
};

ExportRunner::Task waitingTask (std::shared_ptr<Gate> gate, juce::Result result)
{
    return [gate, result]
    {
        gate->open.wait (60000); // a hang guard: the tests open the gate
        gate->passed = true;
        return result;
    };
}
} // namespace

// Whatever a task throws comes back as a failed result on the owner's thread.
TEST (ExportRunner, ThrowingTasksEndFailed)
{
    struct Case
    {
        ExportRunner::Task task;
        const char* message;
    };
    const std::vector<Case> cases {
        { [] () -> juce::Result { throw std::runtime_error ("the disk went away"); }, "The export stopped: the disk went away" },
        { [] () -> juce::Result { throw std::bad_alloc(); }, "Not enough memory to export" },
        { [] () -> juce::Result { throw 7; }, "The export stopped with an unknown error" },
        { [] { return juce::Result::ok(); }, "" },
    };
    for (const auto& c : cases)
    {
        ExportRunner runner;
        ASSERT_TRUE (runner.start (c.task).wasOk());
        const auto results = finishedResults (runner);
        ASSERT_EQ (results.size(), 1u);
        EXPECT_EQ (results[0].getErrorMessage(), c.message);
        EXPECT_TRUE (runner.takeFinished().empty()); // handed over once
    }
}

// A second export while one runs is refused with a message; the first one's result still
// arrives, and results not yet taken are all kept, oldest first.
TEST (ExportRunner, OneExportAtATimeAndNoResultDropped)
{
    ExportRunner runner;
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE (runner.start (waitingTask (gate, juce::Result::fail ("first"))).wasOk());
    EXPECT_TRUE (runner.isRunning());

    EXPECT_EQ (runner.start ([] { return juce::Result::fail ("second"); }).getErrorMessage(),
               "An export is still running: wait for it to finish before starting another");
    EXPECT_TRUE (runner.takeFinished().empty());

    gate->open.signal();
    for (int waited = 0; runner.isRunning() && waited < 10000; waited += 2)
        juce::Thread::sleep (2);
    ASSERT_TRUE (runner.start ([] { return juce::Result::fail ("third"); }).wasOk()); // the first is not taken yet

    const auto results = finishedResults (runner);
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].getErrorMessage(), "first");
    EXPECT_EQ (results[1].getErrorMessage(), "third");
}

// Closing the workspace does not wait for its export: the task finishes on its own, reporting
// to nobody, and lets go of what it owned.
TEST (ExportRunner, DeletingTheRunnerDoesNotWaitForItsTask)
{
    auto gate = std::make_shared<Gate>();
    auto owned = std::make_shared<int> (1);
    std::weak_ptr<int> ownedByTask = owned;

    auto runner = std::make_unique<ExportRunner>();
    ASSERT_TRUE (runner->start ([task = waitingTask (gate, juce::Result::fail ("unseen")), owned = std::move (owned)] { return task(); })
                     .wasOk());
    // A deletion that waited for the task would return only once the gate gave up.
    runner.reset();
    EXPECT_FALSE (gate->passed.load()) << "the deletion waited for the task";

    gate->open.signal();
    for (int waited = 0; ! ownedByTask.expired() && waited < 10000; waited += 2)
        juce::Thread::sleep (2);
    EXPECT_TRUE (gate->passed.load());
    EXPECT_TRUE (ownedByTask.expired());
}
