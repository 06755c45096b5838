/*
 * Keeps a working copy on disk while someone uses it. writeAndTake compares the file with the
 * wanted bytes, writes it where they differ, then calls take, which opens, locks and finally
 * checks the name, in that order. The lease owns the descriptor, and with it the lock, until its
 * destructor closes it.
 */
#include "manual/session/WorkingCopyLease.h"

#include "platform/FileLocks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmora::manual
{
namespace working_copy_lease
{
/** Whether `file` holds exactly `bytes`, read in slices: a copy of the right size may still be
    damaged (a disk error, a crash in the middle of another program's write). */
bool holdsExactly (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file.getSize() != (juce::int64) bytes.getSize())
        return false;
    // A missing file also has size 0, so when no bytes are expected only this open tells it from
    // an empty one.
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return false;
    constexpr int sliceBytes = 1 << 16;
    juce::HeapBlock<char> slice (sliceBytes);
    const auto* expected = static_cast<const char*> (bytes.getData());
    for (size_t compared = 0; compared < bytes.getSize();)
    {
        // 150000 bytes go in slices of 65536, 65536 and 18928.
        const int wanted = (int) std::min<size_t> (sliceBytes, bytes.getSize() - compared);
        if (in.read (slice.get(), wanted) != wanted || std::memcmp (slice.get(), expected + compared, (size_t) wanted) != 0)
            return false;
        compared += (size_t) wanted;
    }
    return true;
}
} // namespace working_copy_lease

std::shared_ptr<const WorkingCopyLease> WorkingCopyLease::take (const juce::File& copy, juce::String* whyNot)
{
    const auto failed = [whyNot] (const juce::String& reason)
    {
        if (whyNot != nullptr)
            *whyNot = reason;
        return nullptr;
    };

    const int descriptor = FileLocks::openRegularFile (copy);
    if (descriptor < 0)
        return failed ("it cannot be opened as a file");

    // A sweep holds its exclusive lock only while it removes the file: this wait is short.
    int locked;
    do
        locked = FileLocks::lock (descriptor, LOCK_SH);
    while (locked != 0 && errno == EINTR);

    if (locked != 0)
    {
        // Built before close, which may overwrite errno.
        const juce::String reason = "its file system cannot lock it (" + juce::String (std::strerror (errno)) + ")";
        ::close (descriptor);
        return failed (reason);
    }
    // The file may have been unlinked between the open and the lock; the lock would then hold a
    // file that the path no longer leads to.
    if (! FileLocks::stillNamedBy (descriptor, copy))
    {
        ::close (descriptor);
        return failed ("it was removed as soon as it was written");
    }
    // The private constructor is out of reach of std::make_shared; from here on the lease closes
    // the descriptor.
    return std::shared_ptr<const WorkingCopyLease> (new WorkingCopyLease (copy, descriptor));
}

std::shared_ptr<const WorkingCopyLease> WorkingCopyLease::writeAndTake (const juce::File& copy, const juce::MemoryBlock& bytes,
                                                                        const Writer& write,
                                                                        const std::function<bool (float)>& progress,
                                                                        juce::String& whyNot)
{
    // Only a failed hold goes round again, as a failed write returns at once. If the copy has
    // vanished, the second pass writes it anew; if it is intact but cannot be locked, the
    // comparison spares the write.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (! working_copy_lease::holdsExactly (copy, bytes))
            if (const auto written = write (copy, bytes, progress); written.failed())
            {
                whyNot = "not written: " + written.getErrorMessage();
                return nullptr;
            }
        juce::String reason;
        if (auto lease = take (copy, &reason))
            return lease;
        whyNot = "not held: " + reason;
    }
    return nullptr;
}

WorkingCopyLease::WorkingCopyLease (const juce::File& copy, int openDescriptor) : file (copy), descriptor (openDescriptor) {}

WorkingCopyLease::~WorkingCopyLease()
{
    ::close (descriptor);
}

bool WorkingCopyLease::stillInPlace() const
{
    return FileLocks::stillNamedBy (descriptor, file);
}
} // namespace kelmora::manual
