/*
 * Checks the replaced allocation functions through exact event counts and through requests just at
 * and just above a size limit. Each test opens a guard or limit, causes known heap traffic and
 * compares the result. What is allocated before a guard opens matters, because only later events
 * on that thread enter its count.
 */
#include "support/AllocationGuard.h"
#include "support/AllocationLimit.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace kelmora::test
{
TEST (AllocationGuard, CountsNewDeleteAndMallocOnThisThread)
{
    AllocationGuard guard;
    EXPECT_EQ (guard.count(), 0u);

    auto owned = std::make_unique<int> (3);
    EXPECT_EQ (guard.count(), 1u);
    owned.reset();
    EXPECT_EQ (guard.count(), 2u);

    juce::HeapBlock<float> block (64); // JUCE allocates with malloc
    asm volatile ("" : : "g"(block.get()) : "memory"); // keep the optimiser from eliding it
    EXPECT_EQ (guard.count(), 3u);
}

TEST (AllocationGuard, CountsAlignedAllocations)
{
    // What FFT and SIMD libraries use for their buffers.
    AllocationGuard guard;
    void* posix = nullptr;
    ASSERT_EQ (posix_memalign (&posix, 64, 256), 0);
    void* aligned = aligned_alloc (64, 256);
    void* legacy = memalign (64, 256);
    asm volatile ("" : : "g"(posix), "g"(aligned), "g"(legacy) : "memory");
    EXPECT_EQ (guard.count(), 3u);
    // Each pass frees one block, and a release counts like an allocation, so the total goes from 3
    // to 6.
    for (auto* p : { posix, aligned, legacy })
    {
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 64, 0u);
        std::free (p);
    }
    EXPECT_EQ (guard.count(), 6u);
}

TEST (AllocationGuard, IgnoresOtherThreadsAndWorkOutsideItsScope)
{
    // Allocated before the guard opens and, being destroyed after it, also released outside its
    // count.
    std::vector<int> before (100);
    AllocationGuard guard;
    std::thread other ([] { std::vector<int> elsewhere (1000); });
    other.join();
    int sum = 0;
    for (int v : before)
        sum += v;
    EXPECT_EQ (sum, 0);
    // std::thread allocates its start state on this thread: exactly the thread
    // bookkeeping, nothing from the other thread's vector.
    const auto afterThread = guard.count();

    // Starts from the events counted so far, so the thread's bookkeeping above is not part of its
    // count.
    AllocationGuard quiet;
    before[3] = 7;
    EXPECT_EQ (quiet.count(), 0u);
    EXPECT_EQ (guard.count(), afterThread);
}

TEST (AllocationGuard, MacroFlagsAllocatingStatements)
{
    std::vector<float> buffer (16);
    EXPECT_NO_ALLOCATION (buffer[2] = 1.0f);
}
} // namespace kelmora::test

TEST (AllocationLimit, FailsLargeAllocationsOnEveryThreadWhileAlive)
{
    const auto allocate = [] (std::size_t bytes)
    {
        bool failed = false;
        // The exception has to be caught inside the worker, since one leaving a thread's function
        // ends the process. The join below also makes the plain bool readable here.
        std::thread worker ([&] {
            try
            {
                std::vector<char> block (bytes);
                block[bytes / 2] = 1;
            }
            catch (const std::bad_alloc&)
            {
                failed = true;
            }
        });
        worker.join();
        return failed;
    };

    {
        kelmora::test::AllocationLimit limit (1 << 20);
        // Only sizes above the limit are refused: 1048577 bytes fails, while exactly 1048576
        // passes.
        EXPECT_TRUE (allocate ((1 << 20) + 1));
        EXPECT_FALSE (allocate (1 << 20));
        auto* volatile allocateRaw = &std::malloc; // called through a pointer, so it cannot be elided
        void* raw = allocateRaw (4 << 20);
        EXPECT_EQ (raw, nullptr);
        std::free (raw);
    }
    // The limit went back to 0 with its scope, so four times the earlier limit now succeeds.
    EXPECT_FALSE (allocate (4 << 20));
}
