/*
 * Transposes a row-major cloud into per-coordinate columns and computes squared distances from one
 * point to a run of later points: all of them, only those within a bound, or with fused
 * multiply-adds. The public methods skip empty runs and hand the column buffer to helper loops
 * built in AVX2 and default forms. Those helpers take four neighbours per vector step and finish
 * the rest with squaredSum, so every sum rounds exactly as the scalar formula does.
 * enclosingSquaredRadius builds on squaredDistancesFrom, one row at a time.
 */
#include "persistence/geometry/point_columns.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace trelk::persistence::geometry {

namespace {

// Four lanes of doubles. The arithmetic below is elementwise IEEE arithmetic,
// the same roundings as the scalar formula; the processor's vector width only
// decides how many lanes one instruction handles.
using Lanes = double __attribute__((vector_size(32)));

// One block of four sums: for each lane j, the squares of (x_i,k - x_j,k)
// added in coordinate order k = 0, 1, ...
[[gnu::always_inline]] inline void blockSums(const double* columns, std::size_t n, std::size_t dimension,
                                             std::size_t i, std::size_t j, Lanes& sum) noexcept {
    // Lane j adds coordinate k of point j + lane; the k == 0 case starts from the square itself,
    // as squaredSum does, so block lanes and the scalar tail give identical bits.
    for (std::size_t k = 0; k < dimension; ++k) {
        const double* column = columns + k * n;
        Lanes other;
        // memcpy loads four consecutive doubles from any offset, so j need not be aligned to the
        // vector size.
        std::memcpy(&other, column + j, sizeof other);
        const Lanes x = column[i] - other;
        const Lanes square = x * x;
        sum = k == 0 ? square : sum + square;
    }
}

[[gnu::always_inline]] inline double scalarSum(const double* columns, std::size_t n, std::size_t dimension,
                                               std::size_t i, std::size_t j) noexcept {
    return squaredSum(columns + i, columns + j, n, dimension);
}

// Example: n = 10, first = 3 gives one block for points 3..6 and scalar sums for 7, 8 and 9;
// out[0] always belongs to point first.
[[gnu::target_clones("avx2", "default")]] void sumsFrom(const double* columns, std::size_t n,
                                                         std::size_t dimension, std::size_t i,
                                                         std::size_t first, double* out) noexcept {
    std::size_t j = first;
    for (; j + 4 <= n; j += 4) {
        Lanes sum{};
        blockSums(columns, n, dimension, i, j, sum);
        std::memcpy(out + (j - first), &sum, sizeof sum);
    }
    for (; j < n; ++j) out[j - first] = scalarSum(columns, n, dimension, i, j);
}

[[gnu::target_clones("avx2", "default")]] std::size_t sumsWithin(const double* columns, std::size_t n,
                                                                  std::size_t dimension, std::size_t i,
                                                                  std::size_t first, double bound,
                                                                  std::uint32_t* index,
                                                                  double* squared) noexcept {
    std::size_t count = 0;
    std::size_t j = first;
    for (; j + 4 <= n; j += 4) {
        Lanes sum{};
        blockSums(columns, n, dimension, i, j, sum);
        const auto inside = sum <= bound;
        // The comparison yields -1 for a passing lane and 0 otherwise; a NaN sum fails it and is
        // never kept. Blocks with no passing lane are skipped whole.
        if ((inside[0] | inside[1] | inside[2] | inside[3]) == 0) continue;
        // Lanes are taken in ascending order, which keeps index sorted by point number.
        for (int lane = 0; lane < 4; ++lane) {
            if (inside[lane] != 0) {
                index[count] = static_cast<std::uint32_t>(j + static_cast<std::size_t>(lane));
                squared[count++] = sum[lane];
            }
        }
    }
    for (; j < n; ++j) {
        const double sum = scalarSum(columns, n, dimension, i, j);
        if (sum <= bound) {
            index[count] = static_cast<std::uint32_t>(j);
            squared[count++] = sum;
        }
    }
    return count;
}

// Fused form, coordinate by coordinate over the whole run. The first square
// needs no fused step (x * x + 0 rounds like x * x). Built for processors with
// and without FMA instructions; the library fma gives the same bits.
[[gnu::target_clones("fma", "default")]] void fusedSumsFrom(const double* columns, std::size_t n,
                                                             std::size_t dimension, std::size_t i,
                                                             std::size_t first, double* out) noexcept {
    // out serves as the running sum for all count points and needs count entries; coordinate 0
    // overwrites it, so earlier contents do not matter.
    const std::size_t count = n - first;
    for (std::size_t k = 0; k < dimension; ++k) {
        const double* column = columns + k * n;
        const double xi = column[i];
        const double* other = column + first;
        if (k == 0) {
            for (std::size_t j = 0; j < count; ++j) {
                const double x = xi - other[j];
                out[j] = x * x;
            }
        } else {
            for (std::size_t j = 0; j < count; ++j) {
                const double x = xi - other[j];
                out[j] = std::fma(x, x, out[j]);
            }
        }
    }
}

}  // namespace

