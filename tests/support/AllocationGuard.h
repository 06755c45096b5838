#pragma once

#include <cstddef>

namespace kelmora::test
{
/**
    Counts every heap allocation and release made on the current thread while
    an instance is alive (operator new/delete and the malloc family alike, so
    JUCE's HeapBlock is caught too). Use it around audio-thread code:

        AllocationGuard guard;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (guard.count(), 0u);

    Guards nest; each counts what happened during its own lifetime. Other
    threads are not counted.
*/
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();

    /** Allocations plus releases seen on this thread since construction. */
    std::size_t count() const;

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

private:
    std::size_t startCount;
};
} // namespace kelmora::test

/** Fails the current test when the statement allocates or frees on this thread. */
#define EXPECT_NO_ALLOCATION(statement)                                                  \
    do                                                                                   \
    {                                                                                    \
        ::kelmora::test::AllocationGuard kelmoraAllocationGuard_;                        \
        statement;                                                                       \
        EXPECT_EQ (kelmoraAllocationGuard_.count(), 0u) << "allocated in: " #statement; \
    } while (false)
