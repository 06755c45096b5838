#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kelmora::manual
{
/**
    A hold on one working copy that keeps sweepWorkingCopies() (in this process or
    any other) from removing it: a shared flock(2) on an open descriptor of the file
    (FileLocks). The kernel drops it with the descriptor, so a process that crashes or
    is killed leaves no stale hold behind; two holders in one process count as two users.

    Threads: any; a lease is an immutable handle released by its destructor.
*/
class WorkingCopyLease
{
public:
    /** A lease on `copy`; none when it cannot be opened, is not a regular file, cannot be
        locked (some network and FUSE file systems refuse flock) or was removed (or replaced)
        while the lease was taken, which a writer answers by writing the copy again. `whyNot`,
        when given, gets the reason: a phrase for the user. */
    static std::shared_ptr<const WorkingCopyLease> take (const juce::File& copy, juce::String* whyNot = nullptr);

    /** Writes a working copy's bytes to its file; fails with the reason, a phrase for the user. */
    using Writer = std::function<juce::Result (const juce::File& target, const juce::MemoryBlock& bytes,
                                               const std::function<bool (float)>& progress)>;

    /**
        A lease on `copy` once it holds `bytes`: written with `write` unless a file with exactly
        these bytes is there (one of their size is read and compared); one removed by a sweep in another process between
        the write and the lease is written again once. None when it cannot be written or held;
        `whyNot` then gets "not written: <reason>" or "not held: <reason>". Any thread; the
        write runs on the caller's.
    */
    static std::shared_ptr<const WorkingCopyLease> writeAndTake (const juce::File& copy, const juce::MemoryBlock& bytes,
                                                                 const Writer& write,
                                                                 const std::function<bool (float)>& progress,
                                                                 juce::String& whyNot);

    ~WorkingCopyLease();

    /** Whether the copy held is still the file at its path (nobody removed or replaced it).
        Two stat calls; any thread. */
    bool stillInPlace() const;

    /** The copy held. */
    const juce::File file;

    WorkingCopyLease (const WorkingCopyLease&) = delete;
    WorkingCopyLease& operator= (const WorkingCopyLease&) = delete;

private:
    WorkingCopyLease (const juce::File& copy, int descriptor);

    const int descriptor;
};
} // namespace kelmora::manual
