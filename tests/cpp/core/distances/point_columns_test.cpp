/*
 * Checks that PointColumns::squared_from gives exactly the same bits as a plain in-order sum of
 * squared coordinate differences, for float, double and long double, over several dimensions and n
 * = 37 points. It then checks that QueryGroup, loaded with a block of query rows by start and
 * filled by collect, keeps for each row exactly the columns whose plain sum is within a bound, in
 * ascending index order and with identical squared values. A second test checks that squared_bound
 * never rejects a squared sum whose root is at most the given radius, and checks its results at
 * zero, infinity and overflow.
 */
#include "core/distances/point_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace {

using trelk::distances::kQueryRows;
using trelk::distances::PointColumns;
using trelk::distances::QueryGroup;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The plain formula: per coordinate the difference, the rounded square, then
// the sum.
template <typename T>
T plainSum(const std::vector<T>& points, std::size_t dim, std::size_t i, std::size_t j) {
    // The sum starts at zero and adds coordinates in index order. The tests compare with exact
    // equality, and floating-point addition is not associative, so this order is part of what is
    // being checked.
    T s = 0;
    for (std::size_t k = 0; k < dim; ++k) {
        // Points are stored row-major: coordinate k of point i sits at i * dim + k.
        const T t = points[i * dim + k] - points[j * dim + k];
        const T square = t * t;
        s = s + square;
    }
    return s;
}

// Builds n points of dim coordinates, uniform in [-500, 500). Each value is drawn as a double and
// then cast to T, so float clouds hold rounded doubles. The same seed always gives the same cloud.
template <typename T>
std::vector<T> cloud(std::size_t n, std::size_t dim, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(-500.0, 500.0);
    std::vector<T> points(n * dim);
    for (T& x : points) x = static_cast<T>(unit(rng));
    return points;
}

template <typename T>
void expectSameBitsAsThePlainFormula() {
    for (const std::size_t dim : {1u, 2u, 3u, 5u, 16u, 20u}) {
        const std::size_t n = 37;  // not a multiple of any lane count
        // The seed is the dimension, so each dimension gets its own repeatable cloud.
        const std::vector<T> points = cloud<T>(n, dim, static_cast<unsigned>(dim));
        const PointColumns<T> columns(points.data(), n, dim);
        std::vector<T> row(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Three start columns are tried: the whole row, the part after i, and a fixed offset.
            // The second one reaches n on the last i, and that case is skipped.
            for (const std::size_t first : {std::size_t{0}, i + 1, std::size_t{5}}) {
                if (first >= n) continue;
                // squared_from writes the distance from point i to each column j in [first, n)
                // into row[j - first], which is why the check below subtracts first.
                columns.squared_from(points.data() + i * dim, first, n, row.data());
                for (std::size_t j = first; j < n; ++j) {
                    // The expected value comes from the same formula in the same order, so any
                    // reordering of the sum inside squared_from would show up here as a bit
                    // difference.
                    ASSERT_EQ(row[j - first], plainSum(points, dim, i, j)) << dim << " " << i << " " << j;
                }
            }
        }
        // Four queries at once within a bound: exactly the pairs of the plain
        // formula at most the bound, ascending.
        const T bound = static_cast<T>(250.0 * 250.0 * static_cast<double>(dim));
        QueryGroup<T> group;
        // r0 steps by whole groups of kQueryRows. The last group can hold fewer rows when n is not
        // a multiple of kQueryRows.
        for (std::size_t r0 = 0; r0 < n; r0 += kQueryRows) {
            // start returns how many query rows it actually loaded, and only that many are
            // checked.
            const std::size_t rows = group.start(points.data(), n, r0, dim, bound);
            // Only columns 3 to n - 1 are searched, so index 3 is the lowest index any result may
            // report.
            group.collect(columns, 3, n);
            for (std::size_t g = 0; g < rows; ++g) {
                std::size_t c = 0;
                for (std::size_t j = 3; j < n; ++j) {
                    const T s = plainSum(points, dim, r0 + g, j);
                    // A sum strictly above the bound is left out; a sum exactly equal to the bound
                    // must be reported.
                    if (s > bound) continue;
                    ASSERT_LT(c, group.count(g));
                    EXPECT_EQ(group.index(g, c), j);
                    EXPECT_EQ(group.squared(g, c++), s);
                }
                // After matching every qualifying column, the count must match too, so the group
                // holds no extra entries.
                EXPECT_EQ(c, group.count(g));
            }
        }
    }
}

TEST(PointColumns, SameBitsAsThePlainFormula) {
    expectSameBitsAsThePlainFormula<double>();
    expectSameBitsAsThePlainFormula<float>();
    expectSameBitsAsThePlainFormula<long double>();
}

// Uses 299 distances from point 0 in a three-dimensional cloud.
TEST(PointColumns, SquaredBoundAdmitsEveryDistanceAtMostTheRadius) {
    // For a distance d, every radius r >= d has d's squared sum within the bound.
    const std::vector<double> points = cloud<double>(300, 3, 9);
    for (std::size_t j = 1; j < 300; ++j) {
        const double s = plainSum(points, 3, 0, j);
        const double d = std::sqrt(s);
        EXPECT_LE(s, trelk::distances::squared_bound(d));
        // nextafter gives the next representable radius above d; a slightly larger radius must
        // also admit the same squared sum.
        EXPECT_LE(s, trelk::distances::squared_bound(std::nextafter(d, kInf)));
    }
    // Zero maps to zero, infinity stays infinity, and 1e200 squared overflows a double, so it maps
    // to infinity.
    EXPECT_EQ(trelk::distances::squared_bound(0.0), 0.0);
    EXPECT_EQ(trelk::distances::squared_bound(kInf), kInf);
    EXPECT_EQ(trelk::distances::squared_bound(1e200), kInf);
}

}  // namespace
