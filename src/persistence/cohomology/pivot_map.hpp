#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace trelk::persistence::cohomology {

// Maps the pivot (a simplex index, 64 or 128 bits) of each reduced column to
// the column's position: open addressing with linear probing, at most half
// full. Simplex indices never reach the all-ones pattern, which marks an empty
// slot.
template <class Index>
class BasicPivotMap {
public:
    static constexpr Index kEmpty = ~Index{0};
    static constexpr std::uint64_t kAbsent = std::numeric_limits<std::uint64_t>::max();

    explicit BasicPivotMap(std::size_t expected = 0) { rehash(capacityFor(expected)); }

    // The column whose pivot is `key`, or kAbsent.
    std::uint64_t find(Index key) const noexcept {
        for (std::size_t s = slotOf(key);; s = (s + 1) & mask_) {
            const Slot& slot = slots_[s];
            if (slot.key == key) return slot.value;
            if (slot.key == kEmpty) return kAbsent;
        }
    }

    bool contains(Index key) const noexcept { return find(key) != kAbsent; }

    // Enters a key that is not present yet.
    void insert(Index key, std::uint64_t value) {
        if (2 * (size_ + 1) > slots_.size()) rehash(slots_.size() * 2);
        place(key, value);
        ++size_;
    }

    std::size_t size() const noexcept { return size_; }
    std::size_t memoryBytes() const noexcept { return slots_.size() * sizeof(Slot); }

private:
    struct Slot {
        Index key;
        std::uint64_t value;
    };

    static std::size_t capacityFor(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        return capacity;
    }

    std::size_t slotOf(Index key) const noexcept {
        std::uint64_t folded = static_cast<std::uint64_t>(key);
        if constexpr (sizeof(Index) > sizeof(std::uint64_t)) folded ^= static_cast<std::uint64_t>(key >> 64);
        return static_cast<std::size_t>((folded * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void place(Index key, std::uint64_t value) noexcept {
        std::size_t s = slotOf(key);
        while (slots_[s].key != kEmpty) s = (s + 1) & mask_;
        slots_[s] = Slot{key, value};
    }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity, Slot{kEmpty, 0});
        old.swap(slots_);
        mask_ = capacity - 1;
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
        for (const Slot& slot : old) {
            if (slot.key != kEmpty) place(slot.key, slot.value);
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
};

using PivotMap = BasicPivotMap<std::uint64_t>;

}  // namespace trelk::persistence::cohomology
