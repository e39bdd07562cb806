#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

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
//
// Bounded memory: the reduction only ever reads the column's minimum, yet a
// column that collects many summands (a long class of a large cloud without
// threshold) can hold hundreds of millions of live keys far after it. When the
// buckets hold more keys than the budget, the column keeps its earliest half
// and forgets every key from a limit on, and drops later arrivals at or beyond
// the limit. Should the kept part cancel out completely, pivot() reports a
// truncated column: the caller then calls restart() and pushes the coboundaries
// of all the column's summands again, which rebuilds the column from the limit
// on (everything before it is known to cancel). The caller lets the budget
// double when a rebuild would cost much more than the additions since the
// last one, which bounds the share of the work spent rebuilding.
template <class Key>
class WorkingColumn {
public:
    // budget: the keys held before the column is cut (at least 2; 0 means
    // 128 MiB worth of keys).
    explicit WorkingColumn(std::size_t budget = 0)
        : initialBudget_(budget == 0 ? kDefaultBudgetBytes / sizeof(Key) : std::max<std::size_t>(budget, 2)),
          budget_(initialBudget_) {}

    void clear() noexcept {
        clearBuckets();
        last_ = Key{};
        truncated_ = false;
        budget_ = initialBudget_;
    }

    // A key before the last pivot read can only come from adding a reduced
    // column whose pivot is that pivot: the coboundaries of its summands
    // cancel there, so such keys arrive in pairs and are dropped on arrival.
    // This keeps the queue monotone.
    [[gnu::always_inline]] void push(Key k) {
        if (k < last_ || (truncated_ && k >= limit_)) return;
        const int b = bitLength(k ^ last_);
        buckets_[b].push_back(k);
        mark(b);
        if (++size_ > budget_) truncate();
    }

    // The earliest key that survives cancellation; false when the column is
    // zero, or when it is zero before its limit (see truncated()).
    bool pivot(Key& out) {
        for (;;) {
            if (buckets_[0].empty() && !refill()) return false;
            Bucket& copies = buckets_[0];
            if (copies.size() % 2 == 0) {
                size_ -= copies.size();
                copies.clear();
                unmark(0);
                continue;
            }
            size_ -= copies.size() - 1;
            copies.resize(1);
            out = last_;
            return true;
        }
    }

    // Whether keys at or beyond a limit were forgotten: after pivot() returned
    // false, the column is zero before the limit but not necessarily beyond.
    bool truncated() const noexcept { return truncated_; }

    // Empties a truncated column that is zero before its limit and sets it up
    // to receive the coboundaries of all its summands again: keys before the
    // limit are dropped on arrival (they cancel). With `grow` the budget
    // doubles.
    void restart(bool grow) noexcept {
        clearBuckets();
        last_ = limit_;
        truncated_ = false;
        if (grow) budget_ = budget_ > kMaxBudget / 2 ? kMaxBudget : 2 * budget_;
    }

private:
    // A bucket's keys: an array filled up to size(), so that appending is a
    // comparison and a store while there is room (growing stays out of line).
    // Room beyond size() is left untouched, so it takes no resident memory.
    class Bucket {
    public:
        void push_back(Key k) {
            if (size_ == capacity_) [[unlikely]] grow(std::max<std::size_t>(16, 2 * capacity_));
            keys_[size_++] = k;
        }
        bool empty() const noexcept { return size_ == 0; }
        std::size_t size() const noexcept { return size_; }
        std::size_t capacity() const noexcept { return capacity_; }
        void clear() noexcept { size_ = 0; }
        void resize(std::size_t n) noexcept { size_ = n; }  // n <= size()
        Key* begin() noexcept { return keys_.get(); }
        Key* end() noexcept { return keys_.get() + size_; }
        Key& operator[](std::size_t i) noexcept { return keys_[i]; }
        void shrink_to_fit() { grow(size_); }
        void release() noexcept {
            keys_.reset();
            size_ = capacity_ = 0;
        }

    private:
        [[gnu::noinline]] void grow(std::size_t capacity) {
            std::unique_ptr<Key[]> keys(new Key[capacity]);  // not value-initialised
            std::copy(keys_.get(), keys_.get() + size_, keys.get());
            keys_ = std::move(keys);
            capacity_ = capacity;
        }

