#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace trelk::memory {

// Process-wide pool of 2 MiB pages. Returned pages go onto a lock-free LIFO
// free list linked through each free page's first eight bytes; pages are never
// given back to the system while the process runs.
//
// allocatePage/deallocatePage are the unchecked native path (array pool
// chunks). Pages lent to callers that may hand back anything (Python) go
// through allocateTrackedPage/deallocateTrackedPage, which accept back only a
// page lent that way and not yet returned.
class GlobalPagePool {
public:
    static constexpr std::size_t kPageSize = std::size_t{2} << 20;

    // The one pool, created on first use and destroyed at process exit.
    static GlobalPagePool& instance();

    // A page from the free list (most recently returned first) or, when the
    // list is empty, a new one from allocFromOS; null when the system has no
    // memory. The contents are not cleared.
    void* allocatePage();
    // Pushes the page onto the free list. Null (and kMapFailed, which cannot
    // hold a link) is ignored; the page is not checked.
    void deallocatePage(void* page);

    // allocatePage, remembering the page as lent out.
    void* allocateTrackedPage();
    // Null is ignored. A page that allocateTrackedPage did not hand out, or
    // that came back already, throws std::invalid_argument and changes nothing.
    void deallocateTrackedPage(void* page);

    // Pages handed out and not yet returned (tracked or not).
    std::size_t pagesAllocated() const { return pages_handed_out_.load(std::memory_order_relaxed); }
    // Huge TLB pages are never used on this platform.
    std::size_t hugetlbPagesAllocated() const { return hugetlb_pages_; }
    static constexpr std::size_t pageSize() { return kPageSize; }

    // A fresh page: 2 MiB aligned to 2 MiB, else an unaligned 2 MiB block;
    // null when the system refuses both. Released with free.
    static void* allocFromOS();

    GlobalPagePool(const GlobalPagePool&) = delete;
    GlobalPagePool& operator=(const GlobalPagePool&) = delete;

private:
    GlobalPagePool() = default;
    ~GlobalPagePool();

    // Head of the free list: the page address in the low 48 bits (user-space
    // addresses on x86_64 Linux fit) and a 16-bit version tag in the top bits,
    // changed by every successful push and pop. A pop whose head was popped and
    // pushed back meanwhile sees another tag and retries (no ABA), with a plain
    // 64-bit compare-exchange.
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::size_t> pages_handed_out_{0};
    std::size_t hugetlb_pages_ = 0;

    std::mutex tracked_mutex_;
    std::unordered_set<void*> tracked_;
};

}  // namespace trelk::memory
