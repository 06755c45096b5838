// Replaces the global allocation functions of the test executables so that
// AllocationGuard can count heap traffic per thread. glibc exports its own
// implementations as __libc_*, which the replacements forward to.

#include "support/AllocationGuard.h"
#include "support/AllocationLimit.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(TALLOWMERE_SANITIZER_HEAP)
// Under a sanitizer the heap belongs to it: forward to its interceptors so
// that it still sees every allocation and release. (This file
// is built uninstrumented there, because these functions run before the
// sanitizer has set itself up.)
extern "C"
{
void* __interceptor_malloc (std::size_t);
void* __interceptor_calloc (std::size_t, std::size_t);
void* __interceptor_realloc (void*, std::size_t);
void* __interceptor_memalign (std::size_t, std::size_t);
void __interceptor_free (void*);
}
    #define __libc_malloc __interceptor_malloc
    #define __libc_calloc __interceptor_calloc
    #define __libc_realloc __interceptor_realloc
    #define __libc_memalign __interceptor_memalign
    #define __libc_free __interceptor_free
#else
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
#endif

namespace
{
thread_local int activeGuards = 0;
thread_local std::size_t heapEvents = 0;

// Allocations above this many bytes fail while an AllocationLimit is alive (0: no limit).
std::atomic<std::size_t> allocationLimit { 0 };

inline bool refused (std::size_t size) noexcept
{
    const auto limit = allocationLimit.load (std::memory_order_relaxed);
    return limit != 0 && size > limit;
}

inline void noteHeapEvent() noexcept
{
    if (activeGuards > 0)
        ++heapEvents;
}

void* allocateOrThrow (std::size_t size)
{
    noteHeapEvent();
    if (refused (size))
        throw std::bad_alloc();
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    noteHeapEvent();
    if (refused (size))
        throw std::bad_alloc();
    if (auto* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr)
        noteHeapEvent();
    __libc_free (p);
}
} // namespace

namespace kelmora::test
{
AllocationGuard::AllocationGuard() : startCount (heapEvents) { ++activeGuards; }
AllocationGuard::~AllocationGuard() { --activeGuards; }
std::size_t AllocationGuard::count() const { return heapEvents - startCount; }

AllocationLimit::AllocationLimit (std::size_t bytes) { allocationLimit.store (bytes); }
AllocationLimit::~AllocationLimit() { allocationLimit.store (0); }
} // namespace kelmora::test

extern "C"
{
void* malloc (std::size_t size)
{
    noteHeapEvent();
    return refused (size) ? nullptr : __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteHeapEvent();
    return refused (count * size) ? nullptr : __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    noteHeapEvent();
    return refused (size) ? nullptr : __libc_realloc (p, size);
}

void free (void* p) { release (p); }

// FFT and SIMD code allocates aligned blocks; they are released with free().
void* memalign (std::size_t alignment, std::size_t size)
{
    noteHeapEvent();
    return refused (size) ? nullptr : __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteHeapEvent();
    return refused (size) ? nullptr : __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteHeapEvent();
    const bool validAlignment = alignment >= sizeof (void*) && (alignment & (alignment - 1)) == 0;
    if (! validAlignment)
        return EINVAL;
    auto* p = refused (size) ? nullptr : __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteHeapEvent();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteHeapEvent();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
