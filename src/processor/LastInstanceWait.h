#pragma once

namespace kelmora
{
/**
    Counts the processors alive in the process; the deletion of the last one
    waits, at most longestWaitMs, for the job threads still running. A job whose
    owner let go of it after a short wait runs on by itself, and a host may unload
    the plug-in's library right after its last instance: a thread still running
    then would run code that is gone.

    The processor's first member, so that it goes last: every job the processor
    owned has been asked to stop by then. Any thread.
*/
class LastInstanceWait
{
public:
    /** Longest wait of the last deletion for job threads: the jobs ask about a cancel every few tens of ms. */
    static constexpr int longestWaitMs = 3000;

    LastInstanceWait() noexcept;
    ~LastInstanceWait();

    /** The processors alive now (counted from the start of construction to the start of the wait). */
    static int liveInstances() noexcept;

    LastInstanceWait (const LastInstanceWait&) = delete;
    LastInstanceWait& operator= (const LastInstanceWait&) = delete;
};
} // namespace kelmora
