// Counts heap allocations while a stretch of a run is watched. The whole
// allocator of the benchmark binary is replaced (malloc and its kin, which
// operator new and the C library's own buffers go through), so nothing that
// takes memory from the heap goes unseen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct AllocationSite {
    std::size_t bytes = 0;
    int key = 0;             // keys read when it happened; see watch_allocations
    void* caller = nullptr;  // return address inside the allocator's caller
};

constexpr int kept_sites = 16;

struct AllocationLog {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    int sites_kept = 0;
    AllocationSite sites[kept_sites];
};

// Starts counting afresh. keys_read, when given, is asked at every allocation
// for how many keys the run has read, so that each allocation can be pinned
// to the key that caused it.
void watch_allocations(int (*keys_read)());
// Stops counting and gives what was seen.
AllocationLog stop_watching_allocations();

}  // namespace bench
