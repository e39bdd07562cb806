/*
 * Implements the chunked bump allocator. Each chunk holds a data pointer, a capacity and an atomic
 * used offset, and allocate claims bytes by a compare-exchange on used, scanning from the chunk
 * appended last. When no chunk has room, allocate appends a larger chunk, and claim records the
 * block and updates the total and peak. Each chunk remembers its source so the destructor returns
 * it there, and reset rewinds every chunk without freeing any.
 */
#include "core/memory/raw_array_pool.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <new>

#include "core/memory/allocation_counters.hpp"
#include "core/memory/block_registry.hpp"
#include "core/memory/global_page_pool.hpp"

namespace trelk::memory {
namespace {

constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kPageSize = GlobalPagePool::kPageSize;

// value rounded up to a multiple of step (a power of two); false on overflow.
bool roundUp(std::size_t value, std::size_t step, std::size_t& out) {
    if (value > kSizeMax - (step - 1)) return false;
    out = (value + step - 1) & ~(step - 1);
    return true;
}

// Where a chunk's memory came from, so that it goes back there.
enum class Source { PagePool, Heap };

void release(void* data, Source source) {
    if (source == Source::PagePool) {
        GlobalPagePool::instance().deallocatePage(data);
    } else {
        std::free(data);
    }
}

// alignas(64) puts each Chunk on its own 64-byte boundary, so the used counters of neighbouring
// chunks fall on different cache lines.
struct alignas(64) Chunk {
    Chunk(std::byte* d, std::size_t cap, std::size_t u, Source s) : data(d), capacity(cap), used(u), source(s) {}
    std::byte* data;
    std::size_t capacity;
    std::atomic<std::size_t> used;
    Source source;
};

struct NoInfo {};

}  // namespace

struct alignas(64) RawArrayPool::Impl {
    std::deque<Chunk> chunks;  // grows at the back only, until destruction
    std::atomic<std::size_t> current{0};
    BlockRegistry<NoInfo> blocks;

    // Appends a chunk; frees its memory again when the list cannot grow.
    void append(void* data, std::size_t capacity, std::size_t used, Source source) {
        try {
            chunks.emplace_back(static_cast<std::byte*>(data), capacity, used, source);
        } catch (...) {
            release(data, source);
            throw;
        }
        // The chunk is counted only once it is in the list, matching the one trackFreeEvent per
        // chunk that the destructor issues.
        trackAllocEvent(capacity);
    }
};

RawArrayPool::RawArrayPool(std::size_t initial_bytes, bool use_hugepages)
    : impl_(std::make_unique<Impl>()), initial_bytes_(initial_bytes), use_hugepages_(use_hugepages) {
    std::size_t size = 0;
    if (!roundUp(initial_bytes, 64, size)) throw std::bad_alloc();
    void* data = nullptr;
    std::size_t capacity = size;
    Source source = Source::Heap;
    // The first chunk is one page whatever size asks for, so initial_bytes of 5 MiB still gives a
    // 2 MiB chunk. If the pool yields no page, the 2 MiB heap block is marked Heap so that it is
    // freed rather than pushed.
    if (use_hugepages && size >= kPageSize) {
        capacity = kPageSize;
        data = GlobalPagePool::instance().allocatePage();
        if (data != nullptr) {
            source = Source::PagePool;
        } else {
            data = std::malloc(kPageSize);
        }
    } else {
        // A zero-capacity first chunk still gets its own distinct address.
        data = std::malloc(std::max<std::size_t>(size, 1));
    }
    if (data == nullptr) throw std::bad_alloc();
    impl_->append(data, capacity, 0, source);
}

RawArrayPool::~RawArrayPool() {
    for (Chunk& chunk : impl_->chunks) {
        release(chunk.data, chunk.source);
        trackFreeEvent(chunk.capacity);
    }
}

void* RawArrayPool::claim(void* block, std::size_t rounded, std::size_t requested) {
    // The registry keeps the requested size, so deallocate must pass that figure, while the total
    // and peak grow by the rounded size.
    impl_->blocks.add(block, requested, NoInfo{});
    const std::size_t total = total_allocated_.fetch_add(rounded, std::memory_order_relaxed) + rounded;
    detail::raisePeak(peak_utilization_, total);
    return block;
}

void* RawArrayPool::allocate(std::size_t bytes) {
    std::size_t b = 0;
    if (!roundUp(bytes, 64, b)) return nullptr;

    auto& chunks = impl_->chunks;
    const std::size_t k = chunks.size();
    const std::size_t start = impl_->current.load(std::memory_order_acquire);
    for (std::size_t t = 0; t < k; ++t) {
        Chunk& chunk = chunks[(start + t) % k];
        std::size_t used = chunk.used.load(std::memory_order_acquire);
        // The first test keeps capacity - used from wrapping. With capacity 1024, used 960 and b
        // 128, this chunk is skipped.
        if (used > chunk.capacity || b > chunk.capacity - used) continue;
        if (chunk.used.compare_exchange_strong(used, used + b, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
            return claim(chunk.data + used, b, bytes);
        }
    }

    // No room anywhere: a new chunk of max(b, twice the last chunk's capacity).
    const std::size_t last = chunks.back().capacity;
    // Doubling saturates at the largest size_t instead of overflowing; last 1024 and b 128 give
    // 2048.
    std::size_t capacity = std::max(b, last > kSizeMax / 2 ? kSizeMax : 2 * last);
    void* data = nullptr;
    Source source = Source::Heap;
    if (use_hugepages_) {
        // With huge pages the size is rounded up to whole pages. Exactly one page comes from the
        // page pool; a larger multiple comes from aligned_alloc, whose size is then a multiple of
        // its alignment.
        if (!roundUp(capacity, kPageSize, capacity)) return nullptr;
        if (capacity == kPageSize) {
            data = GlobalPagePool::instance().allocatePage();
            source = Source::PagePool;
        } else {
            data = std::aligned_alloc(kPageSize, capacity);
        }
    } else {
        data = std::malloc(capacity);
    }
    if (data == nullptr) return nullptr;
    // The new chunk starts with used = b, so its first block at offset 0 is already claimed when
    // other callers see the chunk.
    impl_->append(data, capacity, b, source);
    // Later scans start at the new chunk, index k.
    impl_->current.store(k, std::memory_order_release);
    return claim(data, b, bytes);
}

void RawArrayPool::deallocate(void* ptr, std::size_t bytes) {
    if (ptr == nullptr) return;
    impl_->blocks.take(ptr, bytes);
    total_allocated_.fetch_sub(bytes, std::memory_order_relaxed);
}

void RawArrayPool::reset() {
    for (Chunk& chunk : impl_->chunks) chunk.used.store(0, std::memory_order_relaxed);
    total_allocated_.store(0, std::memory_order_relaxed);
    impl_->current.store(0, std::memory_order_release);
    impl_->blocks.clear();
}

}  // namespace trelk::memory
