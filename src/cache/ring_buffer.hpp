#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <vector>

#include "cache/feature_cache.hpp"

namespace trelk::cache {

// A fixed-capacity store of feature entries that accepts entries in arrival
// order until it is full and then refuses them (it never overwrites), with
// lookup by exact timestamp and of the newest entry. push, clear and the lookups
// take the buffer's lock; the size queries read the atomic count without it, so
// under concurrent pushes they may already be outdated when they return.
class RingBuffer {
public:
    using FeatureEntry = FeatureCache::FeatureEntry;

    explicit RingBuffer(std::uint64_t capacity);

    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Copies the entry into the next slot; false (nothing stored) when full. A
    // capacity of 0 refuses every push.
    bool push(const FeatureEntry& entry);
    // The first entry, in arrival order, whose timestamp equals timestamp_ns.
    bool getByTimestamp(std::int64_t timestamp_ns, FeatureEntry& out) const;
    // The entry pushed last; false with out unchanged when empty.
    bool getLatest(FeatureEntry& out) const;

    std::uint64_t size() const { return count_.load(); }
    std::uint64_t capacity() const { return slots_.size(); }
    bool empty() const { return size() == 0; }
    bool full() const { return size() >= capacity(); }

    // Forgets every entry; slots keep their old contents until overwritten.
    void clear();

private:
    // `capacity` slots, never resized. A full buffer refuses pushes, so the
    // entries never wrap around: they sit in slots 0 … count − 1 in arrival order.
    std::vector<FeatureEntry> slots_;
    std::atomic<std::uint64_t> count_{0};
    mutable std::shared_mutex mutex_;
};

}  // namespace trelk::cache
