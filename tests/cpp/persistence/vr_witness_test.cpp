/*
 * Tests the witness strategy. The cases cover getOptimalWitnessConfig's landmark count and
 * selection strategy for each cloud size, and computeWitnessApproximationBounds on edge inputs.
 * They also cover LazyWitnessComplex's input checks and its overflow-guarded landmark distance,
 * and check that the complex it builds equals the brute-force flag complex of its landmarks.
 * computeVrPersistenceLargeWitness must match the standard Rips diagram of the same MAXMIN
 * landmarks, route clouds up to 10000 points to the medium-hybrid path, honour or clamp a caller's
 * landmark count, and return nothing on invalid input.
 */
#include "persistence/compat/vr_witness.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "clique_reference.hpp"
#include "persistence/compat/vr_medium_hybrid.hpp"
#include "persistence/compat/vr_standard.hpp"
#include "persistence/landmarks/landmark_selector.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::algebra::SimplicialComplex;
using trelk::common::VRConfig;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Pair> sorted(std::vector<Pair> pairs) {
    trelk::testing::sortPairs(pairs);
    return pairs;
}

// Copies the rows of the listed point ids in list order.
std::vector<double> subset(const std::vector<double>& points, std::size_t dim, const std::vector<std::uint64_t>& ids) {
    std::vector<double> out;
    for (const std::uint64_t i : ids) out.insert(out.end(), points.begin() + i * dim, points.begin() + (i + 1) * dim);
    return out;
}

TEST(WitnessConfig, RecommendedCounts) {
    struct Case {
        std::uint64_t n;
        std::uint64_t dim;
        std::uint64_t landmarks;
        LandmarkSelector::Strategy strategy;
    };
    // Up to 10000 points every point is a landmark; beyond, counts fall to 1000, 2500 or 5000 as
    // listed. The 50001 point, 8-coordinate and 100001 point, 4-coordinate clouds switch to
    // DENSITY_WEIGHTED. No points or no coordinates give 0.
    for (const Case c : {Case{10000, 3, 10000, LandmarkSelector::MAXMIN},
                         Case{10001, 3, 1000, LandmarkSelector::MAXMIN},
                         Case{50001, 8, 2500, LandmarkSelector::DENSITY_WEIGHTED},
                         Case{200000, 2, 5000, LandmarkSelector::MAXMIN}, Case{50, 2, 50, LandmarkSelector::MAXMIN},
                         Case{100001, 4, 5000, LandmarkSelector::DENSITY_WEIGHTED},
                         Case{0, 5, 0, LandmarkSelector::MAXMIN}, Case{7, 0, 0, LandmarkSelector::MAXMIN}}) {
        const WitnessConfig config = getOptimalWitnessConfig(c.n, c.dim);
        EXPECT_EQ(config.num_landmarks, c.landmarks) << c.n;
        EXPECT_EQ(config.strategy, c.strategy) << c.n;
        EXPECT_EQ(config.approximation_factor, 3.0);
        EXPECT_EQ(config.approximation_offset, 0.0);
    }
}

TEST(WitnessConfig, ApproximationBounds) {
    struct Case {
        std::uint64_t n;
        std::uint64_t landmarks;
        double radius;
        double factor;
        std::uint64_t effective;
        double coverage;
    };
    // Effective landmarks are capped at n: 2000 of 1000 gives 1000. Coverage is effective over n
    // for a finite radius of at least zero, as in 100/1000 = 0.1, 50/100 = 0.5 and 100/100 = 1.0.
    // It is 0 for NaN, negative or infinite radii. The factors drop to 1.0 only when landmarks or
    // points are 0.
    for (const Case c : {Case{1000, 100, 0.5, 3.0, 100, 0.1}, Case{1000, 0, 0.5, 1.0, 0, 0.0},
                         Case{1000, 2000, kNaN, 3.0, 1000, 0.0}, Case{100, 50, -1.0, 3.0, 50, 0.0},
                         Case{100, 50, -0.0, 3.0, 50, 0.5}, Case{100, 500, 2.0, 3.0, 100, 1.0},
                         Case{100, 50, kInf, 3.0, 50, 0.0}, Case{0, 10, 1.0, 1.0, 0, 0.0}}) {
        const WitnessApproximationBounds b = computeWitnessApproximationBounds(c.n, c.landmarks, c.radius);
        EXPECT_EQ(b.factor_1, c.factor) << c.n << " " << c.landmarks;
        EXPECT_EQ(b.factor_2, c.factor);
        EXPECT_EQ(b.factor_3, c.factor);
        EXPECT_EQ(b.effective_landmarks, c.effective);
        EXPECT_EQ(b.coverage, c.coverage) << c.n << " " << c.landmarks << " " << c.radius;
    }
}

