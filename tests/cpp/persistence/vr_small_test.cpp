#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <tuple>
#include <vector>

#include "clique_reference.hpp"
#include "persistence/compat/vr_small.hpp"
#include "persistence/compat/vr_standard.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "persistence/geometry/distinct_points.hpp"
#include "persistence/geometry/radius_graph.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::common::VRAlgorithm;
using trelk::common::VRConfig;
using trelk::testing::view;

TEST(VrSmall, Probes) {
    EXPECT_FALSE(isAvx512Available());
    EXPECT_EQ(getOptimalSimdBlockSize(0), 0u);
    EXPECT_EQ(getOptimalSimdBlockSize(1), 128u);
    EXPECT_EQ(getOptimalSimdBlockSize(4), 128u);
    EXPECT_EQ(getOptimalSimdBlockSize(5), 64u);
    EXPECT_EQ(getOptimalSimdBlockSize(1u << 20), 64u);
}

// A hub at the origin with `spokes` points on the unit circle around it: the
// hub has `spokes` neighbours within 1.01, every circle point far fewer.
std::vector<double> hub(std::size_t spokes) {
    std::vector<double> points{0.0, 0.0};
    for (std::size_t s = 0; s < spokes; ++s) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(s) / static_cast<double>(spokes);
        points.push_back(std::cos(angle));
        points.push_back(std::sin(angle));
    }
    return points;
}

std::optional<geometry::RadiusGraph> smallInputGraph(const std::vector<double>& cloud, double radius) {
    const geometry::DistinctPoints points(view(cloud), 2);
    return geometry::smallInputRadiusGraph(points, 2, radius);
}

TEST(VrSmall, SixtyFourNeighboursFitASixtyFifthOverflows) {
    const std::vector<double> fitting = hub(64);
    const auto fits = smallInputGraph(fitting, 1.01);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(fits->n, 65u);
    // Every pair within the radius once, {a < b} ascending by (a, b): the hub's
    // 64 spokes and the spokes' neighbours on the circle.
    std::vector<std::pair<int, int>> expected;
    for (int a = 0; a < 65; ++a) {
        for (int b = a + 1; b < 65; ++b) {
            if (trelk::testing::pointDistance(fitting, 2, a, b) <= 1.01) expected.emplace_back(a, b);
        }
    }
    std::vector<std::pair<int, int>> edges;
    for (const geometry::Edge& e : fits->edges) edges.emplace_back(e.a, e.b);
    EXPECT_EQ(edges, expected);
    EXPECT_EQ(std::count_if(edges.begin(), edges.end(), [](const auto& e) { return e.first == 0; }), 64);
    EXPECT_FALSE(smallInputGraph(hub(65), 1.01).has_value());
}

TEST(VrSmall, CopiesCountAsNeighboursForTheSlots) {
    // Exact copies are merged before the graph is built; the slot limit still
    // counts each copy as the neighbour it is in the whole cloud, so the cloud
    // takes the path it takes with every copy a point of its own.
    struct Case {
        std::size_t spokes;
        std::size_t point;  // the point copied: 0 the hub, 1 a spoke
        std::size_t extra;  // copies added
        bool fits;
    };
    const Case cases[] = {
        {63, 0, 1, true},   // hub and copy: 63 spokes and each other
        {63, 0, 2, false},  // 63 spokes and two copies
        {63, 1, 1, true},   // the spoke's copy is the hub's 64th neighbour
        {64, 1, 1, false},
        {0, 0, 64, true},   // 65 copies of one point: 64 neighbours each
        {0, 0, 65, false},
    };
    for (const Case& c : cases) {
        std::vector<double> cloud = hub(c.spokes);
        for (std::size_t k = 0; k < c.extra; ++k) {
            cloud.push_back(cloud[2 * c.point]);
            cloud.push_back(cloud[2 * c.point + 1]);
        }
        // The most neighbours of a point, every copy a point of its own.
        const std::size_t n = cloud.size() / 2;
        std::size_t most = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t around = 0;
            for (std::size_t j = 0; j < n; ++j) {
                around += j != i && trelk::testing::pointDistance(cloud, 2, i, j) <= 1.01;
            }
            most = std::max(most, around);
        }
        EXPECT_EQ(most <= 64, c.fits) << c.spokes << " " << c.extra;
        EXPECT_EQ(smallInputGraph(cloud, 1.01).has_value(), c.fits) << c.spokes << " " << c.extra;
    }
}

TEST(VrSmall, OverflowRunsTheStandardPath) {
    const std::vector<double> points = hub(65);
    VRConfig config;
    config.max_radius = 1.01;
    config.max_dim = 2;
    for (const VRAlgorithm algorithm : {VRAlgorithm::AUTO, VRAlgorithm::SMALL_SIMD}) {
        config.algorithm = algorithm;
        const std::vector<Pair> small = computeVrPersistenceFastSimd(view(points), 2, config);
        const std::vector<Pair> standard = computeVrPersistenceStandard(view(points), 2, config);
        trelk::testing::expectSamePairs(standard, small);  // the same list, position by position
    }
}

TEST(VrSmall, MatchesReferenceSortedByDimensionBirthDeath) {
    const std::size_t n = 60;
    const std::vector<double> points = trelk::testing::uniformCloud(n, 2, 22);
    const std::vector<double> condensed = trelk::testing::condensedDistances(points, 2);
    for (const double radius : {0.2, 0.3}) {
        VRConfig config;
        config.max_dim = 2;
        config.max_radius = radius;
        const std::vector<Pair> pairs = computeVrPersistenceFastSimd(view(points), 2, config);
        ASSERT_GT(trelk::testing::countDimension(pairs, 1), 1u);
        EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
            return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
        }));
        auto expected = trelk::testing::referenceRipsPersistence(condensed, static_cast<int>(n), 2, radius);
        trelk::testing::sortPairs(expected.pairs);
        // Fused and rounded distances differ by at most an ulp or so.
        trelk::testing::expectSamePairs(expected.pairs, pairs, 1e-12);
    }
}

TEST(VrSmall, EdgeAtExactlyTheRadiusIsKept) {
    const std::vector<double> points{0.0, 0.0, 0.3, 0.4};
    VRConfig config;
    config.max_radius = 0.5;
    const std::vector<Pair> pairs = computeVrPersistenceFastSimd(view(points), 2, config);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].death, 0.5);
}

TEST(VrSmall, BeyondItsLimitsGivesTheSelectorsResult) {
    // 1025 points, or 17 coordinates: whatever the selector gives for the
    // same configuration (here the standard path).
    struct Case {
        std::size_t n;
        std::size_t dim;
    };
    for (const Case c : {Case{1025, 2}, Case{60, 17}}) {
        const std::vector<double> points = trelk::testing::uniformCloud(c.n, c.dim, 5);
        VRConfig config;
        config.algorithm = VRAlgorithm::SMALL_SIMD;
        config.max_dim = 1;
        config.max_radius = c.dim == 2 ? 0.03 : 0.8;
        const std::vector<Pair> small = computeVrPersistenceFastSimd(view(points), c.dim, config);
        const std::vector<Pair> selected = computeVrPersistenceFast(view(points), c.dim, config);
        const std::vector<Pair> standard = computeVrPersistenceStandard(view(points), c.dim, config);
        trelk::testing::expectSamePairs(standard, small);
        trelk::testing::expectSamePairs(standard, selected);
    }
}

}  // namespace
