#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
    #include <sys/mman.h>
#endif

namespace kelmora::manual
{
/**
    Asks the system to back a large buffer that is about to be filled for the
    first time with huge pages: a take of several minutes then costs one page
    fault per 2 MiB instead of one per 4 KiB, which dominates filling it on a
    virtual machine. Only a hint; call it before the first write. Any thread.
*/
inline void adviseHugePages ([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t worthIt = 4u << 20; // smaller buffers hold no whole huge page worth asking for
    constexpr std::uintptr_t page = 4096;
    if (data == nullptr || bytes < worthIt)
        return;

    const auto first = ((std::uintptr_t) data + page - 1) & ~(page - 1);
    const auto end = ((std::uintptr_t) data + bytes) & ~(page - 1);
    if (end > first)
        madvise (reinterpret_cast<void*> (first), end - first, MADV_HUGEPAGE);
#endif
}
} // namespace kelmora::manual
