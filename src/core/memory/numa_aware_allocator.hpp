#pragma once

#include <cstddef>

#include "core/memory/block_registry.hpp"

namespace trelk::memory {

// Aligned allocation from the system heap. The preferred NUMA node is recorded
// but takes no part in placement. Blocks are not released when the allocator
// is destroyed.
class NumaAwareAllocator {
public:
    explicit NumaAwareAllocator(int preferred_node) : preferred_node_(preferred_node) {}

    // A block aligned to alignment (a power of two), or null.
    //  - alignment up to 8: an aligned heap block of bytes, counted as an
    //    allocation of bytes; when that fails a plain malloc, not counted.
    //  - above 8: one heap buffer of bytes + alignment + 8; the block starts at
    //    the first multiple of alignment at least 8 bytes into it, the buffer's
    //    start is stored in the 8 bytes below the block, and the whole buffer
    //    size is counted. Null when that size overflows.
    void* allocate(std::size_t bytes, std::size_t alignment);
    // Null is ignored. Releases what allocate obtained for ptr and counts a
    // deallocation of bytes. ptr must be a block of this allocator not yet
    // returned and bytes the figure it was allocated with; otherwise
    // std::invalid_argument and nothing changes.
    void deallocate(void* ptr, std::size_t bytes);

    int getPreferredNode() const { return preferred_node_; }
    void setPreferredNode(int node) { preferred_node_ = node; }

private:
    int preferred_node_;
    BlockRegistry<void*> blocks_;  // block -> the heap buffer to free
};

}  // namespace trelk::memory
