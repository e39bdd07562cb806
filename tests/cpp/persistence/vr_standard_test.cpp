#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "persistence/compat/vr_standard.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "persistence/geometry/point_columns.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::common::VRConfig;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Distances of the standard path, written plainly: per coordinate the
// difference, the rounded square, then the sum.
double plainDistance(const std::vector<double>& points, std::size_t dim, std::size_t i, std::size_t j) {
    double s = 0.0;
    for (std::size_t k = 0; k < dim; ++k) {
        const double t = points[i * dim + k] - points[j * dim + k];
        const double square = t * t;
        s = s + square;
    }
    return std::sqrt(s);
}

double fusedDistance(const std::vector<double>& points, std::size_t dim, std::size_t i, std::size_t j) {
    double s = 0.0;
    for (std::size_t k = 0; k < dim; ++k) {
        const double t = points[i * dim + k] - points[j * dim + k];
        s = std::fma(t, t, s);
    }
    return std::sqrt(s);
}

TEST(PointColumns, SameBitsAsTheScalarFormulas) {
    for (const std::size_t dim : {1u, 2u, 3u, 4u, 5u, 7u, 16u, 20u}) {
        const std::size_t n = 23;  // not a multiple of the lane count
        std::vector<double> points = trelk::testing::uniformCloud(n, dim, static_cast<unsigned>(dim));
        for (double& x : points) x = x * 1e3 - 500.0;
        const geometry::PointColumns copy(view(points), dim);
        ASSERT_EQ(copy.size(), n);
        std::vector<double> row(n);
        std::vector<std::uint32_t> index(n);
        std::vector<double> squared(n);
        for (std::size_t i = 0; i < n; ++i) {
            for (const std::size_t first : {std::size_t{0}, i + 1}) {
                if (first >= n) continue;
                copy.squaredDistancesFrom(i, first, row.data());
                for (std::size_t j = first; j < n; ++j) {
                    ASSERT_EQ(std::sqrt(row[j - first]), plainDistance(points, dim, i, j)) << dim << " " << i;
                }
                copy.fusedSquaredDistancesFrom(i, first, row.data());
                for (std::size_t j = first; j < n; ++j) {
                    ASSERT_EQ(std::sqrt(row[j - first]), fusedDistance(points, dim, i, j)) << dim << " " << i;
                }
                // The sums within a bound: exactly those of the full row.
                const double bound = 250.0 * 250.0 * static_cast<double>(dim);
                const std::size_t found = copy.squaredDistancesWithin(i, first, bound, index.data(), squared.data());
                copy.squaredDistancesFrom(i, first, row.data());
                std::size_t c = 0;
                for (std::size_t j = first; j < n; ++j) {
                    if (row[j - first] > bound) continue;
                    ASSERT_LT(c, found);
                    EXPECT_EQ(index[c], j);
                    EXPECT_EQ(squared[c++], row[j - first]);
                }
                EXPECT_EQ(c, found);
            }
        }
    }
}

TEST(PointColumns, SquaredRadiusBoundAdmitsEveryDistanceAtMostTheRadius) {
    // For a distance d, every radius r >= d has d's squared sum within the bound.
    const std::vector<double> points = trelk::testing::uniformCloud(200, 3, 9);
    for (std::size_t j = 1; j < 200; ++j) {
        const double d = plainDistance(points, 3, 0, j);
        const double s = [&] {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double t = points[k] - points[j * 3 + k];
                sum = sum + t * t;
            }
            return sum;
        }();
        EXPECT_LE(s, geometry::squaredRadiusBound(d));
        EXPECT_LE(s, geometry::squaredRadiusBound(std::nextafter(d, kInf)));
    }
    EXPECT_EQ(geometry::squaredRadiusBound(0.0), 0.0);
    EXPECT_EQ(geometry::squaredRadiusBound(kInf), kInf);
    EXPECT_EQ(geometry::squaredRadiusBound(1e200), kInf);
}

