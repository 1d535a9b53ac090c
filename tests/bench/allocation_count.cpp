/*
 * Replaces the C allocation functions and operator new with wrappers that report to note and then
 * take the memory from glibc. Counting happens between watch_allocations and
 * stop_watching_allocations; outside that stretch the wrappers only pass requests on. Frees are
 * not counted, so the byte total is what was requested, not what is still held.
 */
#include "tests/bench/allocation_count.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// glibc's own allocator under the names it exports for allocators that wrap it.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace bench {
namespace {

bool watching = false;
bool inside = false;  // an allocation made by the bookkeeping itself is not counted
int (*keys_read_now)() = nullptr;
AllocationLog log;

// keys_read_now may itself allocate and so come back here; inside makes that nested call return at
// once.
void note(std::size_t bytes, void* caller)
{
    if (!watching || inside) return;
    inside = true;
    ++log.count;
    log.bytes += bytes;
    // Once the site table is full, only count and bytes go on growing.
    if (log.sites_kept < kept_sites)
        log.sites[log.sites_kept++] = {bytes, keys_read_now ? keys_read_now() : 0, caller};
    inside = false;
}

}  // namespace

void watch_allocations(int (*keys_read)())
{
    log = AllocationLog{};
    keys_read_now = keys_read;
    watching = true;
}

AllocationLog stop_watching_allocations()
{
    watching = false;
    return log;
}

}  // namespace bench

extern "C" {

void* malloc(std::size_t size) noexcept
{
    // The return address is taken here because inside note it would point into this wrapper.
    bench::note(size, __builtin_return_address(0));
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    bench::note(count * size, __builtin_return_address(0));
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) noexcept
{
    // The whole new size is counted, not the growth: going from 100 to 150 bytes adds 150.
    bench::note(size, __builtin_return_address(0));
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    bench::note(size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    bench::note(size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    bench::note(size, __builtin_return_address(0));
    void* p = __libc_memalign(alignment, size);
    // Failure is told by the return value, and *out stays untouched.
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) noexcept { __libc_free(p); }

}  // extern "C"

// operator new is replaced too, so that an allocation is pinned to the code
// that asked for it rather than to the inside of the C++ runtime.
namespace {

// Calls __libc_malloc directly, since going through malloc above would count the request twice.
// The caller is passed in so that the log names the code using new.
void* new_block(std::size_t size, void* caller)
{
    bench::note(size, caller);
    // A request for 0 bytes takes 1, as new must give a non-null pointer even then.
    void* p = __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return new_block(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return new_block(size, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    bench::note(size, __builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    bench::note(size, __builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}
// Blocks from new come from __libc_malloc, so every form of delete hands them to __libc_free; the
// size is not needed.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
