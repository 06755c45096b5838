#pragma once

#include <sys/types.h>

namespace kelmora::test
{
/** The process id of a child that has ended and been reaped: no process has it, and none will
    until the system's ids come round again. For names that carry the id of a writer gone. */
pid_t endedProcessId();
} // namespace kelmora::test
