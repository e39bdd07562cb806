#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "sheaf/morphism/sparse_morphism.hpp"

namespace trelk::sheaf::morphism {

// Morphisms keyed by the ordered pair (from, to) of stalk ids, at most one per
// pair. Iteration order (the order in which contributions to one target are
// summed) follows the hash below with a maximum load factor of 1.
using StalkPair = std::pair<int, int>;

// (U(from) * 0x9E3779B97F4A7C15) ^ (U(to) + 0x9E3779B97F4A7C15), U(v) being
// the 32-bit pattern of v widened to 64 bits, in wrapping 64-bit arithmetic.
struct StalkPairHash {
    std::size_t operator()(const StalkPair& key) const noexcept {
        constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
        const auto u = [](int v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)); };
        return static_cast<std::size_t>((u(key.first) * kGolden) ^ (u(key.second) + kGolden));
    }
};

class MorphismRegistry {
public:
    using Map = std::unordered_map<StalkPair, SparseMorphism, StalkPairHash>;

    MorphismRegistry() { map_.max_load_factor(1.0f); }

    // Validates the morphism (its exceptions), then stores a copy under
    // (from, to), replacing an earlier one. A failure stores nothing.
    void add(int from, int to, const SparseMorphism& morphism) {
        morphism.validate();
        store(from, to, SparseMorphism(morphism));
    }

    // Stores the morphism under (from, to) as it is, replacing an earlier one;
    // changes nothing when it throws.
    void store(int from, int to, SparseMorphism&& morphism) {
        map_.insert_or_assign(StalkPair{from, to}, std::move(morphism));
    }

    // The morphism stored under (from, to), or null.
    const SparseMorphism* find(int from, int to) const {
        const auto found = map_.find(StalkPair{from, to});
        return found == map_.end() ? nullptr : &found->second;
    }

    const Map& entries() const { return map_; }

private:
    Map map_;
};

}  // namespace trelk::sheaf::morphism
