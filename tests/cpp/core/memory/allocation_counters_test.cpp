/*
 * Exercises the process-wide allocation counters. trackAllocEvent and trackFreeEvent update the
 * allocation and deallocation counts and the current bytes, the peak follows the highest current
 * value, and resetGlobalMemoryStats zeroes all four. The counters are shared by every test in the
 * process, so most tests reset them first. The last test checks the slab figure from
 * estimateMemoryOverhead.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <thread>
#include <vector>

#include "core/memory/allocation_counters.hpp"

namespace {

using namespace trelk::memory;

TEST(AllocationCounters, AllocThenFree) {
    resetGlobalMemoryStats();
    EXPECT_EQ(getGlobalAllocationCount(), 0u);
    EXPECT_EQ(getGlobalDeallocationCount(), 0u);
    EXPECT_EQ(getGlobalCurrentBytes(), 0u);
    EXPECT_EQ(getGlobalPeakBytes(), 0u);

    trackAllocEvent(100);
    trackFreeEvent(40);
    EXPECT_EQ(getGlobalAllocationCount(), 1u);
    EXPECT_EQ(getGlobalDeallocationCount(), 1u);
    EXPECT_EQ(getGlobalCurrentBytes(), 60u);
    EXPECT_EQ(getGlobalPeakBytes(), 100u);
    // The slab diagnostic count reports the same figure as the allocation count.
    EXPECT_EQ(getSlabAllocatorDiagnosticCount(), getGlobalAllocationCount());

    // The peak is the highest current value, not the sum of allocations.
    trackAllocEvent(30);
    // Current is 60 + 30 = 90, below the peak of 100.
    EXPECT_EQ(getGlobalPeakBytes(), 100u);
    trackAllocEvent(50);
    // 90 + 50 = 140 exceeds 100, so the peak rises.
    EXPECT_EQ(getGlobalPeakBytes(), 140u);
}

TEST(AllocationCounters, FreeingMoreThanCurrentWrapsAndKeepsThePeak) {
    resetGlobalMemoryStats();
    trackAllocEvent(10);
    trackFreeEvent(40);
    // 10 - 40 wraps modulo 2^64 to SIZE_MAX - 29. A free never raises the peak, so it stays at 10.
    EXPECT_EQ(getGlobalCurrentBytes(), std::numeric_limits<std::size_t>::max() - 29);
    EXPECT_EQ(getGlobalPeakBytes(), 10u);
    // The next allocation wraps current bytes back and raises nothing above it.
    trackAllocEvent(30);
    // SIZE_MAX - 29 + 30 wraps to 0, which is below the peak.
    EXPECT_EQ(getGlobalCurrentBytes(), 0u);
    EXPECT_EQ(getGlobalPeakBytes(), 10u);
}

TEST(AllocationCounters, ResetZeroesThePeakToo) {
    // No reset first, so this allocation adds to whatever earlier tests left.
    trackAllocEvent(1000);
    resetGlobalMemoryStats();
    EXPECT_EQ(getGlobalAllocationCount(), 0u);
    EXPECT_EQ(getGlobalDeallocationCount(), 0u);
    EXPECT_EQ(getGlobalCurrentBytes(), 0u);
    EXPECT_EQ(getGlobalPeakBytes(), 0u);
}

TEST(AllocationCounters, ConcurrentEventsAreAllCounted) {
    resetGlobalMemoryStats();
    constexpr int kThreads = 8;
    constexpr int kEvents = 20000;
    constexpr std::size_t kBytes = 24;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kEvents; ++i) {
                trackAllocEvent(kBytes);
                trackFreeEvent(kBytes);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(getGlobalAllocationCount(), std::size_t{kThreads} * kEvents);
    EXPECT_EQ(getGlobalDeallocationCount(), std::size_t{kThreads} * kEvents);
    EXPECT_EQ(getGlobalCurrentBytes(), 0u);
    EXPECT_GE(getGlobalPeakBytes(), kBytes);
    // Each thread frees before its next allocation, so at most 8 blocks of 24 bytes, 192 in all,
    // are live at once.
    EXPECT_LE(getGlobalPeakBytes(), kThreads * kBytes);
}

// The expected value is ceil(count / capacity) slabs of capacity objects, each taking size plus 8
// bytes. So 10 objects of 24 at capacity 4 give 3 * 4 * 32 = 384, and capacity 0 gives 0.
TEST(AllocationCounters, EstimateMemoryOverhead) {
    struct Case {
        std::size_t count, size, capacity, expected;
    };
    const Case cases[] = {
        {10, 24, 4, 384},     // 3 slabs of 4 objects of 32 bytes
        {0, 24, 4, 0},        // no objects, no slabs
        {8, 24, 4, 256},      // whole slabs
        {10, 24, 0, 0},       // capacity 0
        {0, 0, 0, 0},
        {10, 24, 256, 8192},  // one slab of 256
        {1, 0, 1, 8},         // header only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(estimateMemoryOverhead(c.count, c.size, c.capacity), c.expected)
            << c.count << " x " << c.size << " / " << c.capacity;
    }
}

}  // namespace
