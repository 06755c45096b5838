/*
 * Keeps one process-wide count, raised by construction and lowered by destruction.
 */
#include "processor/LastInstanceWait.h"

#include "manual/session/BackgroundJob.h"

#include <atomic>

namespace kelmora
{
namespace
{
std::atomic<int> instances { 0 };
}

LastInstanceWait::LastInstanceWait() noexcept
{
    instances.fetch_add (1);
}

LastInstanceWait::~LastInstanceWait()
{
    // fetch_sub returns the count before the decrease, so 1 marks the last instance.
    if (instances.fetch_sub (1) == 1)
        manual::waitForJobThreads (longestWaitMs);
}

int LastInstanceWait::liveInstances() noexcept
{
    return instances.load();
}
} // namespace kelmora
