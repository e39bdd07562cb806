#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "persistence/cohomology/fast_cohomology.hpp"
#include "persistence/compat/vr_standard.hpp"
#include "persistence/geometry/radius_graph.hpp"
#include "persistence/geometry/radius_grid.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The grid's rows against the scan of all pairs, row by row: same neighbours,
// same sums, bit for bit.
void expectSameRowsAsTheScan(const std::vector<double>& points, std::size_t dim, double radius,
                             const std::string& what) {
    SCOPED_TRACE(what);
    const geometry::PointColumns copy(points.data(), points.size() / dim, dim);
    const double bound = trelk::distances::squared_bound(radius);
    const auto rows = geometry::gridNeighbourRows(copy, radius, bound, true);
    ASSERT_TRUE(rows.has_value());
    const std::size_t n = copy.size();
    ASSERT_EQ(rows->offsets.size(), n + 1);
    std::vector<double> sums(n);
    for (std::size_t i = 0; i < n; ++i) {
        copy.squared_from(points.data() + i * dim, i + 1, n, sums.data());
        std::int64_t at = rows->offsets[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            if (sums[j - i - 1] > bound) continue;
            ASSERT_LT(at, rows->offsets[i + 1]) << "row " << i;
            ASSERT_EQ(rows->index[at], j) << "row " << i;
            ASSERT_EQ(rows->squared[at++], sums[j - i - 1]) << "row " << i;
        }
        ASSERT_EQ(at, rows->offsets[i + 1]) << "row " << i;
    }
}

TEST(RadiusGrid, SameRowsAsTheScanOfAllPairs) {
    std::mt19937_64 rng(17);
    for (const std::size_t dim : {1u, 2u, 3u, 4u}) {
        const std::size_t n = 400;
        // Uniform points away from the origin.
        std::vector<double> uniform = trelk::testing::uniformCloud(n, dim, static_cast<unsigned>(dim));
        for (double& x : uniform) x = x * 7.0 - 100.0;
        for (const double radius : {0.05, 0.4, 1.3, 20.0}) {
            expectSameRowsAsTheScan(uniform, dim, radius, "uniform dim " + std::to_string(dim));
        }
        // Points on lattices of spacing radius, radius / 2 and radius / 3,
        // with repeats: many pairs exactly at the radius, many points on cell
        // boundaries and on the cloud's extremes.
        const double radius = 0.3;
        for (const double spacing : {radius, radius / 2, radius / 3}) {
            std::vector<double> lattice(n * dim);
            for (double& x : lattice) x = -1.5 + spacing * static_cast<double>(rng() % 8);
            expectSameRowsAsTheScan(lattice, dim, radius, "lattice dim " + std::to_string(dim));
        }
    }
    // Multiples m * r of the radius: (m * r) / r rounds below m for some m
    // (m = 3 for 0.7, m = 7 for 1/3), so without a margin in the cell width
    // neighbours at the radius would fall two cells apart.
    for (const double radius : {0.7, 1.0 / 3.0, 0.1}) {
        std::vector<double> multiples;
        for (int m = 0; m < 40; ++m) multiples.insert(multiples.end(), {m * radius, 0.5});
        expectSameRowsAsTheScan(multiples, 2, radius, "multiples of " + std::to_string(radius));
    }
    // Pairs exactly at the radius along an axis and off the axes: 3-4-5 triangles.
    const std::vector<double> exact = {0.0, 0.0, 0.6, 0.8, 1.2, 0.0, 1.2, 1.6, -0.6, 0.8, 0.0, 1.0, 0.6, 1.8};
    expectSameRowsAsTheScan(exact, 2, 1.0, "3-4-5");
    // A tiny radius over a huge extent: more cells than an axis may hold, so
    // the cells are widened.
    std::vector<double> spread = trelk::testing::uniformCloud(300, 3, 5);
    for (double& x : spread) x *= 1e12;
    spread.insert(spread.end(), {5.0, 5.0, 5.0, 5.0, 5.0, 5.0 + 1e-3});
    expectSameRowsAsTheScan(spread, 3, 1e-3, "huge extent");
}

TEST(RadiusGrid, OnlyWhereItCanHelp) {
    const std::vector<double> cube = trelk::testing::uniformCloud(20000, 3, 2);
    const geometry::PointColumns copy(cube.data(), cube.size() / 3, 3);
    EXPECT_TRUE(geometry::gridNeighbourRows(copy, 0.03, trelk::distances::squared_bound(0.03)).has_value());
    // A radius near the extent: every point is near every other one.
    EXPECT_FALSE(geometry::gridNeighbourRows(copy, 0.9, trelk::distances::squared_bound(0.9)).has_value());
    for (const double radius : {0.0, kInf}) {
        const double bound = trelk::distances::squared_bound(radius);
        EXPECT_FALSE(geometry::gridNeighbourRows(copy, radius, bound, true).has_value());
    }
    const std::vector<double> high = trelk::testing::uniformCloud(200, 9, 3);
    EXPECT_FALSE(geometry::gridNeighbourRows(geometry::PointColumns(high.data(), 200, 9), 0.1,
                                           trelk::distances::squared_bound(0.1), true)
                     .has_value());
}

// The standard path on a cloud large enough for the grid gives the pairs of
// the engine fed with every distance, in the same order.
TEST(RadiusGrid, StandardPathKeepsItsPairs) {
    std::vector<double> cloud = trelk::testing::uniformCloud(3000, 3, 11);
    // Snap a third of the points to a lattice of the radius: ties and pairs
    // exactly at the radius. Repeated points are left out (the standard path
    // merges them, which is not what this test is about).
    const double radius = 0.07;
    for (std::size_t i = 0; i < cloud.size(); i += 9) {
        for (std::size_t k = 0; k < 3; ++k) cloud[i + k] = radius * std::floor(cloud[i + k] / radius);
    }
    std::set<std::array<double, 3>> seen;
    std::vector<double> points;
    for (std::size_t i = 0; i < cloud.size(); i += 3) {
        if (seen.insert({cloud[i], cloud[i + 1], cloud[i + 2]}).second) {
            points.insert(points.end(), cloud.begin() + static_cast<std::ptrdiff_t>(i),
                          cloud.begin() + static_cast<std::ptrdiff_t>(i + 3));
        }
    }
    const std::size_t n = points.size() / 3;
    const geometry::PointColumns copy(points.data(), points.size() / 3, 3);
    ASSERT_TRUE(geometry::gridNeighbourRows(copy, radius, trelk::distances::squared_bound(radius)).has_value());
    trelk::common::VRConfig config;
    config.max_dim = 1;
    config.max_radius = radius;
    const std::vector<trelk::Pair> actual = computeVrPersistenceStandard(view(points), 3, config);
    const std::vector<double> condensed = trelk::testing::condensedDistances(points, 3);
    std::vector<trelk::Pair> expected =
        computeExactCohomologyZ2Fast(static_cast<int>(n), 1, radius, std::span<const double>(condensed)).pairs;
    ASSERT_GT(trelk::testing::countDimension(expected, 1), 100u);
    trelk::testing::expectSamePairs(expected, actual);
}

}  // namespace
