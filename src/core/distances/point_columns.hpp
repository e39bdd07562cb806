#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace trelk::distances {

// Query points served at once by PointColumns::squared_within.
inline constexpr std::size_t kQueryRows = 4;

// A bound on squared sums for a distance d: every sum whose rounded square root
// is at most d is at most the bound, so a larger sum cannot lie within d and
// its root need not be taken. (sqrt(s) <= d forces s below the square of the
// next value above d, and rounding that square to nearest stays at or above
// every such s.) d = +infinity gives +infinity.
template <typename T>
T squared_bound(T distance) {
    const T above = std::nextafter(distance, std::numeric_limits<T>::infinity());
    return above * above;
}

// A copy of n points stored coordinate by coordinate: column k holds coordinate
// k of every point. The Euclidean distances from one point to a run of others
// are then unit-stride loops whose vector lanes are different pairs, while each
// pair's sum is still formed coordinate by coordinate in order: the difference,
// its square and the addition, each rounded in T, never fused. So every result
// equals the plain Euclidean loop (and the kernel table's sqdiff_sum) bit for
// bit. float and double use the widest vector instructions the processor
// offers, chosen at run time; long double runs the plain loop. The distance
// kernel of both modules: the analytics' matrices, sparse graphs and nearest
// neighbours, and the persistence engine's radius graphs.
template <typename T>
class PointColumns {
public:
    // points: n rows of dim coordinates, row-major; they must outlive this copy.
    PointColumns(const T* points, std::size_t n, std::size_t dim);

    std::size_t size() const noexcept { return n_; }
    std::size_t dimension() const noexcept { return dim_; }
    // The points as given, row-major.
    const T* rows() const noexcept { return rows_; }
    // Coordinate k of every point.
    const T* column(std::size_t k) const noexcept { return columns_.data() + k * n_; }

    // The full n x n distance matrix of the points into out, row after row.
    // Row i is computed whole, so the distance of i and j is computed twice,
    // with identical results (the differences only change sign), and the
    // output is written in one sequential pass instead of mirrored writes
    // across rows.
    void matrix(T* out) const noexcept;

    // The squared sums of the query point p (dim coordinates) and the points
    // j in [first, last), into out[0 .. last - first).
    void squared_from(const T* p, std::size_t first, std::size_t last, T* out) const noexcept;

    // For each of the kQueryRows query points p[r] (dim coordinates each):
    // the squared sums of p[r] and the points j in [first, last) that are at
    // most bound[r], their indices to index[r][0 .. c) and the sums to
    // squared[r][0 .. c), ascending by j, with c stored in count[r]. Every
    // output needs room for last - first entries. Each load of the columns
    // serves all the queries.
    void squared_within(const T* const* p, std::size_t first, std::size_t last, const T* bound,
                        std::size_t* const* index, T* const* squared, std::size_t* count) const noexcept;

private:
    const T* rows_;
    std::size_t n_;
    std::size_t dim_;
    std::vector<T> columns_;  // columns_[k * n_ + j] = coordinate k of point j
};

// Points served by one call of QueryGroup::collect at most.
inline constexpr std::size_t kRunLength = 512;

// The queries, bounds and working storage of PointColumns::squared_within for
// one group of kQueryRows query points, reused from group to group.
template <typename T>
class QueryGroup {
public:
    QueryGroup() : indexStore_(kQueryRows * kRunLength), squaredStore_(kQueryRows * kRunLength) {
        for (std::size_t g = 0; g < kQueryRows; ++g) {
            index_[g] = indexStore_.data() + g * kRunLength;
            squared_[g] = squaredStore_.data() + g * kRunLength;
        }
    }
    QueryGroup(const QueryGroup&) = delete;
    QueryGroup& operator=(const QueryGroup&) = delete;

    // Takes the queries first, first + 1, ... of a row-major buffer of n
    // queries, as many as the group holds and n allows, each with the bound
    // `within`; the places beyond them repeat the last query with a bound that
    // admits nothing. Returns the number of queries taken.
    std::size_t start(const T* queries, std::size_t n, std::size_t first, std::size_t dim, T within) {
        const std::size_t rows = std::min(kQueryRows, n - first);
        for (std::size_t g = 0; g < kQueryRows; ++g) {
            query_[g] = queries + (first + std::min(g, rows - 1)) * dim;
            bound[g] = g < rows ? within : -std::numeric_limits<T>::infinity();
        }
        return rows;
    }

    // The squared sums of each query and the points in [first, last), at
    // most kRunLength of them, that lie within the query's bound.
    void collect(const PointColumns<T>& columns, std::size_t first, std::size_t last) {
        columns.squared_within(query_, first, last, bound, index_, squared_, count_);
    }
    std::size_t count(std::size_t g) const { return count_[g]; }
    std::size_t index(std::size_t g, std::size_t c) const { return index_[g][c]; }
    T squared(std::size_t g, std::size_t c) const { return squared_[g][c]; }

    // Each query's bound on squared sums; it may be tightened between runs.
    T bound[kQueryRows];

private:
    std::vector<std::size_t> indexStore_;
    std::vector<T> squaredStore_;
    const T* query_[kQueryRows];
    std::size_t* index_[kQueryRows];
    T* squared_[kQueryRows];
    std::size_t count_[kQueryRows];
};

}  // namespace trelk::distances
