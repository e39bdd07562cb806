/*
 * Hands out 2 MiB pages, popping from a lock-free free list before falling back to the heap, and
 * pushes returned pages back onto that list. The head word packs a 48-bit page address with a
 * 16-bit tag that every successful push or pop advances, and each free page's first word links to
 * the next. The tracked pair adds a mutex-guarded set around the same pop and push, so only pages
 * lent through it can come back through it.
 */
#include "core/memory/global_page_pool.hpp"

#include <cstdlib>
#include <stdexcept>

#include "core/memory/map_failed.hpp"

namespace trelk::memory {
namespace {

constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << 48) - 1;
constexpr int kTagShift = 48;

void* addressOf(std::uint64_t head) { return reinterpret_cast<void*>(head & kAddressMask); }

std::uint64_t nextVersion(std::uint64_t head, void* page) {
    // The tag wraps modulo 65536, so tag 0xFFFF becomes 0.
    const std::uint64_t tag = ((head >> kTagShift) + 1) & 0xFFFF;
    return (tag << kTagShift) | reinterpret_cast<std::uint64_t>(page);
}

// The link word of a free page. A popper that lost the race may still read it
// after another thread took the page, so both sides access it atomically.
std::atomic_ref<std::uintptr_t> linkOf(void* page) {
    return std::atomic_ref<std::uintptr_t>(*static_cast<std::uintptr_t*>(page));
}

}  // namespace

GlobalPagePool& GlobalPagePool::instance() {
    static GlobalPagePool pool;
    return pool;
}

GlobalPagePool::~GlobalPagePool() {
    void* page = addressOf(head_.load(std::memory_order_acquire));
    while (page != nullptr) {
        // The link is read before the page is freed, because after free the page's memory can no
        // longer be read.
        void* next = reinterpret_cast<void*>(linkOf(page).load(std::memory_order_relaxed));
        if (page != sys::kMapFailed) std::free(page);
        page = next;
    }
}

void* GlobalPagePool::allocFromOS() {
    if (void* page = std::aligned_alloc(kPageSize, kPageSize)) return page;
    return std::malloc(kPageSize);
}

void* GlobalPagePool::allocatePage() {
    std::uint64_t head = head_.load(std::memory_order_acquire);
    void* page = nullptr;
    while ((page = addressOf(head)) != nullptr) {
        // This link may belong to a page another thread has already popped; the tagged
        // compare-exchange then fails, head is reloaded and the loop retries with fresh values.
        void* next = reinterpret_cast<void*>(linkOf(page).load(std::memory_order_relaxed));
        if (head_.compare_exchange_weak(head, nextVersion(head, next), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
            break;
        }
    }
    if (page == nullptr) {
        page = allocFromOS();
        if (page == nullptr) return nullptr;
    }
    pages_handed_out_.fetch_add(1, std::memory_order_relaxed);
    return page;
}

void GlobalPagePool::deallocatePage(void* page) {
    if (page == nullptr || page == sys::kMapFailed) return;
    std::uint64_t head = head_.load(std::memory_order_relaxed);
    do {
        // The link is rewritten on each retry because a failed compare-exchange reloads head with
        // the current top of the list.
        linkOf(page).store(reinterpret_cast<std::uintptr_t>(addressOf(head)), std::memory_order_relaxed);
    } while (!head_.compare_exchange_weak(head, nextVersion(head, page), std::memory_order_release,
                                          std::memory_order_relaxed));
    pages_handed_out_.fetch_sub(1, std::memory_order_relaxed);
}

void* GlobalPagePool::allocateTrackedPage() {
    void* page = allocatePage();
    if (page == nullptr) return nullptr;
    try {
        std::lock_guard lock(tracked_mutex_);
        tracked_.insert(page);
    } catch (...) {
        // When the set cannot grow, the page goes back to the free list before the exception
        // continues.
        deallocatePage(page);
        throw;
    }
    return page;
}

void GlobalPagePool::deallocateTrackedPage(void* page) {
    if (page == nullptr) return;
    {
        std::lock_guard lock(tracked_mutex_);
        if (tracked_.erase(page) == 0) {
            throw std::invalid_argument("page was not handed out by the page pool or was already returned");
        }
    }
    deallocatePage(page);
}

}  // namespace trelk::memory
