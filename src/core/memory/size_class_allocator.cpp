/*
 * Routes each request to one of sixteen size-class pools chosen by findPoolIndex, or to malloc
 * above the largest class or when the pool fails, and records per block which of the two served
 * it. deallocate reads that record to send the block back the same way, and the destructor frees
 * the heap blocks still recorded.
 */
#include "core/memory/size_class_allocator.hpp"

#include <bit>
#include <cstdlib>

namespace trelk::memory {

SizeClassAllocator::SizeClassAllocator() {
    for (std::size_t i = 0; i < kPoolCount; ++i) {
        pools_[i] = std::make_unique<RawArrayPool>(256 * kSizeClassBytes[i], false);
    }
}

SizeClassAllocator::~SizeClassAllocator() {
    blocks_.forEach([](void* block, std::size_t, std::size_t where) {
        if (where == kHeap) std::free(block);
    });
}

std::size_t SizeClassAllocator::findPoolIndex(std::size_t bytes) const {
    if (bytes <= 16) return 0;
    if (bytes > kLargestClass) return kPoolCount;
    // bit_width(bytes - 1) is the exponent of the smallest power of two not below bytes;
    // subtracting 4 accounts for 16 = 2^4. So 17 gives 5 - 4 = 1 (32 bytes), and 524288 gives 19 -
    // 4 = 15.
    return static_cast<std::size_t>(std::bit_width(bytes - 1)) - 4;
}

std::size_t SizeClassAllocator::getSizeClass(std::size_t bytes) const {
    return kSizeClassBytes[findPoolIndex(bytes)];
}

std::size_t SizeClassAllocator::totalAllocated() const {
    std::size_t total = 0;
    for (const auto& pool : pools_) total += pool->totalAllocated();
    return total;
}

void* SizeClassAllocator::allocate(std::size_t bytes) {
    const std::size_t index = findPoolIndex(bytes);
    if (index < kPoolCount) {
        if (void* block = pools_[index]->allocate(bytes)) {
            try {
                blocks_.add(block, bytes, index);
            } catch (...) {
                pools_[index]->deallocate(block, bytes);
                throw;
            }
            return block;
        }
    }
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    try {
        blocks_.add(block, bytes, kHeap);
    } catch (...) {
        std::free(block);
        throw;
    }
    return block;
}

void SizeClassAllocator::deallocate(void* ptr, std::size_t bytes) {
    if (ptr == nullptr) return;
    // take runs first, so an unknown address or a wrong size throws before the pool or the heap is
    // touched.
    const std::size_t where = blocks_.take(ptr, bytes);
    if (where == kHeap) {
        std::free(ptr);
    } else {
        pools_[where]->deallocate(ptr, bytes);
    }
}

}  // namespace trelk::memory
