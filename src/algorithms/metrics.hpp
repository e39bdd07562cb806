#pragma once

// Distance metrics between two vectors of equal length and over a whole point
// set, for float, double and long double. A point set is a row-major span with
// a point count n and a dimension dim: point i occupies elements i*dim to
// i*dim + dim - 1. A distance matrix holds n*n elements, row-major: the
// distance of points i and j is element i*n + j.

#include <cstddef>
#include <span>
#include <vector>

namespace trelk::algorithms {

template <typename T>
class DistanceMetric {
public:
    virtual ~DistanceMetric() = default;

    // The distance of a and b. Spans of different lengths throw
    // std::invalid_argument "distance vectors must have matching dimensions"
    // before any value is read; then both vectors are validated with the label
    // "distance vector" and their length as the dimension of the bound
    // (checks.hpp). A non-finite distance throws std::overflow_error.
    virtual T compute(std::span<const T> a, std::span<const T> b) const = 0;

    // The n*n matrix of the points: the span is validated with the label
    // "points", the element count formed with the label "distance matrix",
    // and every unordered pair goes through compute() once and is mirrored;
    // the diagonal is 0.
    virtual std::vector<T> compute_matrix(std::span<const T> points, std::size_t n, std::size_t dim) const = 0;
};

// Square root of the sum of squared differences. float and double use the
// kernel table; long double a plain loop.
template <typename T>
class EuclideanMetric : public DistanceMetric<T> {
public:
    T compute(std::span<const T> a, std::span<const T> b) const override;
    std::vector<T> compute_matrix(std::span<const T> points, std::size_t n, std::size_t dim) const override;

    // The same distance as compute().
    static T compute_simd(std::span<const T> a, std::span<const T> b);
};

// Sum of absolute differences (float and double by 64-byte chunks through the
// kernel table, pair_distance.hpp).
template <typename T>
class ManhattanMetric : public DistanceMetric<T> {
public:
    T compute(std::span<const T> a, std::span<const T> b) const override;
    std::vector<T> compute_matrix(std::span<const T> points, std::size_t n, std::size_t dim) const override;
};

// 1 - cos(a, b). float and double give 1 whenever a norm is exactly 0 (also for
// two zero vectors); long double treats squared norms of at most 1e-10 as zero
// and gives 0 for two such vectors (scalar_cosine_distance, checks.hpp).
template <typename T>
class CosineMetric : public DistanceMetric<T> {
public:
    T compute(std::span<const T> a, std::span<const T> b) const override;
    std::vector<T> compute_matrix(std::span<const T> points, std::size_t n, std::size_t dim) const override;
};

extern template class DistanceMetric<float>;
extern template class DistanceMetric<double>;
extern template class DistanceMetric<long double>;
extern template class EuclideanMetric<float>;
extern template class EuclideanMetric<double>;
extern template class EuclideanMetric<long double>;
extern template class ManhattanMetric<float>;
extern template class ManhattanMetric<double>;
extern template class ManhattanMetric<long double>;
extern template class CosineMetric<float>;
extern template class CosineMetric<double>;
extern template class CosineMetric<long double>;

}  // namespace trelk::algorithms
