#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace trelk::memory {

// A growing bump allocator over a list of chunks. Blocks are rounded up to 64
// bytes and never reused one by one; reset() reclaims all of them at once.
//
// A block is claimed by a compare-exchange on its chunk's used offset; a lost
// compare-exchange moves on to the next chunk and, past the last one, appends
// a chunk. Appending must not run concurrently with another allocate, so
// concurrent callers serialize allocate (all calls from Python hold the
// interpreter lock); reset and destruction run alone as well. The counters and
// the record of handed-out blocks are thread-safe.
//
// deallocate accepts only a block this pool handed out since the last reset,
// with the byte count it was asked for; anything else throws
// std::invalid_argument and changes nothing.
class RawArrayPool {
public:
    // First chunk of initial_bytes rounded up to 64; with use_hugepages and at
    // least 2 MiB, one page of the global page pool instead (capacity 2 MiB).
    // Throws std::bad_alloc when no memory is obtained.
    RawArrayPool(std::size_t initial_bytes, bool use_hugepages);
    ~RawArrayPool();

    RawArrayPool(const RawArrayPool&) = delete;
    RawArrayPool& operator=(const RawArrayPool&) = delete;

    // A block of bytes rounded up to 64, aligned as its chunk plus a multiple
    // of 64; null when a needed chunk cannot be obtained (or the size
    // arithmetic overflows), with the pool unchanged.
    void* allocate(std::size_t bytes);
    // Null is ignored. Subtracts bytes (as given, not rounded) from
    // totalAllocated; the block is not reused before reset.
    void deallocate(void* ptr, std::size_t bytes);
    // Empties every chunk; totalAllocated 0, the peak and the chunks stay.
    // Every block handed out so far becomes invalid.
    void reset();

    std::size_t totalAllocated() const { return total_allocated_.load(std::memory_order_relaxed); }
    std::size_t peakUtilization() const { return peak_utilization_.load(std::memory_order_relaxed); }

private:
    struct Impl;
    void* claim(void* block, std::size_t rounded, std::size_t requested);

    std::unique_ptr<Impl> impl_;
    std::size_t initial_bytes_;
    bool use_hugepages_;
    std::atomic<std::size_t> total_allocated_{0};
    std::atomic<std::size_t> peak_utilization_{0};
};

}  // namespace trelk::memory
