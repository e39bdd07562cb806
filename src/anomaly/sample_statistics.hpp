#pragma once

// Means and spreads shared by the detectors, computed in double precision
// whatever the element type, one rounding per operation in a fixed order (so
// every detector gets bit-identical figures for the same values).

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <vector>

namespace trelk::anomaly {

// Coordinate-wise mean of rows[first, first + count) over `length` coordinates:
// every row adds its leading min(length, size) values (shorter rows count as
// zeros, longer ones are cut) and each sum is divided by count, not by the
// number of rows that had the coordinate. count must be positive unless length
// is 0.
template <std::floating_point T>
std::vector<double> columnMeans(const std::vector<std::vector<T>>& rows, std::size_t first, std::size_t count,
                                std::size_t length) {
    std::vector<double> mean(length, 0.0);
    for (std::size_t r = first; r < first + count; ++r) {
        const std::vector<T>& row = rows[r];
        const std::size_t common = std::min(length, row.size());
        for (std::size_t c = 0; c < common; ++c) mean[c] += static_cast<double>(row[c]);
    }
    for (double& m : mean) m /= static_cast<double>(count);
    return mean;
}

struct MeanAndVariance {
    double mean = 0.0;
    double variance = 0.0;  // population variance (divided by n)
};

// Mean and population variance of a non-empty sample, from the mean and then
// the sum of squared deviations.
template <std::floating_point T>
MeanAndVariance meanAndVariance(const std::vector<T>& values) {
    const double n = static_cast<double>(values.size());
    double sum = 0.0;
    for (T x : values) sum += static_cast<double>(x);
    const double mean = sum / n;
    double squares = 0.0;
    for (T x : values) {
        const double d = static_cast<double>(x) - mean;
        squares += d * d;
    }
    return {mean, squares / n};
}

}  // namespace trelk::anomaly
