/*
 * Implements the three metrics on top of the pair functions in pair_distance.cpp. Each compute()
 * first runs checkPair, which refuses unequal lengths and validates both vectors, then passes raw
 * pointers to the matching kernel function, whose finite-result check raises the overflow error.
 * Every compute_matrix() goes through metricMatrix, which fills the matrix via the virtual
 * compute(), so each pair is checked again.
 */
#include "algorithms/metrics.hpp"

#include <stdexcept>

#include "algorithms/checks.hpp"
#include "algorithms/pair_distance.hpp"

namespace trelk::algorithms {

namespace {

// The shared steps of compute(): matching lengths, then both vectors checked
// against the bound of their own length.
template <typename T>
void checkPair(std::span<const T> a, std::span<const T> b) {
    // The length test comes first, so validate_values only ever sees equal lengths and both bounds
    // use the same dimension.
    if (a.size() != b.size()) throw std::invalid_argument("distance vectors must have matching dimensions");
    validate_values(a.data(), a.size(), a.size(), "distance vector");
    validate_values(b.data(), b.size(), b.size(), "distance vector");
}

// Every metric's matrix: each unordered pair through the virtual compute().
template <typename T>
std::vector<T> metricMatrix(const DistanceMetric<T>& metric, std::span<const T> points, std::size_t n,
                            std::size_t dim) {
    validate_shape(points.data(), points.size(), n, dim, "points");
    // Value-initialised, and the loops never write the diagonal, so it stays 0; n = 0 gives an
    // empty matrix and n = 1 a single 0.
    std::vector<T> matrix(checked_multiply(n, n, "distance matrix"));
    for (std::size_t i = 0; i < n; ++i) {
        const auto row = points.subspan(i * dim, dim);
        // j starts at i + 1, so each unordered pair is computed once. For n = 3 that is (0,1),
        // (0,2) and (1,2): three calls mirrored into six cells.
        for (std::size_t j = i + 1; j < n; ++j) {
            const T d = metric.compute(row, points.subspan(j * dim, dim));
            matrix[i * n + j] = d;
            matrix[j * n + i] = d;
        }
    }
    return matrix;
}

}  // namespace

template <typename T>
T EuclideanMetric<T>::compute(std::span<const T> a, std::span<const T> b) const {
    // The long double instance still reaches the plain loop, inside kernel_euclidean_distance.
    return compute_simd(a, b);
}

template <typename T>
T EuclideanMetric<T>::compute_simd(std::span<const T> a, std::span<const T> b) {
    checkPair(a, b);
    return kernel_euclidean_distance(a.data(), b.data(), a.size());
}

template <typename T>
std::vector<T> EuclideanMetric<T>::compute_matrix(std::span<const T> points, std::size_t n, std::size_t dim) const {
    return metricMatrix<T>(*this, points, n, dim);
}

template <typename T>
T ManhattanMetric<T>::compute(std::span<const T> a, std::span<const T> b) const {
    checkPair(a, b);
    return kernel_manhattan_distance(a.data(), b.data(), a.size());
}

template <typename T>
std::vector<T> ManhattanMetric<T>::compute_matrix(std::span<const T> points, std::size_t n, std::size_t dim) const {
    return metricMatrix<T>(*this, points, n, dim);
}

template <typename T>
T CosineMetric<T>::compute(std::span<const T> a, std::span<const T> b) const {
    checkPair(a, b);
    return kernel_cosine_distance(a.data(), b.data(), a.size());
}

template <typename T>
std::vector<T> CosineMetric<T>::compute_matrix(std::span<const T> points, std::size_t n, std::size_t dim) const {
    return metricMatrix<T>(*this, points, n, dim);
}

template class DistanceMetric<float>;
template class DistanceMetric<double>;
template class DistanceMetric<long double>;
template class EuclideanMetric<float>;
template class EuclideanMetric<double>;
template class EuclideanMetric<long double>;
template class ManhattanMetric<float>;
template class ManhattanMetric<double>;
template class ManhattanMetric<long double>;
template class CosineMetric<float>;
template class CosineMetric<double>;
template class CosineMetric<long double>;

}  // namespace trelk::algorithms
