#include "ui/workspace/ExportRunner.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace kelmora::ui
{
namespace
{
    /**
        Every export thread of the process. The runners do not wait for their
        threads; this keeper joins them when the program or the plug-in library
        unloads, so that no thread still runs code that is about to go.
    */
    class ExportThreads
    {
    public:
        static ExportThreads& instance()
        {
            static ExportThreads threads;
            return threads;
        }

        /** Starts body on a new thread; throws std::system_error when none can be made. */
        void launch (std::function<void()> body)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            joinFinished();
            auto finished = std::make_shared<std::atomic<bool>> (false);
            std::thread thread ([body = std::move (body), finished]
                                {
                                    body();
                                    finished->store (true);
                                });
            running.push_back ({ std::move (thread), std::move (finished) });
        }

        ~ExportThreads()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            for (auto& entry : running)
                entry.thread.join();
        }

    private:
        struct Entry
        {
            std::thread thread;
            std::shared_ptr<std::atomic<bool>> finished;
        };

        /** Threads past their body end at once: joining them takes no time. */
        void joinFinished()
        {
            const auto firstDone = std::stable_partition (running.begin(), running.end(),
                                                          [] (const Entry& entry) { return ! entry.finished->load(); });
            for (auto it = firstDone; it != running.end(); ++it)
                it->thread.join();
            running.erase (firstDone, running.end());
        }

        std::mutex mutex;
        std::vector<Entry> running;
    };

    juce::Result runCatching (const ExportRunner::Task& task)
    {
        try
        {
            return task();
        }
        catch (const std::bad_alloc&)
        {
            return juce::Result::fail ("Not enough memory to export");
        }
        catch (const std::exception& e)
        {
            return juce::Result::fail ("The export stopped: " + juce::String (e.what()));
        }
        catch (...)
        {
            return juce::Result::fail ("The export stopped with an unknown error");
        }
    }
} // namespace

juce::Result ExportRunner::start (Task task)
{
    if (isRunning())
        return juce::Result::fail ("An export is still running: wait for it to finish before starting another");

    auto outcome = std::make_shared<Outcome>();
    try
    {
        ExportThreads::instance().launch ([task = std::move (task), outcome]() mutable
                                          {
                                              outcome->result = runCatching (task);
                                              task = nullptr; // the snapshot and the rest go with the task, on this thread
                                              outcome->done.store (true);
                                          });
    }
    catch (const std::system_error&)
    {
        return juce::Result::fail ("Cannot start the export");
    }
    outcomes.push_back (std::move (outcome));
    return juce::Result::ok();
}

bool ExportRunner::isRunning() const
{
    return std::any_of (outcomes.begin(), outcomes.end(), [] (const auto& outcome) { return ! outcome->done.load(); });
}

std::vector<juce::Result> ExportRunner::takeFinished()
{
    std::vector<juce::Result> results;
    const auto firstRunning = std::find_if (outcomes.begin(), outcomes.end(), [] (const auto& outcome) { return ! outcome->done.load(); });
    for (auto it = outcomes.begin(); it != firstRunning; ++it)
        results.push_back ((*it)->result);
    outcomes.erase (outcomes.begin(), firstRunning);
    return results;
}
} // namespace kelmora::ui
