#pragma once

#include <atomic>
#include <cstddef>

// Process-wide statistics of the memory that the system's own pools and
// allocators obtain. Every access is a relaxed atomic operation; the four
// counters are not updated together, so a concurrent reader may see an event
// half recorded. Byte figures wrap around modulo 2^64.
namespace trelk::memory {

std::size_t getGlobalAllocationCount();
std::size_t getGlobalDeallocationCount();
std::size_t getGlobalCurrentBytes();
std::size_t getGlobalPeakBytes();

// One allocation event: count + 1, current bytes + bytes, peak raised to the
// new current value when it is higher.
void trackAllocEvent(std::size_t bytes);
// One deallocation event: count + 1, current bytes - bytes; the peak stays.
void trackFreeEvent(std::size_t bytes);
// Sets all four counters (the peak included) to 0.
void resetGlobalMemoryStats();
// The allocation count, under the name the slab diagnostics use.
std::size_t getSlabAllocatorDiagnosticCount();

// Objects rounded up to whole slabs of slab_capacity, each with an 8-byte
// header, in unsigned 64-bit arithmetic; 0 when slab_capacity is 0.
std::size_t estimateMemoryOverhead(std::size_t object_count, std::size_t object_size,
                                   std::size_t slab_capacity);

namespace detail {

// Raises peak to value by compare-exchange unless it is already at least value.
inline void raisePeak(std::atomic<std::size_t>& peak, std::size_t value) {
    std::size_t seen = peak.load(std::memory_order_relaxed);
    while (seen < value && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

}  // namespace detail
}  // namespace trelk::memory