        std::unique_ptr<Key[]> keys_;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };

    static constexpr int kBits = static_cast<int>(sizeof(Key) * 8);
    static constexpr std::uint64_t kWords = (kBits + 1 + 63) / 64;
    static constexpr std::size_t kKeepCapacity = std::size_t{1} << 16;
    static constexpr std::size_t kDefaultBudgetBytes = std::size_t{128} << 20;
    static constexpr std::size_t kMaxBudget = std::size_t{1} << 62;

    void mark(int b) noexcept { nonEmpty_[b >> 6] |= std::uint64_t{1} << (b & 63); }
    void unmark(int b) noexcept { nonEmpty_[b >> 6] &= ~(std::uint64_t{1} << (b & 63)); }

    // Empties bucket b; a large one gives its storage back.
    void release(int b) noexcept {
        Bucket& bucket = buckets_[b];
        if (bucket.capacity() > kKeepCapacity) {
            bucket.release();
        } else {
            bucket.clear();
        }
        unmark(b);
    }

    void clearBuckets() noexcept {
        for (std::uint64_t word = 0; word < kWords; ++word) {
            for (std::uint64_t bits = nonEmpty_[word]; bits != 0; bits &= bits - 1) {
                buckets_[static_cast<int>(word * 64) + std::countr_zero(bits)].clear();
            }
            nonEmpty_[word] = 0;
        }
        size_ = 0;
    }

    // Keeps about half the budget of the earliest keys. Every key of a bucket
    // precedes every key of a higher bucket, so the cut falls inside one
    // bucket b >= 1 (whose keys all follow the minimum): its keys from the cut
    // value on go, and all buckets above it. Copies of a key share a bucket
    // and go or stay together.
    void truncate() {
        // The copies of the minimum cancel in pairs first, so that bucket 0
        // holds at most one key.
        Bucket& copies = buckets_[0];
        if (!copies.empty()) {
            size_ -= copies.size() - copies.size() % 2;
            copies.resize(copies.size() % 2);
            if (copies.empty()) unmark(0);
            if (size_ <= budget_) return;
        }
        const std::size_t keep = budget_ / 2;
        std::size_t kept = copies.size();
        int b = 1;
        // More than the budget is held, so the loop stops at some b <= kBits.
        while (kept + buckets_[b].size() <= keep) kept += buckets_[b++].size();
        Bucket& cut = buckets_[b];
        const auto nth = cut.begin() + static_cast<std::ptrdiff_t>(keep - kept);
        std::nth_element(cut.begin(), nth, cut.end());
        const Key limit = *nth;
        const auto end = std::partition(cut.begin(), nth, [limit](Key k) { return k < limit; });
        cut.resize(static_cast<std::size_t>(end - cut.begin()));
        kept += cut.size();
        if (cut.empty()) {
            release(b);
        } else if (cut.capacity() > kKeepCapacity && cut.capacity() > 2 * cut.size()) {
            cut.shrink_to_fit();
        }
        for (int above = b + 1; above <= kBits; ++above) {
            if (!buckets_[above].empty()) release(above);
        }
        size_ = kept;
        limit_ = limit;
        truncated_ = true;
    }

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
        Bucket& from = buckets_[b];
        Key smallest = from[0];
        for (const Key k : from) smallest = k < smallest ? k : smallest;
        last_ = smallest;
        for (const Key k : from) {
            const int to = bitLength(k ^ last_);  // always below b
            buckets_[to].push_back(k);
            mark(to);
        }
        // Its keys now live in the lower buckets.
        release(b);
        return true;
    }

    std::array<Bucket, kBits + 1> buckets_;
    std::array<std::uint64_t, kWords> nonEmpty_{};
    Key last_{};
    std::size_t size_ = 0;  // keys held, copies included
    std::size_t initialBudget_;
    std::size_t budget_;
    bool truncated_ = false;
    Key limit_{};  // when truncated: keys at or beyond it are forgotten
};

}  // namespace trelk::persistence::cohomology
