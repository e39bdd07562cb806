#pragma once

// Dense distance matrices of point sets (row-major spans with a point count and
// a dimension, as in metrics.hpp) for float, double and long double.
//
// Layouts, all std::vector<T>:
// - full: n*n elements, element i*n + j = distance of points i and j = element
//   j*n + i;
// - packed: the n(n-1)/2 pairs i < j in row-major order (0,1), (0,2), ...,
//   (n-2,n-1), pair (i, j) at index i*n - i(i+1)/2 + (j - i - 1);
// - cross: n_a*n_b elements, element i*n_b + j = distance of row i of the first
//   set and row j of the second.
//
// Every operation that takes a span validates it first (checks.hpp, label
// "points", or "set_a" and "set_b"); element counts are formed with the labels
// "distance matrix", "packed distance matrix" and "pairwise distance matrix".
// A non-finite distance throws std::overflow_error "<metric> distance
// overflowed". The pair distance under the configured metric is
// dense_pair_distance (pair_distance.hpp).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/metric_type.hpp"

namespace trelk::algorithms {

template <typename T>
class DistanceMatrixComputer {
public:
    struct Config {
        // The metric of every operation except compute_euclidean,
        // compute_manhattan and compute_blocked; values above 3 select the
        // plain Euclidean loop.
        MetricType metric = MetricType::EUCLIDEAN;
        // When true, compute() never takes the blocked path.
        bool use_simd = true;
        // Carried and copied, never read.
        bool reserved_flag = true;
        // Tile edge of compute()'s blocked path, taken only for EUCLIDEAN with
        // use_simd false and 0 < block_size < n.
        std::size_t block_size = 64;
    };

    explicit DistanceMatrixComputer(Config config) : config(config) {}

    // Full matrix under the configured metric. COSINE and CHEBYSHEV: each pair
    // above the diagonal once, mirrored, the diagonal left 0. MANHATTAN:
    // compute_manhattan. EUCLIDEAN with use_simd false and 0 < block_size < n:
    // compute_blocked with block_size. Otherwise compute_euclidean.
    std::vector<T> compute(std::span<const T> points, std::size_t n, std::size_t dim) const;

    // Full Euclidean matrix whatever the configured metric (kernel arithmetic:
    // per pair the squared differences summed in coordinate order).
    std::vector<T> compute_euclidean(std::span<const T> points, std::size_t n, std::size_t dim) const;
    std::vector<T> compute_euclidean_simd(std::span<const T> points, std::size_t n, std::size_t dim) const;

    // Full Manhattan matrix whatever the configured metric.
    std::vector<T> compute_manhattan(std::span<const T> points, std::size_t n, std::size_t dim) const;

    // Full Euclidean matrix by plain loops over square tiles of edge `tile` (64
    // for 0) over the upper triangle, row blocks in order, each from its
    // diagonal block rightwards.
    std::vector<T> compute_blocked(std::span<const T> points, std::size_t n, std::size_t dim, std::size_t tile) const;

    // compute() when chunk is 0 or at least n; otherwise the tile traversal of
    // compute_blocked with edge `chunk` under the configured metric, the
    // diagonal included (a zero row's cosine distance to itself is 1 in float
    // and double).
    std::vector<T> compute_chunked(std::span<const T> points, std::size_t n, std::size_t dim, std::size_t chunk) const;

    // Packed strict upper triangle under the configured metric; empty for n < 2.
    std::vector<T> compute_symmetric(std::span<const T> points, std::size_t n, std::size_t dim) const;

    // Cross matrix of two sets of the same dimension under the configured metric.
    std::vector<T> compute_pairwise(std::span<const T> set_a, std::size_t n_a, std::span<const T> set_b,
                                    std::size_t n_b, std::size_t dim) const;

    // One distance under the configured metric; nothing is validated, both
    // pointers must cover dim elements.
    T compute_single(const T* a, const T* b, std::size_t dim) const;

    Config config;
};

namespace detail {

// The checks of compute_euclidean without its vector: the span validated with
// the label "points", the n*n element count formed with the label "distance
// matrix" and refused with std::length_error when no vector could hold it.
// Returns the count.
template <typename T>
std::size_t checked_euclidean_matrix_size(std::span<const T> points, std::size_t n, std::size_t dim);

// Writes the n*n Euclidean matrix of checked points straight into out, the
// diagonal included. Its only failure is the allocation of a working copy of
// the points, before anything is written.
template <typename T>
void fill_euclidean_matrix(const T* points, std::size_t n, std::size_t dim, T* out);

}  // namespace detail

extern template class DistanceMatrixComputer<float>;
extern template class DistanceMatrixComputer<double>;
extern template class DistanceMatrixComputer<long double>;

}  // namespace trelk::algorithms
