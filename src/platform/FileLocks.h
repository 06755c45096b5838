#pragma once

#include <juce_core/juce_core.h>

namespace kelmora
{
/**
    flock(2) on files that several processes share (the working copies of takes, the new
    files of the checked writer), without ever waiting on what is not a regular file. The
    kernel drops a lock with its last descriptor, so a process that crashes or is killed
    leaves no stale hold, and a pid that comes back cannot pass for the holder. flock,
    unlike fcntl locks, belongs to the open file: two descriptors opened apart in one
    process lock each other out as two processes do.

    Any thread; touches only the file system.
*/
class FileLocks
{
public:
    /** A descriptor of `path` opened for reading without waiting (a FIFO or a device there never
        blocks the caller), or -1 when it cannot be opened or is not a regular file. */
    static int openRegularFile (const juce::File& path);

    /** Whether the open `descriptor` is still the file at `path`. */
    static bool stillNamedBy (int descriptor, const juce::File& path);

    /** flock(2), or the stand-in a test put in its place. */
    static int lock (int descriptor, int operation);

    /** Removes `file` when no descriptor, in any process, holds a lock on it: its exclusive lock is
        taken without waiting and held while the file goes, so that a holder taking its lock meanwhile
        either wins or finds the file gone. A file system that cannot lock keeps the file (nobody can
        tell whether it is in use), and so does what is not a regular file. True when it went. */
    static bool removeUnlessLocked (const juce::File& file);

    /** Tests put a stand-in for flock(2) here to play a file system that cannot lock (it fails
        with ENOLCK or EOPNOTSUPP); null gives flock back. Any thread. */
    static void setLockForTests (int (*lock) (int descriptor, int operation));
};
} // namespace kelmora
