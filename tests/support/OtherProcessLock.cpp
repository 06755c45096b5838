/*
 * Forks a child that takes the lock and reports one byte through a pipe, so the constructor waits
 * for the outcome before setting held.
 */
#include "support/OtherProcessLock.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelmora::test
{
OtherProcessLock::OtherProcessLock (const juce::File& file, int operation)
{
    int ready[2];
    if (::pipe (ready) != 0)
        return;
    // Built before the fork, since making a string may allocate.
    const auto path = file.getFullPathName();
    child = ::fork();
    if (child == 0)
    {
        const int descriptor = ::open (path.toRawUTF8(), O_RDONLY);
        const char locked = descriptor >= 0 && ::flock (descriptor, operation) == 0 ? 1 : 0;
        [[maybe_unused]] const auto written = ::write (ready[1], &locked, 1);
        for (;;)
            ::pause();
    }
    char locked = 0;
    held = child > 0 && ::read (ready[0], &locked, 1) == 1 && locked == 1;
    ::close (ready[0]);
    ::close (ready[1]);
}

OtherProcessLock::~OtherProcessLock()
{
    kill();
}

void OtherProcessLock::kill()
{
    if (child <= 0)
        return;
    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
    // Turns a second call, such as the destructor's, into a no-op.
    child = -1;
    held = false;
}
} // namespace kelmora::test