TEST(LazyWitnessComplex, Validity) {
    const std::vector<double> points = trelk::testing::uniformCloud(10, 2, 1);
    // Coordinates may reach this magnitude but not one ulp beyond.
    const double bound = std::sqrt(DBL_MAX / 2.0) / 4.0;
    std::vector<double> withNaN = points;
    withNaN[3] = kNaN;
    std::vector<double> beyond = points;
    beyond[5] = -std::nextafter(bound, kInf);
    std::vector<double> atBound = points;
    atBound[5] = -bound;
    struct Case {
        const char* what;
        std::vector<double> points;
        std::uint64_t dim;
        std::vector<std::uint64_t> landmarks;
        std::uint64_t maxDim;
        double radius;
        bool valid;
    };
    const Case cases[] = {
        {"plain", points, 2, {0, 3, 9}, 2, 0.5, true},
        {"no landmarks", points, 2, {}, 2, 0.5, true},
        {"radius -0", points, 2, {1}, 2, -0.0, true},
        {"coordinate at the bound", atBound, 2, {1}, 2, 0.5, true},
        {"dimension 0", points, 0, {1}, 2, 0.5, false},
        {"radius inf", points, 2, {1}, 2, kInf, false},
        {"radius NaN", points, 2, {1}, 2, kNaN, false},
        {"radius negative", points, 2, {1}, 2, -1.0, false},
        {"max_dim 2^31", points, 2, {1}, std::uint64_t{1} << 31, 0.5, false},
        {"size not a multiple", points, 3, {1}, 2, 0.5, false},
        {"NaN coordinate", withNaN, 2, {1}, 2, 0.5, false},
        {"coordinate beyond the bound", beyond, 2, {1}, 2, 0.5, false},
        {"landmark at n", points, 2, {1, 10}, 2, 0.5, false},
        {"landmark at 2^31", points, 2, {std::uint64_t{1} << 31}, 2, 0.5, false},
    };
    for (const Case& c : cases) {
        const LazyWitnessComplex complex(c.points, c.dim, c.landmarks, c.maxDim, c.radius);
        EXPECT_EQ(complex.hasValidInput(), c.valid) << c.what;
        SimplicialComplex built;
        complex.buildComplex(built);
        // Valid input with no landmarks builds nothing, and invalid input never builds.
        EXPECT_EQ(built.size() > 0, c.valid && !c.landmarks.empty()) << c.what;
    }
}

TEST(LazyWitnessComplex, GuardedDistance) {
    // Points (0, 0), (3, 4), (1e300, 0) and (-1e300, 0); with no landmarks, landmarkDistance takes
    // point indices directly.
    const std::vector<double> points{0.0, 0.0, 3.0, 4.0, 1e300, 0.0, -1e300, 0.0};
    const LazyWitnessComplex complex(points, 2, {}, 1, 1.0);
    EXPECT_EQ(complex.landmarkDistance(0, 1), 5.0);
    EXPECT_EQ(complex.landmarkDistance(1, 0), 5.0);
    EXPECT_EQ(complex.landmarkDistance(0, 2), kInf);  // the square overflows
    EXPECT_EQ(complex.landmarkDistance(2, 3), kInf);
    // Two finite squares whose sum overflows.
    const std::vector<double> wide{0.0, 0.0, 1e154, 1e154};
    // Each square is 1e308, below the double maximum of about 1.8e308, but their sum is not, so
    // the distance is infinite.
    EXPECT_EQ(LazyWitnessComplex(wide, 2, {}, 1, 1.0).landmarkDistance(0, 1), kInf);
    // With zero coordinates every distance is 0.
    EXPECT_EQ(LazyWitnessComplex(points, 0, {}, 1, 1.0).landmarkDistance(0, 1), 0.0);
}

