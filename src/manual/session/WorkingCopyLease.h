#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kelmora::manual
{
/**
    A hold on one working copy that keeps sweepWorkingCopies() (in this process or
    any other) from removing it: a shared flock(2) on an open descriptor of the file.
    The kernel drops it with the descriptor, so a process that crashes or is killed
    leaves no stale hold behind, and a pid that comes back cannot be mistaken for the
    owner. flock, unlike fcntl locks, belongs to the open file, so two holders in one
    process count as two users.

    Threads: any; a lease is an immutable handle released by its destructor.
*/
class WorkingCopyLease
{
public:
    /** A lease on `copy`; none when it cannot be opened or was removed (or replaced)
        while the lease was taken, which a writer answers by writing the copy again. */
    static std::shared_ptr<const WorkingCopyLease> take (const juce::File& copy);

    ~WorkingCopyLease();

    /** The copy held. */
    const juce::File file;

    WorkingCopyLease (const WorkingCopyLease&) = delete;
    WorkingCopyLease& operator= (const WorkingCopyLease&) = delete;

private:
    WorkingCopyLease (const juce::File& copy, int descriptor);

    const int descriptor;
};
} // namespace kelmora::manual
