#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/algebra/simplex.hpp"
#include "core/algebra/simplicial_complex.hpp"
#include "persistence/exact/flag_complex.hpp"
#include "persistence/records/exact_persistence_result.hpp"

namespace trelk::persistence {

// Persistent homology over the two-element field of a filtration fed one
// simplex at a time, by the standard left-to-right column reduction of its
// boundary matrix. A simplex's index is its position in acceptance order: its
// column and its row. snapshot() may be taken after any step.
//
// Indices travel in signed 32-bit fields (column_low, low_owner, Pair), so an
// engine holds at most 2^31 - 1 simplices.
class IncrementalExactZ2 {
public:
    using Simplex = algebra::Simplex;

    // An empty engine: last filtration -inf, no column additions.
    explicit IncrementalExactZ2(std::size_t max_dim);

    // Highest homology dimension later snapshots report.
    void setMaxDim(std::size_t max_dim) noexcept { max_dim_ = max_dim; }
    // Forgets every simplex and resets the counters; max_dim stays.
    void clear();

    // Accepts the simplex at the filtration value and reduces its column.
    // Throws std::invalid_argument for an empty simplex, a negative vertex id or
    // a non-finite filtration (checked in that order). Returns false, changing
    // nothing, when the filtration lies more than 1e-12 below the largest one
    // accepted; true when appended and when the simplex is already held
    // (then nothing changes). Faces not yet accepted are left out of the
    // boundary without notice. Throws std::length_error when a new simplex
    // would not fit the 32-bit index range.
    bool addSimplex(const Simplex& simplex, double filtration);

    // Replaces the state by the complex's members in simplexFiltrationOrder.
    void rebuildFromComplex(const algebra::SimplicialComplex& complex);

    // Pairs of the filtration so far, grouped by dimension (finite pairs in the
    // order of their killing simplex, then essential classes by index), without
    // pairs dying above 0 with a lifetime under 1e-5; Betti numbers of the
    // essential classes; the column additions so far.
    ExactPersistenceResult snapshot() const;

    std::size_t maxDim() const noexcept { return max_dim_; }
    std::size_t numSimplices() const noexcept { return simplices_.size(); }
    double lastFiltration() const noexcept { return last_filtration_; }
    std::uint64_t columnAdditions() const noexcept { return column_additions_; }
    // Accepted simplices with their values, in acceptance order.
    const std::vector<std::pair<Simplex, double>>& simplices() const noexcept { return simplices_; }
    // Reduced boundary columns: ascending row indices; empty is the zero column.
    const std::vector<std::vector<std::size_t>>& columns() const noexcept { return columns_; }
    // Pivot row of each reduced column, -1 for a zero column.
    const std::vector<std::int32_t>& columnLow() const noexcept { return column_low_; }
    // Column whose pivot each row is, -1 when none.
    const std::vector<std::int32_t>& lowOwner() const noexcept { return low_owner_; }
    // Index of an accepted simplex.
    std::optional<std::size_t> indexOf(const Simplex& simplex) const;

private:
    std::size_t max_dim_;
    std::vector<std::pair<Simplex, double>> simplices_;
    std::unordered_map<Simplex, std::size_t, Simplex::Hash> index_of_;
    std::vector<std::vector<std::size_t>> columns_;
    std::vector<std::int32_t> column_low_;
    std::vector<std::int32_t> low_owner_;
    std::uint64_t column_additions_ = 0;
    double last_filtration_;
    // Reused by the reduction of each new column.
    std::vector<std::size_t> scratch_;
};

// Exact persistence of a complex: an engine with max_dim, rebuilt from the
// complex, its snapshot.
ExactPersistenceResult computeExactPersistenceZ2(const algebra::SimplicialComplex& complex, std::size_t max_dim);

// The same pairs (values, dimensions, simplex indices, order) and Betti numbers
// as computeExactPersistenceZ2, by a batch reduction meant for large complexes:
// dimension 0 from the edge boundary columns, higher dimensions from the
// transposed blocks (coboundaries, reduced from the last simplex back), with
// the columns of simplices that killed a class one dimension lower skipped
// when every face precedes its coface; simplices above max_dim + 1 take no
// part. column_additions counts this reduction's additions, usually far
// fewer than the incremental engine's.
ExactPersistenceResult computeExactPersistenceZ2Batch(const algebra::SimplicialComplex& complex,
                                                      std::size_t max_dim);

namespace exact {

// Whether a result keeps the finite pairs of lifetime below 1e-5 (dying above
// 0) that snapshots drop.
enum class ShortPairs { Drop, Keep };

// computeExactPersistenceZ2Batch of the complex made of the given simplices
// (distinct, in any order); with ShortPairs::Keep every pair of the reduction.
ExactPersistenceResult reduceBatch(std::vector<FilteredSimplex> simplices, std::size_t max_dim,
                                   ShortPairs shortPairs = ShortPairs::Drop);

}  // namespace exact

namespace detail {

// Sum over the two-element field of two strictly ascending index lists: the
// indices in exactly one of them, strictly ascending.
std::vector<std::size_t> symmetricDifferenceSorted(const std::vector<std::size_t>& a,
                                                   const std::vector<std::size_t>& b);

// Filtration order of (simplex, value) pairs: smaller value first, then lower
// dimension, then the vertex lists lexicographically (a prefix first). A strict
// total order on distinct non-empty simplices with finite values, so faces
// precede cofaces of the same value.
bool simplexFiltrationOrder(const std::pair<algebra::Simplex, double>& a,
                            const std::pair<algebra::Simplex, double>& b);

}  // namespace detail

}  // namespace trelk::persistence
