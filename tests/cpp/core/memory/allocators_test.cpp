/*
 * Tests two allocators against the process-wide counters, comparing differences from Counters
 * snapshots. NumaAwareAllocator serves over-aligned blocks from a larger buffer whose address sits
 * just below the block. It refuses frees it did not hand out and returns null where the size
 * arithmetic would overflow. SizeClassAllocator maps requests to power-of-two classes from 16 to
 * 524288 bytes and obtains its pools at construction. It sends larger requests outside its own
 * total and also refuses foreign, repeated or mismatched frees.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "core/memory/allocation_counters.hpp"
#include "core/memory/numa_aware_allocator.hpp"
#include "core/memory/raw_array_pool.hpp"
#include "core/memory/size_class.hpp"
#include "core/memory/size_class_allocator.hpp"

namespace {

using namespace trelk::memory;

constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

std::uintptr_t addressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Snapshot taken at construction, since other objects in the process move the same counters.
struct Counters {
    std::size_t allocations = getGlobalAllocationCount();
    std::size_t deallocations = getGlobalDeallocationCount();
    std::size_t bytes = getGlobalCurrentBytes();
};

TEST(NumaAwareAllocator, OverAlignedBlockStoresItsBufferBelow) {
    NumaAwareAllocator alloc(-1);
    const Counters before;
    void* p = alloc.allocate(100, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(addressOf(p) % 64, 0u);
    // 100 + 64 + 8 = 172: room for the worst alignment padding plus the 8-byte pointer stored
    // below the block.
    EXPECT_EQ(getGlobalCurrentBytes() - before.bytes, 172u);
    EXPECT_EQ(getGlobalAllocationCount() - before.allocations, 1u);

    void* buffer = nullptr;
    // Reads the stored buffer pointer from the 8 bytes just below the block.
    std::memcpy(&buffer, static_cast<char*>(p) - 8, sizeof buffer);
    EXPECT_GE(addressOf(p), addressOf(buffer) + 8);
    EXPECT_LT(addressOf(p), addressOf(buffer) + 8 + 64);  // the first such multiple
    std::memset(p, 0x5A, 100);                             // whole block inside the buffer

    alloc.deallocate(p, 100);
    EXPECT_EQ(getGlobalDeallocationCount() - before.deallocations, 1u);
    EXPECT_EQ(getGlobalCurrentBytes() - before.bytes, 72u);  // +172 / -100 by design
}

TEST(NumaAwareAllocator, SmallAlignmentsCountTheRequest) {
    NumaAwareAllocator alloc(0);
    // Alignments of 8 or less add nothing to the counted size, and blocks still come back
    // 8-aligned.
    for (std::size_t alignment : {0u, 1u, 2u, 4u, 8u}) {
        const Counters before;
        void* p = alloc.allocate(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(addressOf(p) % 8, 0u);
        EXPECT_EQ(getGlobalCurrentBytes() - before.bytes, 100u) << alignment;
        alloc.deallocate(p, 100);
        EXPECT_EQ(getGlobalCurrentBytes(), before.bytes);
    }
    // A 4096-byte alignment is honoured too.
    void* page_aligned = alloc.allocate(10, 4096);
    EXPECT_EQ(addressOf(page_aligned) % 4096, 0u);
    alloc.deallocate(page_aligned, 10);
}

TEST(NumaAwareAllocator, PreferredNodeIsOnlyRecorded) {
    NumaAwareAllocator alloc(-1);
    EXPECT_EQ(alloc.getPreferredNode(), -1);
    alloc.setPreferredNode(3);
    EXPECT_EQ(alloc.getPreferredNode(), 3);
}

TEST(NumaAwareAllocator, ForeignRepeatedAndMismatchedReturnsAreRefused) {
    NumaAwareAllocator alloc(-1);
    NumaAwareAllocator other(-1);
    void* p = alloc.allocate(100, 64);
    void* q = alloc.allocate(100, 8);
    void* theirs = other.allocate(100, 64);
    int on_stack = 0;

    const Counters before;
    // Each refused free throws invalid_argument and leaves both counters unchanged. The cases are
    // a block of the other allocator, a stack address, the counted 172 instead of the requested
    // 100, and an address inside the block.
    EXPECT_THROW(alloc.deallocate(theirs, 100), std::invalid_argument);
    EXPECT_THROW(alloc.deallocate(&on_stack, 4), std::invalid_argument);
    EXPECT_THROW(alloc.deallocate(p, 172), std::invalid_argument);
    EXPECT_THROW(alloc.deallocate(static_cast<char*>(p) + 8, 100), std::invalid_argument);
    // A null pointer is ignored without throwing.
    alloc.deallocate(nullptr, 100);
    EXPECT_EQ(getGlobalDeallocationCount(), before.deallocations);
    EXPECT_EQ(getGlobalCurrentBytes(), before.bytes);

    alloc.deallocate(p, 100);
    alloc.deallocate(q, 100);
    // A second free of the same block is refused, so only the two first frees are counted.
    EXPECT_THROW(alloc.deallocate(p, 100), std::invalid_argument);
    EXPECT_THROW(alloc.deallocate(q, 100), std::invalid_argument);
    EXPECT_EQ(getGlobalDeallocationCount() - before.deallocations, 2u);
    other.deallocate(theirs, 100);
}

TEST(NumaAwareAllocator, OverflowingSizesGiveNull) {
    NumaAwareAllocator alloc(-1);
    const Counters before;
    EXPECT_EQ(alloc.allocate(kSizeMax, 64), nullptr);
    // kSizeMax - 71 + 64 + 8 is kSizeMax + 1, which wraps, so the allocator returns null instead.
    EXPECT_EQ(alloc.allocate(kSizeMax - 71, 64), nullptr);  // + 64 + 8 overflows by one
    EXPECT_EQ(alloc.allocate(16, kSizeMax), nullptr);
    EXPECT_EQ(alloc.allocate(kSizeMax, 8), nullptr);
    EXPECT_EQ(alloc.allocate(kSizeMax - 3, 4), nullptr);
    // Refused requests count no allocation and no bytes.
    EXPECT_EQ(getGlobalAllocationCount(), before.allocations);
    EXPECT_EQ(getGlobalCurrentBytes(), before.bytes);
}

TEST(SizeClassAllocator, ClassesAndPoolIndices) {
    SizeClassAllocator alloc;
    struct Case {
        std::size_t bytes, size_class, index;
    };
    // Classes double from 16 to 524288, with index log2(class / 16). For example, 1000 rounds up
    // to 1024 = 16 * 2^6, index 6. Zero takes the smallest class, and anything above 524288 gets
    // class 0 and index 16, one past the last pool.
    const Case cases[] = {
        {0, 16, 0},           {1, 16, 0},           {16, 16, 0},        {17, 32, 1},
        {32, 32, 1},          {33, 64, 2},          {1000, 1024, 6},    {262144, 262144, 14},
        {262145, 524288, 15}, {524288, 524288, 15}, {524289, 0, 16},    {kSizeMax, 0, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alloc.getSizeClass(c.bytes), c.size_class) << c.bytes;
        EXPECT_EQ(alloc.findPoolIndex(c.bytes), c.index) << c.bytes;
    }
    // The named size classes are the allocator's first fifteen.
    static_assert(std::is_same_v<std::underlying_type_t<SizeClass>, std::uint64_t>);
    // The enum values equal the table entries: TINY16 is entry 0, SMALL512 entry 5 and HUGE262144
    // entry 14.
    EXPECT_EQ(static_cast<std::size_t>(SizeClass::TINY16), kSizeClassBytes[0]);
    EXPECT_EQ(static_cast<std::size_t>(SizeClass::SMALL512), kSizeClassBytes[5]);
    EXPECT_EQ(static_cast<std::size_t>(SizeClass::HUGE262144), kSizeClassBytes[14]);
}

TEST(SizeClassAllocator, ConstructionObtainsSixteenUntouchedPools) {
    const Counters before;
    SizeClassAllocator alloc;
    EXPECT_EQ(getGlobalAllocationCount() - before.allocations, 16u);
    // The sixteen classes sum to 16 * (2^16 - 1) = 1048560 bytes, and 268431360 / 1048560 = 256
    // blocks per pool.
    EXPECT_EQ(getGlobalCurrentBytes() - before.bytes, 268431360u);
    // Obtaining the pools does not count toward totalAllocated.
    EXPECT_EQ(alloc.totalAllocated(), 0u);
}

TEST(SizeClassAllocator, PoolBlocksAndHeapBlocks) {
    SizeClassAllocator alloc;
    void* small = alloc.allocate(16);
    ASSERT_NE(small, nullptr);
    // A 16-byte request raises totalAllocated by 64, while its free lowers it by the requested 16.
    EXPECT_EQ(alloc.totalAllocated(), 64u);
    alloc.deallocate(small, 16);
    EXPECT_EQ(alloc.totalAllocated(), 48u);  // +64 / -16 by design

    const Counters before;
    // 600000 exceeds the largest class, so this block bypasses the pools: neither totalAllocated
    // nor the global allocation count changes.
    void* large = alloc.allocate(600000);
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, 600000);
    EXPECT_EQ(alloc.totalAllocated(), 48u);
    alloc.deallocate(large, 600000);
    EXPECT_EQ(alloc.totalAllocated(), 48u);
    EXPECT_EQ(getGlobalAllocationCount(), before.allocations);
}

TEST(SizeClassAllocator, ForeignRepeatedAndMismatchedReturnsAreRefused) {
    SizeClassAllocator alloc;
    RawArrayPool pool(1024, false);
    void* p = alloc.allocate(100);
    void* large = alloc.allocate(600000);
    void* foreign = pool.allocate(100);

    const std::size_t total = alloc.totalAllocated();
    // p was requested as 100 and lies in class 128. Freeing it as 128 or as 101 is refused, just
    // as a pool block from elsewhere or a large block given the wrong size is.
    EXPECT_THROW(alloc.deallocate(foreign, 100), std::invalid_argument);
    EXPECT_THROW(alloc.deallocate(p, 128), std::invalid_argument);   // another class
    EXPECT_THROW(alloc.deallocate(p, 101), std::invalid_argument);   // same class, other figure
    EXPECT_THROW(alloc.deallocate(large, 100), std::invalid_argument);
    EXPECT_THROW(alloc.deallocate(large, 700000), std::invalid_argument);
    alloc.deallocate(nullptr, 100);
    alloc.deallocate(nullptr, 600000);
    EXPECT_EQ(alloc.totalAllocated(), total);

    alloc.deallocate(p, 100);
    alloc.deallocate(large, 600000);
    EXPECT_THROW(alloc.deallocate(p, 100), std::invalid_argument);
    EXPECT_THROW(alloc.deallocate(large, 600000), std::invalid_argument);
    // Only the 100-byte pool block leaves the total; the large block was never in it.
    EXPECT_EQ(alloc.totalAllocated(), total - 100);
    pool.deallocate(foreign, 100);
}

TEST(SizeClassAllocator, OverflowingSizesGiveNull) {
    SizeClassAllocator alloc;
    const Counters before;
    EXPECT_EQ(alloc.allocate(kSizeMax), nullptr);
    // Sizes near the maximum give null and count nothing.
    EXPECT_EQ(alloc.allocate(kSizeMax - 63), nullptr);
    EXPECT_EQ(alloc.totalAllocated(), 0u);
    EXPECT_EQ(getGlobalAllocationCount(), before.allocations);
}

TEST(SizeClassAllocator, HeapBlocksStillHandedOutAreFreedWithTheAllocator) {
    // Leak checkers see the difference; here the block must at least be usable until then.
    SizeClassAllocator alloc;
    // 1 MiB is above the largest class, so it bypasses the pools and is still outstanding when
    // alloc goes out of scope.
    void* large = alloc.allocate(1 << 20);
    ASSERT_NE(large, nullptr);
    std::memset(large, 0, 1 << 20);
}

}  // namespace
