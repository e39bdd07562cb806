/*
 * Keeps four process-wide relaxed atomic counters that the pools and allocators feed through
 * trackAllocEvent and trackFreeEvent, and exposes them through getters; the allocation path also
 * raises the peak, and the free path never lowers it.
 */
#include "core/memory/allocation_counters.hpp"

namespace trelk::memory {
namespace {

std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_deallocations{0};
std::atomic<std::size_t> g_current_bytes{0};
std::atomic<std::size_t> g_peak_bytes{0};

}  // namespace

std::size_t getGlobalAllocationCount() { return g_allocations.load(std::memory_order_relaxed); }
std::size_t getGlobalDeallocationCount() { return g_deallocations.load(std::memory_order_relaxed); }
std::size_t getGlobalCurrentBytes() { return g_current_bytes.load(std::memory_order_relaxed); }
std::size_t getGlobalPeakBytes() { return g_peak_bytes.load(std::memory_order_relaxed); }

void trackAllocEvent(std::size_t bytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the old value, so adding bytes again gives the total after this event: 100
    // held plus 28 gives 128 for the peak check.
    const std::size_t current = g_current_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    detail::raisePeak(g_peak_bytes, current);
}

void trackFreeEvent(std::size_t bytes) {
    g_deallocations.fetch_add(1, std::memory_order_relaxed);
    g_current_bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

void resetGlobalMemoryStats() {
    g_allocations.store(0, std::memory_order_relaxed);
    g_deallocations.store(0, std::memory_order_relaxed);
    g_current_bytes.store(0, std::memory_order_relaxed);
    g_peak_bytes.store(0, std::memory_order_relaxed);
}

std::size_t getSlabAllocatorDiagnosticCount() { return getGlobalAllocationCount(); }

std::size_t estimateMemoryOverhead(std::size_t object_count, std::size_t object_size,
                                   std::size_t slab_capacity) {
    if (slab_capacity == 0) return 0;
    // Ceiling division: 10 objects at capacity 4 make 3 slabs, so 12 slots of object_size + 8
    // bytes each, which is 384 bytes for 24-byte objects.
    const std::size_t slabs = (object_count + slab_capacity - 1) / slab_capacity;
    return slabs * slab_capacity * (object_size + 8);
}

}  // namespace trelk::memory