TEST(LazyWitnessComplex, FlagComplexOfTheLandmarks) {
    const std::vector<double> points = trelk::testing::uniformCloud(80, 3, 2);
    struct Case {
        std::vector<std::uint64_t> landmarks;
        std::uint64_t maxDim;
        double radius;
    };
    const std::vector<std::uint64_t> many =
        LandmarkSelector::selectLandmarks(points, 3, 80, 40, LandmarkSelector::MAXMIN);
    for (const Case& c : {Case{many, 2, 0.6}, Case{many, 1, 0.5}, Case{many, 0, 0.8}, Case{many, 3, 0.55},
                          Case{{5, 70, 12}, 5, 2.0}, Case{{5, 70}, 5, 2.0}, Case{{79}, 2, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.landmarks.size() << " landmarks, K " << c.maxDim << " r " << c.radius);
        SimplicialComplex complex;
        LazyWitnessComplex(points, 3, c.landmarks, c.maxDim, c.radius).buildComplex(complex);
        std::vector<int> ids(c.landmarks.begin(), c.landmarks.end());
        // Cliques go up to max_dim + 2 vertices, but never more than there are landmarks. The
        // complex reaches one dimension above max_dim, as persistence in dimension K needs (K +
        // 1)-simplices.
        const trelk::testing::CliqueMap expected = trelk::testing::bruteForceCliques(
            subset(points, 3, c.landmarks), 3, ids, c.radius, std::min<std::uint64_t>(c.maxDim + 2, ids.size()));
        const trelk::testing::CliqueMap actual = trelk::testing::cliquesOf(complex);
        EXPECT_EQ(trelk::testing::countsPerDimension(actual), trelk::testing::countsPerDimension(expected));
        EXPECT_EQ(actual, expected);
    }
    // Three landmarks within reach: one triangle; max_dim 0: none.
    SimplicialComplex three;
    LazyWitnessComplex(points, 3, {5, 70, 12}, 0, 2.0).buildComplex(three);
    // With max_dim 0 only edges are built, so the top dimension is 1 and no triangle appears.
    EXPECT_EQ(three.maxDimension(), 1);
}

TEST(LargeWitness, EqualsTheRipsPersistenceOfTheLandmarks) {
    struct Case {
        std::size_t n;
        std::size_t dim;
        // Under automatic counts 10001 points get 500 landmarks and 12000 get 600; an explicit 60
        // is used as given.
        std::uint64_t k;  // 0: automatic
        std::uint64_t maxDim;
        double radius;
        std::size_t landmarks;
    };
    for (const Case c : {Case{10001, 2, 0, 1, 0.09, 500}, Case{12000, 3, 0, 2, 0.22, 600},
                         Case{10500, 3, 60, 2, 0.6, 60}}) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " dim " << c.dim << " k " << c.k);
        const std::vector<double> points = trelk::testing::uniformCloud(c.n, c.dim, static_cast<unsigned>(c.n));
        VRConfig config;
        config.max_dim = c.maxDim;
        config.max_radius = c.radius;
        const std::vector<Pair> pairs = computeVrPersistenceLargeWitness(view(points), c.dim, config, c.k);
        // Grouped by dimension; each landmark is a vertex.
        EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(),
                                   [](const Pair& a, const Pair& b) { return a.dimension < b.dimension; }));
        EXPECT_EQ(trelk::testing::countDimension(pairs, 0), c.landmarks);

        // Reselecting with MAXMIN and the same count reproduces the witness path's landmarks,
        // whose plain Rips diagram is the expected result.
        const std::vector<std::uint64_t> landmarks =
            LandmarkSelector::selectLandmarks(points, c.dim, c.n, c.landmarks, LandmarkSelector::MAXMIN);
        const std::vector<double> chosen = subset(points, c.dim, landmarks);
        const std::vector<Pair> expected = sorted(computeVrPersistenceStandard(view(chosen), c.dim, config));
        trelk::testing::expectSamePairs(expected, trelk::testing::quantisedAndSorted(pairs), 1e-12);
        // Guards that there are enough H1 pairs for the comparison to mean something.
        EXPECT_GT(trelk::testing::countDimension(pairs, 1), 5u);
    }
}