// Standard path against the brute-force reference on the same distances, in
// the sparse form (small radius), the dense form (switch after a few rows) and
// without threshold.
TEST(VrStandard, MatchesReference) {
    for (const unsigned seed : {1u, 2u}) {
        const std::size_t n = 36;
        const std::vector<double> points = trelk::testing::uniformCloud(n, 3, seed);
        const std::vector<double> condensed = trelk::testing::condensedDistances(points, 3);
        for (const double radius : {0.2, 0.35, 0.6, 0.9, kInf}) {
            for (const int maxDim : {0, 1, 2}) {
                VRConfig config;
                config.max_dim = static_cast<std::uint64_t>(maxDim);
                config.max_radius = radius;
                std::vector<Pair> actual = computeVrPersistenceStandard(view(points), 3, config);
                auto expected = trelk::testing::referenceRipsPersistence(condensed, static_cast<int>(n), maxDim,
                                                                         std::min(radius, 10.0));
                trelk::testing::sortPairs(actual);
                trelk::testing::sortPairs(expected.pairs);
                SCOPED_TRACE(testing::Message() << "seed " << seed << " radius " << radius << " maxDim " << maxDim);
                trelk::testing::expectSamePairs(expected.pairs, actual, 1e-12);
                for (const Pair& p : actual) {
                    EXPECT_EQ(p.birth_simplex, -1);
                    EXPECT_EQ(p.death_simplex, -1);
                }
            }
        }
    }
}

TEST(VrStandard, EdgeAtExactlyTheRadius) {
    const std::vector<double> points{0.0, 0.0, 0.3, 0.4};  // distance 0.5
    VRConfig config;
    config.max_radius = 0.5;
    std::vector<Pair> joined = computeVrPersistenceStandard(view(points), 2, config);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].death, 0.5);
    EXPECT_TRUE(std::isinf(joined[1].death));
    config.max_radius = std::nextafter(0.5, 0.0);
    EXPECT_EQ(trelk::testing::countDimension(computeVrPersistenceStandard(view(points), 2, config), 0, true), 2u);
}

TEST(VrStandard, RadiusZeroJoinsOnlyCoincidentPoints) {
    const std::vector<double> points{1.0, 1.0, 1.0, 1.0, 2.0, 2.0};
    VRConfig config;
    config.max_radius = 0.0;
    const std::vector<Pair> pairs = computeVrPersistenceStandard(view(points), 2, config);
    // The duplicate merges at length 0 (nothing reported): two components.
    EXPECT_EQ(trelk::testing::countDimension(pairs, 0, true), 2u);
    EXPECT_EQ(trelk::testing::countDimension(pairs, 0), 2u);
}

TEST(VrStandard, GroupedByDimensionAndRepeatable) {
    const std::vector<double> points = trelk::testing::uniformCloud(80, 2, 4);
    VRConfig config;
    config.max_dim = 1;
    config.max_radius = 0.3;
    const std::vector<Pair> first = computeVrPersistenceStandard(view(points), 2, config);
    ASSERT_GT(trelk::testing::countDimension(first, 1), 0u);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end(),
                               [](const Pair& a, const Pair& b) { return a.dimension < b.dimension; }));
    const std::vector<Pair> second = computeVrPersistenceStandard(view(points), 2, config);
    trelk::testing::expectSamePairs(first, second);
}

TEST(VrStandard, MaxDimFiltersHigherPairs) {
    // The octahedron has an essential 2-class at radius 1.5.
    const std::vector<double> octahedron = trelk::testing::crossPolytope(3);
    VRConfig config;
    config.max_radius = 1.5;
    config.max_dim = 2;
    EXPECT_EQ(trelk::testing::countDimension(computeVrPersistenceStandard(view(octahedron), 3, config), 2, true), 1u);
    config.max_dim = 1;
    const std::vector<Pair> pairs = computeVrPersistenceStandard(view(octahedron), 3, config);
    EXPECT_TRUE(std::all_of(pairs.begin(), pairs.end(), [](const Pair& p) { return p.dimension <= 1; }));
}

TEST(VrStandard, SinglePointOnEveryRoad) {
    const std::vector<double> point{0.5, -2.0};
    for (const double radius : {0.0, 1.0, kInf}) {
        VRConfig config;
        config.max_radius = radius;
        const std::vector<Pair> one{Pair{0.0, kInf, 0, -1, -1}};
        trelk::testing::expectSamePairs(one, computeVrPersistenceStandard(view(point), 2, config));
        trelk::testing::expectSamePairs(one, computeVrPersistenceFast(view(point), 2, config));
    }
}

TEST(VrStandard, UnusableInputGivesNoPairs) {
    const std::vector<double> points{0.0, 0.0, 1.0, 1.0};
    VRConfig config;
    EXPECT_TRUE(computeVrPersistenceStandard(view(points), 3, config).empty());
    config.max_radius = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(computeVrPersistenceStandard(view(points), 2, config).empty());
}

}  // namespace
