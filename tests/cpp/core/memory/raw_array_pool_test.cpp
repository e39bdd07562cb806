/*
 * Tests RawArrayPool, a bump allocator that carves requests, rounded up to multiples of 64 bytes,
 * out of chunks it obtains one at a time. When no chunk has room, it obtains a new chunk sized to
 * the larger of twice the last chunk or the rounded request, and earlier chunks that still have
 * room are used again. The global allocation counters and GlobalPagePool's page count show how
 * many chunks exist and how large they are. The tests also check that deallocate only lowers a
 * running total by the caller's figure, and that it refuses blocks it did not hand out or already
 * took back. They cover reset, huge-page chunks, zero-byte blocks and overflowing sizes.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/memory/allocation_counters.hpp"
#include "core/memory/global_page_pool.hpp"
#include "core/memory/raw_array_pool.hpp"

namespace {

using trelk::memory::GlobalPagePool;
using trelk::memory::RawArrayPool;
using trelk::memory::getGlobalAllocationCount;
using trelk::memory::getGlobalCurrentBytes;
using trelk::memory::getGlobalDeallocationCount;

// 2 << 20 is 2,097,152 bytes, the 2 MiB unit in which huge-page chunks are sized and aligned.
constexpr std::size_t kPage = std::size_t{2} << 20;
// Used for requests that overflow: rounding kSizeMax - 62 up to a multiple of 64 wraps past the
// top of size_t.
constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

// Casts to char* so that expected addresses can be written as byte offsets from a block the pool
// returned.
char* at(void* p) { return static_cast<char*>(p); }

// Global current bytes gained while running f: the capacity of the chunks f
// obtains (nothing else records events here).
template <typename F>
std::size_t chunkBytes(F&& f) {
    // The difference is unsigned, so it assumes f obtains chunks and releases none.
    const std::size_t before = getGlobalCurrentBytes();
    f();
    return getGlobalCurrentBytes() - before;
}

// Capacity 1000 rounds to a 1024-byte chunk, and 1 byte takes a 64-byte block. The next blocks
// follow at +64 and, for 65 bytes rounded to 128, at +128, which gives 64 + 64 + 128 = 256 in use.
TEST(RawArrayPool, BlocksAreRoundedTo64AndBumped) {
    std::unique_ptr<RawArrayPool> pool;
    EXPECT_EQ(chunkBytes([&] { pool = std::make_unique<RawArrayPool>(1000, false); }), 1024u);
    void* first = pool->allocate(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool->totalAllocated(), 64u);
    EXPECT_EQ(pool->allocate(1), at(first) + 64);
    EXPECT_EQ(pool->allocate(65), at(first) + 128);
    EXPECT_EQ(pool->totalAllocated(), 256u);
    EXPECT_EQ(pool->peakUtilization(), 256u);
}

// With capacity 0 no chunk exists up front. Doubling the last size gives 0, so the first chunk
// fits the request: 100 rounds up to 128.
TEST(RawArrayPool, ZeroCapacityFirstChunk) {
    std::unique_ptr<RawArrayPool> pool;
    EXPECT_EQ(chunkBytes([&] { pool = std::make_unique<RawArrayPool>(0, false); }), 0u);
    void* p = nullptr;
    EXPECT_EQ(chunkBytes([&] { p = pool->allocate(100); }), 128u);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool->totalAllocated(), 128u);
    EXPECT_EQ(pool->peakUtilization(), 128u);
}

// The first allocation fills the 1024 chunk exactly, so 64 bytes need a chunk of 2 * 1024 = 2048.
// 4096 bytes exceed the 1984 left there, so a 4096 chunk follows.
TEST(RawArrayPool, NewChunksDoubleTheLastOrFitTheRequest) {
    RawArrayPool pool(1024, false);
    void* whole = pool.allocate(1024);
    ASSERT_NE(whole, nullptr);
    void* second = nullptr;
    EXPECT_EQ(chunkBytes([&] { second = pool.allocate(64); }), 2048u);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(chunkBytes([&] { pool.allocate(4096); }), 4096u);
    // The 4096 chunk is current and full; the 2048 chunk still has room.
    EXPECT_EQ(chunkBytes([&] { EXPECT_EQ(pool.allocate(64), at(second) + 64); }), 0u);
    // Totals add rounded sizes: 1024 + 64 + 4096 + 64 = 5248.
    EXPECT_EQ(pool.totalAllocated(), 1024u + 64 + 4096 + 64);
}

// Space is never reused: after the 64-byte block comes back, the total is 0 but the peak stays 64,
// and the next block lands after p.
TEST(RawArrayPool, DeallocateOnlyLowersTheTotal) {
    RawArrayPool pool(1024, false);
    void* p = pool.allocate(64);
    pool.deallocate(p, 64);
    EXPECT_EQ(pool.totalAllocated(), 0u);
    EXPECT_EQ(pool.peakUtilization(), 64u);
    EXPECT_NE(pool.allocate(64), p);

    // The caller's figure is subtracted unrounded.
    void* q = pool.allocate(10);
    EXPECT_EQ(pool.totalAllocated(), 128u);
    pool.deallocate(q, 10);
    // 128 - 10 = 118, since the unrounded figure is subtracted.
    EXPECT_EQ(pool.totalAllocated(), 118u);
}

// 100 takes a 128 block. 2000 rounds to 2048 and does not fit the 896 bytes left, so a second
// chunk is made. After reset the bump pointer returns to the start of the first chunk, and the old
// records are gone.
TEST(RawArrayPool, ResetStartsOverAndForgetsTheBlocks) {
    RawArrayPool pool(1024, false);
    void* first = pool.allocate(100);
    pool.allocate(2000);  // second chunk
    const std::size_t peak = pool.peakUtilization();
    pool.reset();
    EXPECT_EQ(pool.totalAllocated(), 0u);
    EXPECT_EQ(pool.peakUtilization(), peak);
    // The block from before reset is no longer known, so returning it is refused.
    EXPECT_THROW(pool.deallocate(first, 100), std::invalid_argument);
    EXPECT_EQ(pool.allocate(64), first);
    // The reused address is now recorded with size 64, so 64 is what must be returned.
    pool.deallocate(first, 64);
    EXPECT_EQ(pool.totalAllocated(), 0u);
}

// Filling the 1024 chunk forces a 2048 one for the single byte, which makes two heap allocations
// in all, each released once when the pool is destroyed.
TEST(RawArrayPool, DestructionReleasesEveryChunk) {
    const std::size_t allocations = getGlobalAllocationCount();
    const std::size_t deallocations = getGlobalDeallocationCount();
    const std::size_t bytes = getGlobalCurrentBytes();
    {
        RawArrayPool pool(1024, false);
        pool.allocate(1024);
        pool.allocate(1);
        EXPECT_EQ(getGlobalCurrentBytes() - bytes, 1024u + 2048u);
    }
    EXPECT_EQ(getGlobalAllocationCount() - allocations, 2u);
    EXPECT_EQ(getGlobalDeallocationCount() - deallocations, 2u);
    EXPECT_EQ(getGlobalCurrentBytes(), bytes);
}

// A huge-page pool takes a chunk that is exactly one page when the rounded size is one page or
// more, and otherwise a heap chunk. The current-bytes counter also records the page pool's page
// here.
TEST(RawArrayPool, HugePageChunksComeFromAndGoBackToThePagePool) {
    auto& pages = GlobalPagePool::instance();
    const std::size_t base = pages.pagesAllocated();
    {
        std::unique_ptr<RawArrayPool> pool;
        // At least one page's worth: one page, whatever the size asked.
        EXPECT_EQ(chunkBytes([&] { pool = std::make_unique<RawArrayPool>(4 * kPage, true); }), kPage);
        EXPECT_EQ(pages.pagesAllocated(), base + 1);
        // kPage bytes fill the page completely, so the next request needs a new chunk.
        void* p = pool->allocate(kPage);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kPage, 0u);
        // Larger chunks: whole multiples of 2 MiB, aligned, from the heap.
        void* q = nullptr;
        // Doubling the one-page chunk gives 2 * kPage, which comes from the heap, since the page
        // count below is unchanged.
        EXPECT_EQ(chunkBytes([&] { q = pool->allocate(64); }), 2 * kPage);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % kPage, 0u);
        // Writes the last byte to show that the whole doubled size is usable.
        at(q)[2 * kPage - 1] = 1;
        EXPECT_EQ(pages.pagesAllocated(), base + 1);
    }
    EXPECT_EQ(pages.pagesAllocated(), base);
    {
        // A small first chunk from the heap; the next (2 MiB after rounding)
        // is exactly one page.
        RawArrayPool pool(1024, true);
        EXPECT_EQ(pages.pagesAllocated(), base);
        pool.allocate(1024);
        // Doubling 1024 gives 2048, which rounds up to one 2 MiB page, so this chunk comes from
        // the page pool.
        EXPECT_EQ(chunkBytes([&] { pool.allocate(1); }), kPage);
        EXPECT_EQ(pages.pagesAllocated(), base + 1);
    }
    EXPECT_EQ(pages.pagesAllocated(), base);
}

// deallocate throws invalid_argument in each of these cases: a block from another pool, a stack
// address, an interior address, and a size other than the one requested. A null pointer is
// silently ignored.
TEST(RawArrayPool, ForeignRepeatedAndMismatchedReturnsAreRefused) {
    RawArrayPool pool(4096, false);
    RawArrayPool other(4096, false);
    void* p = pool.allocate(100);
    void* theirs = other.allocate(100);
    int on_stack = 0;

    const std::size_t total = pool.totalAllocated();
    EXPECT_THROW(pool.deallocate(theirs, 100), std::invalid_argument);
    EXPECT_THROW(pool.deallocate(&on_stack, 4), std::invalid_argument);
    EXPECT_THROW(pool.deallocate(at(p) + 64, 36), std::invalid_argument);
    EXPECT_THROW(pool.deallocate(p, 128), std::invalid_argument);  // the rounded size is not the figure
    pool.deallocate(nullptr, 100);
    EXPECT_EQ(pool.totalAllocated(), total);

    // Only the exact pointer and requested size succeed, and a second return of the same block is
    // refused.
    pool.deallocate(p, 100);
    EXPECT_EQ(pool.totalAllocated(), total - 100);
    EXPECT_THROW(pool.deallocate(p, 100), std::invalid_argument);
    EXPECT_EQ(pool.totalAllocated(), total - 100);
    // The other pool is untouched: its one block of 100 rounds to 128.
    EXPECT_EQ(other.totalAllocated(), 128u);
}

// A zero-byte request takes no space, so it returns the current bump address, which the next block
// then also gets.
TEST(RawArrayPool, ZeroByteBlocksShareAnAddressButComeBackSeparately) {
    RawArrayPool pool(1024, false);
    void* empty = pool.allocate(0);
    void* next = pool.allocate(1);
    ASSERT_EQ(empty, next);
    EXPECT_EQ(pool.totalAllocated(), 64u);
    pool.deallocate(empty, 0);
    pool.deallocate(next, 1);
    EXPECT_THROW(pool.deallocate(next, 1), std::invalid_argument);
    EXPECT_THROW(pool.deallocate(empty, 0), std::invalid_argument);
    // 0 rounds to 0 and 1 rounds to 64, giving a total of 64; taking back 0 and then 1 leaves 63.
    EXPECT_EQ(pool.totalAllocated(), 63u);
}

TEST(RawArrayPool, OverflowingSizesFailWithoutChangingAnything) {
    for (bool huge : {false, true}) {
        RawArrayPool pool(1024, huge);
        const std::size_t allocations = getGlobalAllocationCount();
        const std::size_t bytes = getGlobalCurrentBytes();
        // kSizeMax and kSizeMax - 62 overflow when rounded to 64. kSizeMax - 63 is already a
        // multiple of 64 but cannot be met. kSizeMax / 2 + 1 is 2^63, whose doubling overflows.
        for (std::size_t request : {kSizeMax, kSizeMax - 62, kSizeMax - 63, kSizeMax / 2 + 1}) {
            EXPECT_EQ(pool.allocate(request), nullptr) << request << (huge ? " huge pages" : "");
        }
        EXPECT_EQ(pool.totalAllocated(), 0u);
        EXPECT_EQ(pool.peakUtilization(), 0u);
        EXPECT_EQ(getGlobalAllocationCount(), allocations);
        EXPECT_EQ(getGlobalCurrentBytes(), bytes);
        // Still usable, from its first chunk.
        void* p = pool.allocate(64);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pool.totalAllocated(), 64u);
    }
    // The constructor reports an impossible first chunk by throwing rather than by returning null.
    EXPECT_THROW(RawArrayPool(kSizeMax, false), std::bad_alloc);
    EXPECT_THROW(RawArrayPool(kSizeMax - 63, false), std::bad_alloc);
}

}  // namespace
