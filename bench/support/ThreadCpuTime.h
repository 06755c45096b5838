#pragma once

#include <time.h>

namespace kelmora::bench
{
/** CPU time the calling thread has used, in milliseconds: how long a job works
    between two of its progress questions, whatever else the machine runs. */
inline double threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}
} // namespace kelmora::bench
