#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "persistence/cohomology/filtration_key.hpp"

namespace trelk::persistence::cohomology {

// The column under reduction, a monotone priority queue of coboundary keys.
// What is added after the pivot was read is at or after that pivot in the
// filtration: an added column has the same pivot, the coboundary of an
// apparent facet starts at it. Hence a radix heap: a key lives in the bucket
// of the highest bit in which it differs from the last minimum, buckets are
// plain arrays, and a key only ever moves to lower buckets. Over the
// two-element field copies of a key cancel in pairs when they meet in bucket 0
// (the copies of the current minimum).
template <class Key>
class WorkingColumn {
public:
    void clear() noexcept {
        for (std::uint64_t word = 0; word < kWords; ++word) {
            while (nonEmpty_[word] != 0) {
                const int b = static_cast<int>(word * 64) + std::countr_zero(nonEmpty_[word]);
                buckets_[b].clear();
                nonEmpty_[word] &= nonEmpty_[word] - 1;
            }
        }
        last_ = 0;
    }

    // A key before the last pivot read can only come from adding a reduced
    // column whose pivot is that pivot: the coboundaries of its summands
    // cancel there, so such keys arrive in pairs and are dropped on arrival.
    // This keeps the queue monotone.
    void push(Key k) {
        if (k < last_) return;
        const int b = bitLength(k ^ last_);
        buckets_[b].push_back(k);
        mark(b);
    }

    // The earliest key that survives cancellation; false when the column is zero.
    bool pivot(Key& out) {
        for (;;) {
            if (buckets_[0].empty() && !refill()) return false;
            std::vector<Key>& copies = buckets_[0];
            if (copies.size() % 2 == 0) {
                copies.clear();
                unmark(0);
                continue;
            }
            copies.resize(1);
            out = last_;
            return true;
        }
    }

private:
    static constexpr int kBits = static_cast<int>(sizeof(Key) * 8);
    static constexpr std::uint64_t kWords = (kBits + 1 + 63) / 64;
    static constexpr std::size_t kKeepCapacity = std::size_t{1} << 16;

    void mark(int b) noexcept { nonEmpty_[b >> 6] |= std::uint64_t{1} << (b & 63); }
    void unmark(int b) noexcept { nonEmpty_[b >> 6] &= ~(std::uint64_t{1} << (b & 63)); }

    // Moves the smallest keys into bucket 0; false when the queue is empty.
    bool refill() {
        int b = -1;
        for (std::uint64_t word = 0; word < kWords; ++word) {
            if (nonEmpty_[word] != 0) {
                b = static_cast<int>(word * 64) + std::countr_zero(nonEmpty_[word]);
                break;
            }
        }
        if (b < 0) return false;
        if (b == 0) return true;
        std::vector<Key>& from = buckets_[b];
        Key smallest = from[0];
        for (const Key k : from) smallest = k < smallest ? k : smallest;
        last_ = smallest;
        for (const Key k : from) {
            const int to = bitLength(k ^ last_);  // always below b
            buckets_[to].push_back(k);
            mark(to);
        }
        // A large bucket, once emptied, gives its storage back: its keys now
        // live in the lower buckets.
        if (from.capacity() > kKeepCapacity) {
            std::vector<Key>().swap(from);
        } else {
            from.clear();
        }
        unmark(b);
        return true;
    }

    std::array<std::vector<Key>, kBits + 1> buckets_;
    std::array<std::uint64_t, kWords> nonEmpty_{};
    Key last_ = 0;
};

}  // namespace trelk::persistence::cohomology