PointColumns::PointColumns(core::BufferView<const double> points, std::size_t dimension)
    : n_(dimension == 0 ? 0 : points.size / dimension), dimension_(dimension), columns_(n_ * dimension) {
    // Point j's coordinate k lands at k * n_ + j; a trailing partial point (size not a multiple of
    // dimension) is dropped by the integer division in n_.
    for (std::size_t j = 0; j < n_; ++j) {
        for (std::size_t k = 0; k < dimension_; ++k) columns_[k * n_ + j] = points[j * dimension_ + k];
    }
}

void PointColumns::squaredDistancesFrom(std::size_t i, std::size_t first, double* out) const noexcept {
    // An empty run writes nothing, and first = size() is allowed.
    if (first >= n_) return;
    if (dimension_ == 0) {
        std::fill(out, out + (n_ - first), 0.0);
        return;
    }
    sumsFrom(columns_.data(), n_, dimension_, i, first, out);
}

std::size_t PointColumns::squaredDistancesWithin(std::size_t i, std::size_t first, double bound,
                                                     std::uint32_t* index, double* squared) const noexcept {
    if (first >= n_ || dimension_ == 0) return 0;
    return sumsWithin(columns_.data(), n_, dimension_, i, first, bound, index, squared);
}

void PointColumns::fusedSquaredDistancesFrom(std::size_t i, std::size_t first, double* out) const noexcept {
    if (first >= n_) return;
    if (dimension_ == 0) {
        std::fill(out, out + (n_ - first), 0.0);
        return;
    }
    fusedSumsFrom(columns_.data(), n_, dimension_, i, first, out);
}

double squaredRadiusBound(double radius) noexcept {
    // For radius 1.0 the bound is about (1 + 2^-52)^2 * (1 + 1e-15), slightly above 1, so sums a
    // few ulps over 1.0, whose roots still round to 1.0, pass.
    const double above = std::nextafter(radius, std::numeric_limits<double>::infinity());
    return above * above * (1.0 + 1e-15);
}

double enclosingSquaredRadius(const PointColumns& points) {
    const std::size_t n = points.size();
    if (n < 2) return 0.0;
    // farthest[v] collects the largest sum from v to any other point; rows before i have already
    // fed farthest[i] through the column updates, so it is final once row i is done.
    std::vector<double> farthest(n, 0.0);
    std::vector<double> row(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        points.squaredDistancesFrom(i, i + 1, row.data());
        double rowMax = farthest[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            const double s = row[j - i - 1];
            rowMax = std::max(rowMax, s);
            farthest[j] = std::max(farthest[j], s);
        }
        farthest[i] = rowMax;
    }
    // Example: collinear points at 0, 1 and 3 give sums 1, 9 and 4; farthest is 9, 4, 9, so the
    // result is 4, the middle point's.
    return *std::min_element(farthest.begin(), farthest.end());
}

}  // namespace trelk::persistence::geometry
