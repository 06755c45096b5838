#pragma once

#include <cstddef>

namespace kelmora::test
{
/**
    Makes every heap allocation larger than `bytes` fail, on every thread,
    while an instance is alive: operator new throws std::bad_alloc and the
    malloc family returns null, as when memory runs out. Small allocations go
    through, so threads and containers keep working. One instance at a time.

        AllocationLimit limit (1 << 20);
        job.start(); // a job that needs a large buffer now fails
*/
class AllocationLimit
{
public:
    explicit AllocationLimit (std::size_t bytes);
    ~AllocationLimit();

    AllocationLimit (const AllocationLimit&) = delete;
    AllocationLimit& operator= (const AllocationLimit&) = delete;
};
} // namespace kelmora::test
