/*
 * Ties locks and removals to the file itself rather than to its path: a caller opens a descriptor,
 * locks it, then asks whether the path still leads to the same file. removeUnlessLocked runs this
 * whole sequence.
 */
#include "platform/FileLocks.h"

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmora
{
namespace file_locks
{
std::atomic<int (*) (int, int)> lockForTests { nullptr };
}

int FileLocks::openRegularFile (const juce::File& path)
{
    // O_CLOEXEC keeps the descriptor, and a lock on it, out of programs this process starts.
    const int descriptor = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat opened {};
    if (::fstat (descriptor, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        ::close (descriptor);
        return -1;
    }
    return descriptor;
}

bool FileLocks::stillNamedBy (int descriptor, const juce::File& path)
{
    struct stat opened {}, named {};
    return ::fstat (descriptor, &opened) == 0 && ::stat (path.getFullPathName().toRawUTF8(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int FileLocks::lock (int descriptor, int operation)
{
    // Loaded once, so that a reset on another thread cannot null it between test and call.
    if (auto* stand_in = file_locks::lockForTests.load())
        return stand_in (descriptor, operation);
    return ::flock (descriptor, operation);
}

bool FileLocks::removeUnlessLocked (const juce::File& file)
{
    const int descriptor = openRegularFile (file);
    if (descriptor < 0)
        return false;

    // The order matters: the name is checked under the lock, and the close that frees it comes
    // after the unlink.
    const bool removed = lock (descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamedBy (descriptor, file)
                         && ::unlink (file.getFullPathName().toRawUTF8()) == 0;
    ::close (descriptor);
    return removed;
}

void FileLocks::setLockForTests (int (*stand_in) (int, int))
{
    file_locks::lockForTests.store (stand_in);
}
} // namespace kelmora
