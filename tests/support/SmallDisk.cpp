#include "support/SmallDisk.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace kelmora::test::small_disk
{
// Constant-initialised: write(2) may be called before any constructor of this file runs.
std::atomic<bool> limited { false };
std::atomic<juce::int64> bytesLeft { 0 };
std::atomic<int> refused { 0 };
char folderPath[4096] {};
size_t folderLength = 0;

bool isBelowFolder (int fd)
{
    char link[64];
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
    char path[4096];
    const auto length = ::readlink (link, path, sizeof (path));
    return length > (ssize_t) folderLength && std::memcmp (path, folderPath, folderLength) == 0 && path[folderLength] == '/';
}

ssize_t systemWrite (int fd, const void* data, size_t size)
{
    return (ssize_t) ::syscall (SYS_write, fd, data, size);
}
} // namespace kelmora::test::small_disk

// Every write(2) of the test process, JUCE's FileOutputStream's among them, comes here.
extern "C" ssize_t write (int fd, const void* data, size_t size)
{
    using namespace kelmora::test::small_disk;
    if (! limited.load() || size == 0 || ! isBelowFolder (fd))
        return systemWrite (fd, data, size);

    const auto left = bytesLeft.load();
    if (left <= 0)
    {
        refused.fetch_add (1);
        errno = ENOSPC;
        return -1;
    }
    const auto taken = (size_t) std::min<juce::int64> (left, (juce::int64) size);
    const auto written = systemWrite (fd, data, taken);
    if (written > 0)
        bytesLeft.fetch_sub (written);
    if (written >= 0 && (size_t) written < size)
        refused.fetch_add (1);
    return written;
}

namespace kelmora::test
{
SmallDisk::SmallDisk (const juce::File& folder, juce::int64 bytesFree)
{
    using namespace small_disk;
    jassert (! limited.load()); // one at a time
    // The kernel names an open file by its real path: the folder is compared the same way.
    char* real = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);
    jassert (real != nullptr && std::strlen (real) < sizeof (folderPath));
    std::strncpy (folderPath, real != nullptr ? real : "/nowhere", sizeof (folderPath) - 1);
    std::free (real);
    folderLength = std::strlen (folderPath);
    bytesLeft.store (bytesFree);
    refused.store (0);
    limited.store (true);
}

SmallDisk::~SmallDisk()
{
    small_disk::limited.store (false);
}

void SmallDisk::setBytesFree (juce::int64 bytesFree)
{
    small_disk::bytesLeft.store (bytesFree);
}

int SmallDisk::refusedWrites() const
{
    return small_disk::refused.load();
}
} // namespace kelmora::test
