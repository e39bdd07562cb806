/*
 * Builds full, packed and cross distance matrices for DistanceMatrixComputer. compute dispatches
 * on the configured metric. compute_euclidean, compute_manhattan and compute_blocked each use one
 * fixed metric. The other operations go through compute_single and so through dense_pair_distance.
 * The tiled paths share forEachTilePair, which walks the upper triangle with its diagonal, and
 * tiledMatrix, which mirrors each result. The default Euclidean path fills the matrix through
 * PointColumns.
 */
#include "algorithms/distance_matrix.hpp"

#include <algorithm>
#include <stdexcept>

#include "algorithms/checks.hpp"
#include "algorithms/pair_distance.hpp"
#include "core/distances/point_columns.hpp"

namespace trelk::algorithms {

namespace {

// End of the band of `edge` elements starting at `start`, clamped to n without
// overflowing for huge edges.
std::size_t bandEnd(std::size_t start, std::size_t edge, std::size_t n) { return start + std::min(edge, n - start); }

// Visits every unordered pair (i, j), i <= j, once, tile by tile over the upper
// triangle: row blocks of `edge` rows in order, and within one row block the
// column blocks from the diagonal block rightwards.
template <typename Visit>
void forEachTilePair(std::size_t n, std::size_t edge, Visit&& visit) {
    // Example, n = 5 and edge 2: the row blocks are [0,2), [2,4) and [4,5). For bi = 0 the column
    // blocks are the same three, and inside the diagonal block row 1 starts at j = 1.
    for (std::size_t bi = 0; bi < n; bi = bandEnd(bi, edge, n)) {
        const std::size_t ri = bandEnd(bi, edge, n);
        for (std::size_t bj = bi; bj < n; bj = bandEnd(bj, edge, n)) {
            const std::size_t cj = bandEnd(bj, edge, n);
            for (std::size_t i = bi; i < ri; ++i) {
                // j starts at i inside the diagonal block, so each (i, i) is visited once as well.
                for (std::size_t j = std::max(i, bj); j < cj; ++j) visit(i, j);
            }
        }
    }
}

// The n*n matrix whose pairs i <= j are visited tile by tile, each distance
// stored at (i, j) and (j, i). The points have been validated.
template <typename T, typename Distance>
std::vector<T> tiledMatrix(std::span<const T> points, std::size_t n, std::size_t dim, std::size_t edge,
                           Distance&& distance) {
    // Value-initialised to zeros; every cell is then overwritten, since the visits cover the
    // diagonal and mirror the rest.
    std::vector<T> matrix(checked_multiply(n, n, "distance matrix"));
    forEachTilePair(n, edge, [&](std::size_t i, std::size_t j) {
        const T d = distance(points.data() + i * dim, points.data() + j * dim, dim);
        // For i == j both stores hit the same cell.
        matrix[i * n + j] = d;
        matrix[j * n + i] = d;
    });
    return matrix;
}

}  // namespace

template <typename T>
std::vector<T> DistanceMatrixComputer<T>::compute(std::span<const T> points, std::size_t n, std::size_t dim) const {
    // Each path validates the points first.
    switch (config.metric) {
        // Only pairs with j > i are computed, so the diagonal keeps its zero rather than a
        // computed self-distance.
        case MetricType::COSINE:
        case MetricType::CHEBYSHEV: {
            validate_shape(points.data(), points.size(), n, dim, "points");
            std::vector<T> matrix(checked_multiply(n, n, "distance matrix"));
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = i + 1; j < n; ++j) {
                    const T d = dense_pair_distance(points.data() + i * dim, points.data() + j * dim, dim,
                                                    config.metric);
                    matrix[i * n + j] = d;
                    matrix[j * n + i] = d;
                }
            }
            return matrix;
        }
        case MetricType::MANHATTAN:
            return compute_manhattan(points, n, dim);
        case MetricType::EUCLIDEAN:
            // Example: with use_simd false, n = 100 and block_size 64 take compute_blocked with
            // tiles of 64, while n = 64 falls through to compute_euclidean.
            if (!config.use_simd && config.block_size != 0 && config.block_size < n) {
                return compute_blocked(points, n, dim, config.block_size);
            }
            break;
    }
    // Every other Euclidean configuration, and any metric value outside the cases above, ends
    // here.
    return compute_euclidean(points, n, dim);
}

template <typename T>
std::vector<T> DistanceMatrixComputer<T>::compute_euclidean(std::span<const T> points, std::size_t n,
                                                            std::size_t dim) const {
    validate_shape(points.data(), points.size(), n, dim, "points");
    std::vector<T> matrix(checked_multiply(n, n, "distance matrix"));
    detail::fill_euclidean_matrix(points.data(), n, dim, matrix.data());
    return matrix;
}

template <typename T>
std::vector<T> DistanceMatrixComputer<T>::compute_euclidean_simd(std::span<const T> points, std::size_t n,
                                                                 std::size_t dim) const {
    // Forwards unchanged, so its result is exactly compute_euclidean's.
    return compute_euclidean(points, n, dim);
}

