#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <barrier>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/memory/global_page_pool.hpp"
#include "core/memory/map_failed.hpp"

namespace {

using trelk::memory::GlobalPagePool;
constexpr std::size_t kPage = std::size_t{2} << 20;

std::uintptr_t addressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(MapFailed, IsThePlatformsFailedMappingValue) {
    EXPECT_EQ(trelk::sys::kMapFailed, MAP_FAILED);
    EXPECT_EQ(addressOf(trelk::sys::kMapFailed), ~std::uintptr_t{0});
}

TEST(GlobalPagePool, SizesAndSingleton) {
    EXPECT_EQ(GlobalPagePool::pageSize(), 2097152u);
    EXPECT_EQ(&GlobalPagePool::instance(), &GlobalPagePool::instance());
    EXPECT_EQ(GlobalPagePool::instance().hugetlbPagesAllocated(), 0u);
}

TEST(GlobalPagePool, PagesAreAlignedAndReusedLastInFirstOut) {
    auto& pool = GlobalPagePool::instance();
    const std::size_t base = pool.pagesAllocated();

    void* a = pool.allocatePage();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(addressOf(a) % kPage, 0u);
    EXPECT_EQ(pool.pagesAllocated(), base + 1);
    pool.deallocatePage(a);
    EXPECT_EQ(pool.pagesAllocated(), base);
    pool.deallocatePage(nullptr);
    EXPECT_EQ(pool.pagesAllocated(), base);

    void* again = pool.allocatePage();
    EXPECT_EQ(again, a);
    void* b = pool.allocatePage();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(addressOf(b) % kPage, 0u);
    // Fresh pages are whole and writable.
    static_cast<unsigned char*>(b)[kPage - 1] = 0xAB;

    pool.deallocatePage(a);
    pool.deallocatePage(b);
    EXPECT_EQ(pool.allocatePage(), b);
    EXPECT_EQ(pool.allocatePage(), a);
    EXPECT_EQ(pool.pagesAllocated(), base + 2);
    EXPECT_EQ(pool.hugetlbPagesAllocated(), 0u);
    pool.deallocatePage(a);
    pool.deallocatePage(b);
    EXPECT_EQ(pool.pagesAllocated(), base);
}

TEST(GlobalPagePool, FailedMappingValueIsNeverLinked) {
    auto& pool = GlobalPagePool::instance();
    const std::size_t base = pool.pagesAllocated();
    pool.deallocatePage(trelk::sys::kMapFailed);
    EXPECT_EQ(pool.pagesAllocated(), base);
    void* page = pool.allocatePage();
    EXPECT_NE(page, trelk::sys::kMapFailed);
    pool.deallocatePage(page);
}

TEST(GlobalPagePool, TrackedPagesComeBackOnlyOnce) {
    auto& pool = GlobalPagePool::instance();
    const std::size_t base = pool.pagesAllocated();

    void* lent = pool.allocateTrackedPage();
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(addressOf(lent) % kPage, 0u);
    EXPECT_EQ(pool.pagesAllocated(), base + 1);

    // A page of the unchecked path (e.g. an array pool's chunk) is not one
    // lent out: refused, and it does not end up on the free list.
    void* chunk_page = pool.allocatePage();
    EXPECT_THROW(pool.deallocateTrackedPage(chunk_page), std::invalid_argument);
    EXPECT_EQ(pool.pagesAllocated(), base + 2);
    int on_stack = 0;
    EXPECT_THROW(pool.deallocateTrackedPage(&on_stack), std::invalid_argument);
    EXPECT_THROW(pool.deallocateTrackedPage(static_cast<char*>(lent) + 64), std::invalid_argument);
    EXPECT_EQ(pool.pagesAllocated(), base + 2);

    pool.deallocateTrackedPage(nullptr);
    pool.deallocateTrackedPage(lent);
    EXPECT_EQ(pool.pagesAllocated(), base + 1);
    EXPECT_THROW(pool.deallocateTrackedPage(lent), std::invalid_argument);
    EXPECT_EQ(pool.pagesAllocated(), base + 1);

    // Exactly one copy of the returned page is on the free list.
    void* first = pool.allocatePage();
    void* second = pool.allocatePage();
    EXPECT_EQ(first, lent);
    EXPECT_NE(second, lent);
    EXPECT_NE(second, chunk_page);
    for (void* p : {first, second, chunk_page}) pool.deallocatePage(p);
    EXPECT_EQ(pool.pagesAllocated(), base);
}

// Each thread takes a few pages, stamps them with its own pattern, lets the
// others run, checks that nobody wrote over them and gives them back. A page
// handed to two holders at once (a broken pop) shows as a foreign stamp. The
// first word of a page is the free list's link while the page is free; the
// stamps leave it alone.
TEST(GlobalPagePool, ConcurrentHoldersNeverShareAPage) {
    auto& pool = GlobalPagePool::instance();
    const std::size_t base = pool.pagesAllocated();
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    constexpr int kMaxHeld = 4;
    constexpr std::size_t kStride = 4096 / sizeof(std::uint64_t);
    constexpr std::size_t kWords = kPage / sizeof(std::uint64_t);

    std::mutex seen_mutex;
    std::set<void*> seen;
    std::vector<int> failures(kThreads, 0);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t) + 1);
            std::set<void*> mine;
            std::vector<std::uint64_t*> held;
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                const int n = 1 + static_cast<int>(rng() % kMaxHeld);
                for (int j = 0; j < n; ++j) {
                    auto* page = static_cast<std::uint64_t*>(pool.allocatePage());
                    if (page == nullptr || addressOf(page) % kPage != 0) {
                        ++failures[t];
                        continue;
                    }
                    const std::uint64_t stamp = (std::uint64_t(t) << 48) | (std::uint64_t(round) << 8) | j;
                    for (std::size_t w = 1; w < kWords; w += kStride) page[w] = stamp;
                    page[kWords - 1] = ~stamp;
                    held.push_back(page);
                    mine.insert(page);
                }
                std::this_thread::yield();
                for (std::size_t h = 0; h < held.size(); ++h) {
                    std::uint64_t* page = held[h];
                    const std::uint64_t stamp = page[1];
                    if (stamp >> 48 != std::uint64_t(t) || ((stamp >> 8) & 0xFFFFFFFFFF) != std::uint64_t(round)) {
                        ++failures[t];
                    }
                    for (std::size_t w = 1; w < kWords; w += kStride) failures[t] += page[w] != stamp;
                    failures[t] += page[kWords - 1] != ~stamp;
                }
                std::shuffle(held.begin(), held.end(), rng);
                for (std::uint64_t* page : held) pool.deallocatePage(page);
                held.clear();
            }
            std::lock_guard lock(seen_mutex);
            seen.insert(mine.begin(), mine.end());
        });
    }
    for (auto& th : threads) th.join();

    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(pool.pagesAllocated(), base);
    // Returned pages are reused: never more distinct pages than can be held at
    // once, plus the few that earlier tests of this process left on the list.
    EXPECT_LE(seen.size(), std::size_t{kThreads * kMaxHeld + 16});
}

// Pops and pushes in a tight loop, so that a pop is often overtaken between
// reading the head's link and its compare-exchange by pops and pushes that put
// the same head back (ABA). Without the version tag this hands one page to two
// threads or links a page that is in use, and fails within a few thousand
// rounds.
TEST(GlobalPagePool, RapidReuseIsSafeAgainstABA) {
    auto& pool = GlobalPagePool::instance();
    const std::size_t base = pool.pagesAllocated();
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<int> failures(kThreads, 0);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                auto* a = static_cast<std::uint64_t*>(pool.allocatePage());
                auto* b = static_cast<std::uint64_t*>(pool.allocatePage());
                if (a == nullptr || b == nullptr || a == b) {
                    ++failures[t];
                    break;
                }
                const std::uint64_t stamp = (std::uint64_t(t) << 32) | std::uint64_t(round);
                a[1] = stamp;
                b[1] = ~stamp;
                failures[t] += a[1] != stamp;
                failures[t] += b[1] != ~stamp;
                pool.deallocatePage(b);
                pool.deallocatePage(a);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(pool.pagesAllocated(), base);
}

}  // namespace
