#pragma once

#include <cstdint>

namespace trelk::persistence::cohomology {

// A simplex of the Vietoris-Rips filtration: its diameter and its index in the
// combinatorial number system (vertices v_k > ... > v_0 give sum binom(v_i, i + 1)).
struct SimplexEntry {
    double diameter = 0.0;
    std::uint64_t index = 0;
};

// The one filtration order of the engine, strict and total: diameter ascending,
// then combinatorial index descending. Dimension 0 (Kruskal), the columns, their
// pivots and the apparent pairs all use it, so the edges that merge components
// are exactly the ones the clearing removes from dimension 1.
inline bool earlierInFiltration(const SimplexEntry& a, const SimplexEntry& b) noexcept {
    return a.diameter < b.diameter || (a.diameter == b.diameter && a.index > b.index);
}

inline bool operator==(const SimplexEntry& a, const SimplexEntry& b) noexcept {
    return a.index == b.index && a.diameter == b.diameter;
}

}  // namespace trelk::persistence::cohomology

namespace trelk::persistence::cohomology {

// Upper bound on the vertices of any simplex the engine handles. A simplex with
// k vertices among n points needs binom(n, k) < 2^64 - 1 (checked by the
// binomial table): that allows k <= n <= 67, or k <= 33 when n >= 68.
inline constexpr int kMaxSimplexVertices = 68;

}  // namespace trelk::persistence::cohomology
