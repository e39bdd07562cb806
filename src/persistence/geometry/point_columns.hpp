#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/buffer_view.hpp"

namespace trelk::persistence::geometry {

// The distance kernel of the Vietoris-Rips layer. A copy of n points stored
// coordinate by coordinate: column k holds coordinate k of every point. The
// distances from one point to a run of others are then unit-stride loops over
// the columns, which the compiler turns into vector code, while every single
// distance is still summed coordinate by coordinate in order, exactly as the
// scalar formula does.
class PointColumns {
public:
    PointColumns(core::BufferView<const double> points, std::size_t dimension);

    std::size_t size() const noexcept { return n_; }
    std::size_t dimension() const noexcept { return dimension_; }
    // Coordinate k of every point.
    const double* column(std::size_t k) const noexcept { return columns_.data() + k * n_; }

    // Squared Euclidean distances from point i to the points first .. size() - 1,
    // into out[0 .. size() - first): per coordinate in order, the difference,
    // its square (rounded), added to the running sum. No fused multiply-add.
    // The distance is the square root of this sum.
    void squaredDistancesFrom(std::size_t i, std::size_t first, double* out) const noexcept;

    // The same sums, keeping only those at most `bound`: their point numbers go
    // to index[0 .. c) and the sums to squared[0 .. c), ascending by point;
    // returns c. Both outputs need room for size() - first entries.
    std::size_t squaredDistancesWithin(std::size_t i, std::size_t first, double bound, std::uint32_t* index,
                                       double* squared) const noexcept;

    // As squaredDistancesFrom, with each square after the first added to the
    // running sum by one fused multiply-add.
    void fusedSquaredDistancesFrom(std::size_t i, std::size_t first, double* out) const noexcept;

private:
    std::size_t n_ = 0;
    std::size_t dimension_ = 0;
    std::vector<double> columns_;  // columns_[k * n_ + j] = coordinate k of point j
};

// The squared Euclidean distance of two points whose coordinates are
// x[0], x[stride], ... and y[0], y[stride], ...: per coordinate in order, the
// difference, its square (rounded), added to the running sum. No fused
// multiply-add. Every distance of the standard path is the square root of it.
inline double squaredSum(const double* x, const double* y, std::size_t stride, std::size_t dimension) noexcept {
    double sum = 0.0;
    for (std::size_t k = 0; k < dimension; ++k) {
        const double t = x[k * stride] - y[k * stride];
        const double square = t * t;
        sum = k == 0 ? square : sum + square;
    }
    return sum;
}

// A bound on squared sums for a radius: every sum whose rounded square root is
// at most the radius is at most the bound (the square of the next double above
// the radius, raised by a few units in the last place), so a sum above it is
// refused without taking its square root.
double squaredRadiusBound(double radius) noexcept;

// The sum of squares behind the enclosing radius min_i max_{j != i} d(i, j):
// min_i max_{j != i} of the squared sums of PointColumns::squaredDistancesFrom
// (0 for a single point). From the enclosing radius (its square root; the root
// is monotone, so the extremes can be taken over the sums) on the
// Vietoris-Rips complex is a cone, so cutting the filtration there leaves the
// persistence diagram unchanged.
double enclosingSquaredRadius(const PointColumns& points);

}  // namespace trelk::persistence::geometry