TEST(LargeWitness, CountsAndRoutes) {
    VRConfig config;
    config.max_dim = 1;
    config.max_radius = 0.03;
    // Up to 10000 points: the medium-hybrid path.
    const std::vector<double> medium = trelk::testing::uniformCloud(1100, 2, 3);
    // 1100 points is within 10000, so the medium-hybrid result comes back unchanged and the
    // landmark count 7 has no effect.
    trelk::testing::expectSamePairs(computeVrPersistenceMediumHybrid(view(medium), 2, config),
                                    computeVrPersistenceLargeWitness(view(medium), 2, config, 7));
    // A caller's count is lowered to n, and used unchanged otherwise.
    const std::vector<double> points = trelk::testing::uniformCloud(10001, 2, 4);
    // At this tiny radius every landmark stays isolated, so the pair count equals the landmark
    // count: 20000 clamps to 10001, 3 is kept and 0 picks 500.
    config.max_radius = 1e-6;
    EXPECT_EQ(computeVrPersistenceLargeWitness(view(points), 2, config, 20000).size(), 10001u);
    EXPECT_EQ(computeVrPersistenceLargeWitness(view(points), 2, config, 3).size(), 3u);
    EXPECT_EQ(computeVrPersistenceLargeWitness(view(points), 2, config, 0).size(), 500u);
    // Radius 0: the landmarks alone, each an essential class born at 0.
    config.max_radius = 0.0;
    // Radius 0: four landmarks and no edges.
    const std::vector<Pair> apart = computeVrPersistenceLargeWitness(view(points), 2, config, 4);
    ASSERT_EQ(apart.size(), 4u);
    for (const Pair& p : apart) {
        EXPECT_EQ(p.dimension, 0);
        EXPECT_EQ(p.birth, 0.0);
        EXPECT_EQ(p.death, kInf);
    }
}

TEST(LargeWitness, InvalidInputGivesNothing) {
    const std::vector<double> points = trelk::testing::uniformCloud(10001, 2, 5);
    VRConfig config;
    // Negative, NaN and negative infinite radii are all refused.
    for (const double radius : {-1.0, kNaN, -kInf}) {
        config.max_radius = radius;
        EXPECT_TRUE(computeVrPersistenceLargeWitness(view(points), 2, config, 0).empty()) << radius;
    }
    config.max_radius = 0.1;
    // Zero coordinates are refused, and 20002 values do not split into rows of 3.
    EXPECT_TRUE(computeVrPersistenceLargeWitness(view(points), 0, config, 0).empty());
    EXPECT_TRUE(computeVrPersistenceLargeWitness(view(points), 3, config, 0).empty());
    std::vector<double> bad = points;
    // One infinite coordinate makes the whole cloud unusable.
    bad[0] = kInf;
    EXPECT_TRUE(computeVrPersistenceLargeWitness(view(bad), 2, config, 0).empty());
}

TEST(LargeWitness, InfiniteRadiusEqualsARadiusAboveTheLandmarksDiameter) {
    const std::vector<double> points = trelk::testing::uniformCloud(10001, 2, 6);
    VRConfig config;
    config.max_dim = 0;
    // The points span at most sqrt(2) in the unit square, so radius 10 keeps every landmark edge
    // and must match kInf.
    config.max_radius = 10.0;
    const std::vector<Pair> finite = sorted(computeVrPersistenceLargeWitness(view(points), 2, config, 150));
    config.max_radius = kInf;
    const std::vector<Pair> unbounded = sorted(computeVrPersistenceLargeWitness(view(points), 2, config, 150));
    trelk::testing::expectSamePairs(finite, unbounded);
    // Unbounded, the 150 landmarks form one component: a single essential H0 class.
    EXPECT_EQ(trelk::testing::countDimension(unbounded, 0, true), 1u);
}

}  // namespace