// Row by row: one tile covering the whole matrix.
template <typename T>
std::vector<T> DistanceMatrixComputer<T>::compute_manhattan(std::span<const T> points, std::size_t n,
                                                            std::size_t dim) const {
    validate_shape(points.data(), points.size(), n, dim, "points");
    return tiledMatrix(points, n, dim, n, kernel_manhattan_distance<T>);
}

template <typename T>
std::vector<T> DistanceMatrixComputer<T>::compute_blocked(std::span<const T> points, std::size_t n, std::size_t dim,
                                                          std::size_t tile) const {
    validate_shape(points.data(), points.size(), n, dim, "points");
    // A tile of 0 would make bandEnd return start and never advance, hence the default of 64.
    return tiledMatrix(points, n, dim, tile == 0 ? 64 : tile, plain_euclidean_distance<T>);
}

template <typename T>
std::vector<T> DistanceMatrixComputer<T>::compute_chunked(std::span<const T> points, std::size_t n, std::size_t dim,
                                                          std::size_t chunk) const {
    // Delegating also covers chunk 0, which as a tile edge would never advance. The delegated
    // result has compute()'s diagonal, not the per-pair diagonal of the tiled path.
    if (chunk == 0 || chunk >= n) return compute(points, n, dim);
    validate_shape(points.data(), points.size(), n, dim, "points");
    // compute_single applies the configured metric, unlike compute_blocked's fixed Euclidean
    // distance.
    return tiledMatrix(points, n, dim, chunk,
                       [this](const T* a, const T* b, std::size_t d) { return compute_single(a, b, d); });
}

template <typename T>
std::vector<T> DistanceMatrixComputer<T>::compute_symmetric(std::span<const T> points, std::size_t n,
                                                            std::size_t dim) const {
    validate_shape(points.data(), points.size(), n, dim, "points");
    std::vector<T> packed;
    if (n < 2) return packed;
    // n(n-1)/2 without overflowing in between: halve the even factor first.
    packed.reserve(n % 2 == 0 ? checked_multiply(n / 2, n - 1, "packed distance matrix")
                              : checked_multiply(n, (n - 1) / 2, "packed distance matrix"));
    // Example n = 5: the reserve is 5 * 2 = 10, and the loops push (0,1) to (0,4), then (1,2), and
    // so on to (3,4), ten values in packed order.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            packed.push_back(compute_single(points.data() + i * dim, points.data() + j * dim, dim));
        }
    }
    return packed;
}

template <typename T>
std::vector<T> DistanceMatrixComputer<T>::compute_pairwise(std::span<const T> set_a, std::size_t n_a,
                                                           std::span<const T> set_b, std::size_t n_b,
                                                           std::size_t dim) const {
    validate_shape(set_a.data(), set_a.size(), n_a, dim, "set_a");
    validate_shape(set_b.data(), set_b.size(), n_b, dim, "set_b");
    // Both sets are checked before this allocation; with either count 0 the result is empty.
    std::vector<T> matrix(checked_multiply(n_a, n_b, "pairwise distance matrix"));
    for (std::size_t i = 0; i < n_a; ++i) {
        for (std::size_t j = 0; j < n_b; ++j) {
            // Result rows are n_b long, so the output stride is n_b, while the input rows step by
            // dim.
            matrix[i * n_b + j] = compute_single(set_a.data() + i * dim, set_b.data() + j * dim, dim);
        }
    }
    return matrix;
}

template <typename T>
T DistanceMatrixComputer<T>::compute_single(const T* a, const T* b, std::size_t dim) const {
    return dense_pair_distance(a, b, dim, config.metric);
}

namespace detail {

template <typename T>
std::size_t checked_euclidean_matrix_size(std::span<const T> points, std::size_t n, std::size_t dim) {
    validate_shape(points.data(), points.size(), n, dim, "points");
    // Same label as compute_euclidean, so an overflowing n*n is reported identically by both.
    const std::size_t count = checked_multiply(n, n, "distance matrix");
    // A matrix vector of this size could not exist: let it refuse the size
    // with its own length error, as compute_euclidean's vector would.
    if (count > std::vector<T>().max_size()) std::vector<T>().resize(count);
    // Reached only when count is within the vector's max_size().
    return count;
}

template <typename T>
void fill_euclidean_matrix(const T* points, std::size_t n, std::size_t dim, T* out) {
    distances::PointColumns<T>(points, n, dim).matrix(out);
}

#define TRELK_INSTANTIATE_DENSE_DETAIL(T)                                                         \
    template std::size_t checked_euclidean_matrix_size<T>(std::span<const T>, std::size_t, std::size_t); \
    template void fill_euclidean_matrix<T>(const T*, std::size_t, std::size_t, T*);

TRELK_INSTANTIATE_DENSE_DETAIL(float)
TRELK_INSTANTIATE_DENSE_DETAIL(double)
TRELK_INSTANTIATE_DENSE_DETAIL(long double)

#undef TRELK_INSTANTIATE_DENSE_DETAIL

}  // namespace detail

// These definitions serve the extern template declarations of the header.
template class DistanceMatrixComputer<float>;
template class DistanceMatrixComputer<double>;
template class DistanceMatrixComputer<long double>;

}  // namespace trelk::algorithms
