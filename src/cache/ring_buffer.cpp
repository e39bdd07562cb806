/*
 * Stores feature entries in a fixed array filled from slot 0. The count changes only under the
 * exclusive lock, and it is atomic so the size queries can read it without the lock.
 */
#include "cache/ring_buffer.hpp"

#include <mutex>

namespace trelk::cache {

RingBuffer::RingBuffer(std::uint64_t capacity) : slots_(capacity) {}

bool RingBuffer::push(const FeatureEntry& entry) {
    std::unique_lock lock(mutex_);
    // The count is read under the exclusive lock, so no other push can change it before the store
    // below.
    const std::uint64_t count = count_.load();
    if (count >= slots_.size()) return false;
    slots_[count] = entry;
    count_.store(count + 1);
    return true;
}

bool RingBuffer::getByTimestamp(std::int64_t timestamp_ns, FeatureEntry& out) const {
    std::shared_lock lock(mutex_);
    const std::uint64_t count = count_.load();
    for (std::uint64_t i = 0; i < count; ++i) {
        const FeatureEntry& entry = slots_[i];
        if (entry.timestamp_ns == timestamp_ns) {
            out = entry;
            return true;
        }
    }
    return false;
}

bool RingBuffer::getLatest(FeatureEntry& out) const {
    std::shared_lock lock(mutex_);
    const std::uint64_t count = count_.load();
    if (count == 0) return false;
    // Entries never wrap, so the newest one sits at slot count − 1.
    out = slots_[count - 1];
    return true;
}

void RingBuffer::clear() {
    std::unique_lock lock(mutex_);
    count_.store(0);
}

}  // namespace trelk::cache
