#pragma once

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace trelk::memory {

// The blocks an allocator handed out and that have not come back: address,
// the byte count the caller asked for, and what the allocator needs to release
// the block. An allocator accepts back only a recorded (address, bytes) pair,
// so a foreign address, a second return or a wrong byte count is refused
// before anything changes. The same address may be recorded more than once
// (zero-byte blocks share the address of the next block); each return
// consumes one record.
template <typename Info>
class BlockRegistry {
public:
    void add(void* address, std::size_t bytes, Info info) {
        std::lock_guard lock(mutex_);
        entries_.emplace(address, Entry{bytes, std::move(info)});
    }

    // Removes the record of (address, bytes) and returns its info; throws
    // std::invalid_argument and keeps every record when there is none.
    Info take(void* address, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        auto [first, last] = entries_.equal_range(address);
        if (first == last) {
            throw std::invalid_argument("address was not allocated by this allocator or was already deallocated");
        }
        for (auto it = first; it != last; ++it) {
            if (it->second.bytes == bytes) {
                Info info = std::move(it->second.info);
                entries_.erase(it);
                return info;
            }
        }
        throw std::invalid_argument("byte count differs from the one the block was allocated with");
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

    // Calls f(address, bytes, info) for every record.
    template <typename F>
    void forEach(F&& f) {
        std::lock_guard lock(mutex_);
        for (auto& [address, entry] : entries_) f(address, entry.bytes, entry.info);
    }

private:
    struct Entry {
        std::size_t bytes;
        Info info;
    };
    std::mutex mutex_;
    std::unordered_multimap<void*, Entry> entries_;
};

}  // namespace trelk::memory
