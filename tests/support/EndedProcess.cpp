/*
 * Forks a child that exits at once, reaps it and returns its id, or -1 if fork fails.
 */
#include "support/EndedProcess.h"

#include <sys/wait.h>
#include <unistd.h>

namespace kelmora::test
{
pid_t endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    if (child > 0)
        ::waitpid (child, nullptr, 0);
    return child;
}
} // namespace kelmora::test
