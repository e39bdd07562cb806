#include "core/memory/numa_aware_allocator.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/memory/allocation_counters.hpp"

namespace trelk::memory {
namespace {

constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

// aligned_alloc wants a power-of-two alignment and a size that is a multiple
// of it (newer C libraries and the sanitizers refuse anything else); small
// alignments are brought into that form, which only ever adds up to 7 bytes.
void* alignedHeapBlock(std::size_t bytes, std::size_t alignment) {
    const std::size_t a = std::bit_ceil(std::max<std::size_t>(alignment, 1));
    if (bytes > kSizeMax - (a - 1)) return nullptr;
    return std::aligned_alloc(a, (bytes + a - 1) & ~(a - 1));
}

// Records the block; frees the buffer again when the record cannot be kept.
template <typename Registry>
void record(Registry& blocks, void* block, std::size_t bytes, void* buffer) {
    try {
        blocks.add(block, bytes, buffer);
    } catch (...) {
        std::free(buffer);
        throw;
    }
}

}  // namespace

void* NumaAwareAllocator::allocate(std::size_t bytes, std::size_t alignment) {
    if (alignment <= 8) {
        if (void* block = alignedHeapBlock(bytes, alignment)) {
            record(blocks_, block, bytes, block);
            trackAllocEvent(bytes);
            return block;
        }
        void* block = std::malloc(bytes);
        if (block != nullptr) record(blocks_, block, bytes, block);
        return block;
    }

    if (alignment > kSizeMax - 8 || bytes > kSizeMax - 8 - alignment) return nullptr;
    const std::size_t total = bytes + alignment + 8;
    void* buffer = std::malloc(total);
    if (buffer == nullptr) return nullptr;
    // The block lies inside the buffer, so these sums stay within the address space.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t aligned = (start + 8 + alignment - 1) / alignment * alignment;
    void* block = reinterpret_cast<void*>(aligned);
    std::memcpy(reinterpret_cast<void*>(aligned - 8), &buffer, sizeof buffer);
    record(blocks_, block, bytes, buffer);
    trackAllocEvent(total);
    return block;
}

void NumaAwareAllocator::deallocate(void* ptr, std::size_t bytes) {
    if (ptr == nullptr) return;
    std::free(blocks_.take(ptr, bytes));
    trackFreeEvent(bytes);
}

}  // namespace trelk::memory
