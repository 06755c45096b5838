#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace kelmora::test
{
/**
    Another process holding a flock(2) on a file, as another instance (a host beside the app)
    holds a working copy (LOCK_SH) or another process's write holds its new file (LOCK_EX).
    Forked: the child only opens, locks and waits, all async-signal-safe calls. Killed (SIGKILL)
    by its pid when this goes or when kill() is called: the kernel then drops its lock.
*/
class OtherProcessLock
{
public:
    OtherProcessLock (const juce::File& file, int operation);
    ~OtherProcessLock();

    /** Whether the child holds its lock. */
    bool holding() const { return held; }

    /** Kills the child, as a crash or kill -9 would end it. */
    void kill();

    OtherProcessLock (const OtherProcessLock&) = delete;
    OtherProcessLock& operator= (const OtherProcessLock&) = delete;

private:
    pid_t child = -1;
    bool held = false;
};
} // namespace kelmora::test
