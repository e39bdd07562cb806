#pragma once

// Exact k-nearest neighbours by exhaustive comparison, for float, double and
// long double. Point sets are row-major spans with a point count and a
// dimension, as in metrics.hpp. Neighbours are ordered by (distance, index):
// nearest first, equal distances by ascending index, and when equally distant
// points compete for the last places the smaller indices win. Distances are
// plain loops accumulated in T (pair_distance.hpp), never the kernel table.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithms/metric_type.hpp"

namespace trelk::algorithms {

template <typename T>
class KNNComputer {
public:
    struct Config {
        std::size_t k = 0;             // neighbours asked for
        std::uint8_t reserved_u8 = 0;  // carried, never read
        // MANHATTAN and COSINE select those distances; every other value,
        // CHEBYSHEV included, the Euclidean distance.
        MetricType metric = MetricType::EUCLIDEAN;
        bool reserved_flag = true;          // carried, never read
        std::uint32_t reserved_u32_a = 16;  // carried, never read
        std::uint32_t reserved_u32_b = 200;
        std::uint32_t reserved_u32_c = 100;
        std::uint64_t reserved_u64 = 42;
    };

    // n_points rows of k neighbours each, row-major, nearest first; k is the
    // effective row length, which may be below the configured k.
    struct Result {
        std::vector<T> distances;
        std::vector<std::size_t> indices;
        std::size_t n_points = 0;
        std::size_t k = 0;
    };

    explicit KNNComputer(Config config) : config(config) {}

    // Validates the points ("points") and runs compute_brute_force.
    Result compute(std::span<const T> points, std::size_t n, std::size_t dim) const;

    // For every point its min(k, n - 1) nearest other points (0 for n = 0). The
    // span is validated with the label "points" and the result size formed
    // with the label "KNN result" (checks.hpp).
    Result compute_brute_force(std::span<const T> points, std::size_t n, std::size_t dim) const;

    // For every query its min(k, n_reference) nearest reference points, none
    // skipped. Labels "reference", "queries" and "KNN query result".
    Result compute_query(std::span<const T> reference, std::size_t n_reference, std::span<const T> queries,
                         std::size_t n_queries, std::size_t dim) const;

    // Writes to out[0 .. m), m = min(k, values.size(), out.size()), the indices
    // of the m smallest values in ascending order of value; equal values by
    // ascending index, NaN after every number. Entries of out from m on are
    // left unchanged; the values are only read.
    static void find_k_smallest(std::span<T> values, std::span<std::size_t> out, std::size_t k);

    Config config;
};

namespace detail {

// The rows of compute_brute_force for points that passed the checks, written
// straight into distances and indices (n * row length elements each, row
// length min(k, n - 1), 0 for n = 0). Its only failure is the allocation of
// working storage, before anything is written.
template <typename T>
void knn_brute_force_into(const T* points, std::size_t n, std::size_t dim, std::size_t k, MetricType metric,
                          T* distances, std::size_t* indices);

}  // namespace detail

extern template class KNNComputer<float>;
extern template class KNNComputer<double>;
extern template class KNNComputer<long double>;

}  // namespace trelk::algorithms
