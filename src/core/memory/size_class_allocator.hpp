#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "core/memory/block_registry.hpp"
#include "core/memory/raw_array_pool.hpp"

namespace trelk::memory {

// Block size of each size class (16 << i), then a closing 0 (no class).
inline constexpr std::array<std::size_t, 17> kSizeClassBytes = {
    16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144, 524288, 0};

// Sixteen array pools, one per power-of-two size class from 16 bytes to
// 512 KiB, each starting with room for 256 blocks of its class (about 256 MiB
// of untouched first chunks); larger requests go to the system heap.
class SizeClassAllocator {
public:
    static constexpr std::size_t kPoolCount = 16;
    static constexpr std::size_t kLargestClass = 524288;

    // Throws std::bad_alloc when a pool's first chunk cannot be obtained.
    SizeClassAllocator();
    // Destroys the pools and frees the heap blocks still handed out.
    ~SizeClassAllocator();

    SizeClassAllocator(const SizeClassAllocator&) = delete;
    SizeClassAllocator& operator=(const SizeClassAllocator&) = delete;

    // From the class pool (which rounds bytes to 64), falling back to malloc
    // when it has no memory; above the largest class from malloc; null when
    // the system refuses.
    void* allocate(std::size_t bytes);
    // Null is ignored. A pool block lowers its pool's total (the memory stays
    // in the pool); a heap block is freed. ptr must be a block of this
    // allocator not yet returned and bytes the figure it was allocated with;
    // otherwise std::invalid_argument and nothing changes.
    void deallocate(void* ptr, std::size_t bytes);

    // 0 for up to 16 bytes, i for 16 << (i-1) < bytes <= 16 << i, 16 above
    // the largest class.
    std::size_t findPoolIndex(std::size_t bytes) const;
    // The smallest class size not below bytes; 0 above the largest class.
    std::size_t getSizeClass(std::size_t bytes) const;
    // Sum of the sixteen pools' totals.
    std::size_t totalAllocated() const;

private:
    static constexpr std::size_t kHeap = kPoolCount;  // registry info of a heap block

    std::array<std::unique_ptr<RawArrayPool>, kPoolCount> pools_;
    BlockRegistry<std::size_t> blocks_;  // block -> pool index, or kHeap
};

}  // namespace trelk::memory
