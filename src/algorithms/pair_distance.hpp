#pragma once

// The distance of two rows of equal length n, one function per formula. Every
// result passes check_finite_result with its metric's label ("euclidean
// distance", "manhattan distance", "cosine distance", "chebyshev distance"), so
// a non-finite distance throws std::overflow_error. No argument is validated.
//
// The kernel forms compute float and double through the process-wide kernel
// table (core/simd/kernel_table.hpp); their long double instances run the
// plain loops instead. The plain forms never touch the table.

#include <cstddef>

#include "algorithms/metric_type.hpp"

namespace trelk::algorithms {

// Square root of sqdiff_sum.
template <typename T>
T kernel_euclidean_distance(const T* a, const T* b, std::size_t n);

// Sum of |a_i - b_i| by chunks of 64 bytes (16 floats, 8 doubles): each chunk of
// a is copied to a local buffer, b is subtracted and the absolute values taken
// in place, the chunk is summed, and the chunk sums are added in order.
template <typename T>
T kernel_manhattan_distance(const T* a, const T* b, std::size_t n);

// 1 when either norm is exactly 0 (two zero vectors included); otherwise
// 1 - dot / (|a| |b|) with the ratio clamped to [-1, 1]. Long double follows
// scalar_cosine_distance (checks.hpp).
template <typename T>
T kernel_cosine_distance(const T* a, const T* b, std::size_t n);

// Square root of the sum of (a_i - b_i)^2, accumulated in T in index order:
// the difference, its square, then the addition, each rounded.
template <typename T>
T plain_euclidean_distance(const T* a, const T* b, std::size_t n);

// Sum of |a_i - b_i| in index order.
template <typename T>
T plain_manhattan_distance(const T* a, const T* b, std::size_t n);

// The largest |a_i - b_i|, 0 for n = 0.
template <typename T>
T chebyshev_distance(const T* a, const T* b, std::size_t n);

// The pair distance of the dense matrices under a metric byte: Euclidean,
// Manhattan and cosine by their kernel forms, Chebyshev by its plain loop, and
// every value above 3 by the plain Euclidean loop.
template <typename T>
T dense_pair_distance(const T* a, const T* b, std::size_t n, MetricType metric);

}  // namespace trelk::algorithms
