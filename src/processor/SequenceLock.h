#pragma once

#include <atomic>

namespace kelmora
{
/**
    Sequence counter of a record that one thread writes and others copy without
    waiting: the writer makes the sequence odd, stores the fields, then makes it
    even again; a reader copies the fields between two equal, even, non-zero
    reads and tries again otherwise. The fields themselves must be atomics
    (stored and loaded relaxed), so that a torn copy is a discarded copy rather
    than a data race.

    Threads: beginWrite/endWrite on the one writing thread; tryRead on any
    thread. Wait-free, never allocates.
*/
class SequenceLock
{
public:
    void beginWrite() noexcept
    {
        sequence.fetch_add (1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
    }

    void endWrite() noexcept { sequence.fetch_add (1, std::memory_order_release); }

    /** Runs copyFields once; returns the sequence under which the copy is
        consistent, or 0 when nothing was published yet or a write interfered. */
    template <typename CopyFields>
    int tryRead (CopyFields&& copyFields) const
    {
        const int before = sequence.load (std::memory_order_acquire);
        if (before == 0 || (before & 1) != 0)
            return 0;

        copyFields();
        std::atomic_thread_fence (std::memory_order_acquire);
        return sequence.load (std::memory_order_relaxed) == before ? before : 0;
    }

    /** Runs copyFields up to `attempts` times until a copy is consistent. */
    template <typename CopyFields>
    int read (CopyFields&& copyFields, int attempts = 4) const
    {
        for (int attempt = 0; attempt < attempts; ++attempt)
            if (const int s = tryRead (copyFields); s != 0)
                return s;
        return 0;
    }

    int current() const noexcept { return sequence.load (std::memory_order_acquire); }

private:
    std::atomic<int> sequence { 0 };
};
} // namespace kelmora
