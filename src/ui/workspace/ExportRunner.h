#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kelmora::ui
{
/**
    Runs the workspace's exports, one at a time, each on a thread of its own,
    and keeps their results until the owner takes them.

    - A task that throws ends failed with a sentence saying why; nothing is
      rethrown on the owner's thread.
    - While a task runs, start() refuses another with a message; finished
      results stay until takeFinished() hands them over, so none is dropped
      unseen.
    - Destroying the runner does not wait for a running task: the task owns
      what it uses, finishes on its own, and its result goes to nobody. Its
      thread is joined before the program (or the plug-in library) unloads.

    Threads: start(), isRunning() and takeFinished() on the owner's thread
    (the message thread); the task on its own thread, touching only what it
    captured.
*/
class ExportRunner
{
public:
    using Task = std::function<juce::Result()>;

    ExportRunner() = default;

    /** Does not wait for a running task. */
    ~ExportRunner() = default;

    /** Starts the task on a new thread, unless an export still runs; returns the refusal then
        ("An export is still running: wait for it to finish before starting another"). */
    juce::Result start (Task task);

    /** True while a started task has not finished. */
    bool isRunning() const;

    /** The results of the tasks that finished since the last call, oldest first. Never blocks. */
    std::vector<juce::Result> takeFinished();

    ExportRunner (const ExportRunner&) = delete;
    ExportRunner& operator= (const ExportRunner&) = delete;

private:
    /** Written once by the task's thread, read by the owner after `done`. */
    struct Outcome
    {
        juce::Result result = juce::Result::ok();
        std::atomic<bool> done { false };
    };

    // [owner's thread] started exports whose results were not taken yet, oldest first
    std::vector<std::shared_ptr<Outcome>> outcomes;
};
} // namespace kelmora::ui
