#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace trelk::algorithms::detail {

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
// offers, chosen at run time; long double runs the plain loop.
template <typename T>
class PointColumns {
public:
    // points: n rows of dim coordinates, row-major; they must outlive this copy.
    PointColumns(const T* points, std::size_t n, std::size_t dim);

    // The full n x n distance matrix of the points into out, row after row.
    // Row i is computed whole, so the distance of i and j is computed twice,
    // with identical results (the differences only change sign), and the
    // output is written in one sequential pass instead of mirrored writes
    // across rows.
    void matrix(T* out) const noexcept;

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

}  // namespace trelk::algorithms::detail
