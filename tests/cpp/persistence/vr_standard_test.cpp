/*
 * Checks computeVrPersistenceStandard against the brute-force Rips reference over seeds, radii and
 * maximum dimensions, then pins down its edge cases: an edge exactly at the radius, radius zero
 * with coincident points, grouping by dimension and repeatability, max_dim filtering, a single
 * point and unusable input. Diagrams are compared as sorted pair lists with expectSamePairs, which
 * matches position by position with an optional tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "persistence/compat/vr_standard.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::common::VRConfig;
using trelk::testing::view;

// Serves both as the unbounded radius and as the death value of essential classes.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Standard path against the brute-force reference on the same distances, in
// the sparse form (small radius), the dense form (switch after a few rows) and
// without threshold.
TEST(VrStandard, MatchesReference) {
    for (const unsigned seed : {1u, 2u}) {
        const std::size_t n = 36;
        const std::vector<double> points = trelk::testing::uniformCloud(n, 3, seed);
        const std::vector<double> condensed = trelk::testing::condensedDistances(points, 3);
        // Small radii keep the complex sparse, larger ones make it dense, and kInf removes the
        // threshold.
        for (const double radius : {0.2, 0.35, 0.6, 0.9, kInf}) {
            for (const int maxDim : {0, 1, 2}) {
                VRConfig config;
                config.max_dim = static_cast<std::uint64_t>(maxDim);
                config.max_radius = radius;
                std::vector<Pair> actual = computeVrPersistenceStandard(view(points), 3, config);
                // The points lie in [0, 1)^3, so no distance exceeds sqrt(3), about 1.73, and a
                // reference radius of 10 already includes every edge; kInf is clamped to it.
                auto expected = trelk::testing::referenceRipsPersistence(condensed, static_cast<int>(n), maxDim,
                                                                         std::min(radius, 10.0));
                // Pair order within a dimension may differ between the two computations, and
                // expectSamePairs compares by position, so both lists are sorted first.
                trelk::testing::sortPairs(actual);
                trelk::testing::sortPairs(expected.pairs);
                SCOPED_TRACE(testing::Message() << "seed " << seed << " radius " << radius << " maxDim " << maxDim);
                trelk::testing::expectSamePairs(expected.pairs, actual, 1e-12);
                // The standard path never fills in simplex indices: both stay at -1.
                for (const Pair& p : actual) {
                    EXPECT_EQ(p.birth_simplex, -1);
                    EXPECT_EQ(p.death_simplex, -1);
                }
            }
        }
    }
}

TEST(VrStandard, EdgeAtExactlyTheRadius) {
    // The edge has length sqrt(0.09 + 0.16) = 0.5, exactly max_radius, so it is kept and the two
    // points merge at 0.5, leaving one finite and one essential H0 pair.
    const std::vector<double> points{0.0, 0.0, 0.3, 0.4};  // distance 0.5
    VRConfig config;
    config.max_radius = 0.5;
    std::vector<Pair> joined = computeVrPersistenceStandard(view(points), 2, config);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].death, 0.5);
    EXPECT_TRUE(std::isinf(joined[1].death));
    // One ulp below 0.5 the edge is excluded and both points stay essential classes.
    config.max_radius = std::nextafter(0.5, 0.0);
    EXPECT_EQ(trelk::testing::countDimension(computeVrPersistenceStandard(view(points), 2, config), 0, true), 2u);
}

TEST(VrStandard, RadiusZeroJoinsOnlyCoincidentPoints) {
    // Points (1, 1), (1, 1) and (2, 2): the first two coincide.
    const std::vector<double> points{1.0, 1.0, 1.0, 1.0, 2.0, 2.0};
    VRConfig config;
    config.max_radius = 0.0;
    const std::vector<Pair> pairs = computeVrPersistenceStandard(view(points), 2, config);
    // The duplicate merges at length 0 (nothing reported): two components.
    EXPECT_EQ(trelk::testing::countDimension(pairs, 0, true), 2u);
    // All H0 pairs are essential, so the zero-length merge of the duplicate yields no pair.
    EXPECT_EQ(trelk::testing::countDimension(pairs, 0), 2u);
}

TEST(VrStandard, GroupedByDimensionAndRepeatable) {
    const std::vector<double> points = trelk::testing::uniformCloud(80, 2, 4);
    VRConfig config;
    config.max_dim = 1;
    config.max_radius = 0.3;
    const std::vector<Pair> first = computeVrPersistenceStandard(view(points), 2, config);
    // Guards that the cloud really has H1 pairs, so the grouping check below is not trivially
    // true.
    ASSERT_GT(trelk::testing::countDimension(first, 1), 0u);
    // Only the dimension order is checked; order within a dimension is left free.
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end(),
                               [](const Pair& a, const Pair& b) { return a.dimension < b.dimension; }));
    const std::vector<Pair> second = computeVrPersistenceStandard(view(points), 2, config);
    // No tolerance: a second run must give bit-identical pairs in the same order.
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
    // With max_dim 1 no pair of dimension 2 may remain.
    EXPECT_TRUE(std::all_of(pairs.begin(), pairs.end(), [](const Pair& p) { return p.dimension <= 1; }));
}

TEST(VrStandard, SinglePointOnEveryRoad) {
    const std::vector<double> point{0.5, -2.0};
    for (const double radius : {0.0, 1.0, kInf}) {
        VRConfig config;
        config.max_radius = radius;
        // One essential H0 class born at 0 with no simplex indices, expected from both entry
        // points at every radius, including 0.
        const std::vector<Pair> one{Pair{0.0, kInf, 0, -1, -1}};
        trelk::testing::expectSamePairs(one, computeVrPersistenceStandard(view(point), 2, config));
        trelk::testing::expectSamePairs(one, computeVrPersistenceFast(view(point), 2, config));
    }
}

TEST(VrStandard, UnusableInputGivesNoPairs) {
    const std::vector<double> points{0.0, 0.0, 1.0, 1.0};
    VRConfig config;
    // Four values do not split into rows of 3 coordinates, so there are no pairs.
    EXPECT_TRUE(computeVrPersistenceStandard(view(points), 3, config).empty());
    // A NaN radius is rejected the same way on otherwise valid input.
    config.max_radius = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(computeVrPersistenceStandard(view(points), 2, config).empty());
}

}  // namespace
