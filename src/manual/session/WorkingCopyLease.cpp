#include "manual/session/WorkingCopyLease.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmora::manual
{
namespace working_copy_lease
{
/** Whether the open descriptor is still the file at `path`: a sweep may have removed it meanwhile. */
bool stillNamedBy (int descriptor, const juce::File& path)
{
    struct stat opened {}, named {};
    return ::fstat (descriptor, &opened) == 0 && ::stat (path.getFullPathName().toRawUTF8(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
} // namespace working_copy_lease

std::shared_ptr<const WorkingCopyLease> WorkingCopyLease::take (const juce::File& copy)
{
    const int descriptor = ::open (copy.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;

    // A sweep holds its exclusive lock only while it removes the file: this wait is short.
    int locked;
    do
        locked = ::flock (descriptor, LOCK_SH);
    while (locked != 0 && errno == EINTR);

    if (locked != 0 || ! working_copy_lease::stillNamedBy (descriptor, copy))
    {
        ::close (descriptor);
        return nullptr;
    }
    return std::shared_ptr<const WorkingCopyLease> (new WorkingCopyLease (copy, descriptor));
}

WorkingCopyLease::WorkingCopyLease (const juce::File& copy, int openDescriptor) : file (copy), descriptor (openDescriptor) {}

WorkingCopyLease::~WorkingCopyLease()
{
    ::close (descriptor);
}
} // namespace kelmora::manual
