#pragma once

#include <bit>
#include <cstdint>

namespace trelk::persistence::cohomology {

// Every diameter in a Vietoris-Rips filtration is an edge length, so the
// engine works with the rank of a diameter among the distinct edge lengths
// within the radius (the lengths themselves are looked up only for output).
// Ranks compare exactly like the lengths.
using Rank = std::uint32_t;

// The rank of a missing edge (beyond the radius); above every real rank, so
// the maximum over a simplex's edges is kNoEdge exactly when one is missing.
inline constexpr Rank kNoEdge = 0xFFFFFFFFu;

// The combinatorial index of a simplex: 64 bits, or 128 when the points and
// the maximum dimension need them.
using WideIndex = unsigned __int128;

// A simplex outside of keys: its combinatorial index (vertices v_k > ... > v_0
// give sum binom(v_i, i + 1)) and the rank of its diameter.
template <class Index>
struct BasicSimplex {
    Index index;
    Rank rank;
};
using Simplex = BasicSimplex<std::uint64_t>;

// Upper bound on the vertices of any simplex the engine handles. A simplex with
// k vertices among n points needs binom(n, k) < 2^64 - 1 with 64-bit indices
// (checked by the binomial table): that allows k <= n <= 67, or k <= 33 when
// n >= 68. With 128-bit indices larger simplices go to the explicit reducer.
inline constexpr int kMaxSimplexVertices = 68;

// A simplex of the filtration as one integer key whose natural order is the
// engine's single filtration order, strict and total: diameter ascending, then
// combinatorial index descending. Dimension 0 (Kruskal), the columns, their
// pivots and the apparent pairs all use it, so the edges that merge components
// are exactly the ones the clearing removes from dimension 1.
//
// PackedKeys fit rank and index into 64 bits (rank above the complemented
// index) when their bit lengths allow; WideKeys use 128 bits otherwise.
// WideIndexKeys hold a 128-bit index beside the rank. Each names the index
// type its keys carry.
class PackedKeys {
public:
    using Key = std::uint64_t;
    using Index = std::uint64_t;

    // indexBits < 64: the bit length of the largest simplex index.
    explicit PackedKeys(int indexBits) noexcept
        : bits_(indexBits), mask_((std::uint64_t{1} << indexBits) - 1) {}

    Key make(Rank rank, std::uint64_t index) const noexcept {
        return (static_cast<Key>(rank) << bits_) | (mask_ - index);
    }
    Rank rank(Key k) const noexcept { return static_cast<Rank>(k >> bits_); }
    std::uint64_t index(Key k) const noexcept { return mask_ - (k & mask_); }

private:
    int bits_;
    std::uint64_t mask_;
};

class WideKeys {
public:
    using Key = unsigned __int128;
    using Index = std::uint64_t;

    Key make(Rank rank, std::uint64_t index) const noexcept {
        return (static_cast<Key>(rank) << 64) | static_cast<Key>(~index);
    }
    Rank rank(Key k) const noexcept { return static_cast<Rank>(k >> 64); }
    std::uint64_t index(Key k) const noexcept { return ~static_cast<std::uint64_t>(k); }
};

// Number of significant bits of a key (0 for 0).
inline int bitLength(std::uint64_t x) noexcept { return 64 - std::countl_zero(x); }
inline int bitLength(unsigned __int128 x) noexcept {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high != 0 ? 128 - std::countl_zero(high) : bitLength(static_cast<std::uint64_t>(x));
}

// The key of a 128-bit index: the rank above the complemented index, as one
// 160-bit number (high, low) that compares, and splits into bits for the
// working column, like an integer.
struct WideIndexKey {
    Rank high = 0;
    WideIndex low = 0;

    friend auto operator<=>(const WideIndexKey&, const WideIndexKey&) = default;
    friend WideIndexKey operator^(const WideIndexKey& x, const WideIndexKey& y) noexcept {
        return WideIndexKey{x.high ^ y.high, x.low ^ y.low};
    }
};

inline int bitLength(const WideIndexKey& x) noexcept {
    return x.high != 0 ? 128 + bitLength(static_cast<std::uint64_t>(x.high)) : bitLength(x.low);
}

class WideIndexKeys {
public:
    using Key = WideIndexKey;
    using Index = WideIndex;

    Key make(Rank rank, Index index) const noexcept { return Key{rank, ~index}; }
    Rank rank(const Key& k) const noexcept { return k.high; }
    Index index(const Key& k) const noexcept { return ~k.low; }
};

}  // namespace trelk::persistence::cohomology
