/*
 * Tests how the Vietoris-Rips strategy selector routes each algorithm by point count and
 * coordinate count, and that the fast entry point really runs the chosen path. That is shown by
 * planting two points whose distance rounds differently under a fused multiply-add than under
 * product-then-sum, then reading which value the H0 death takes and whether simplex indices are
 * set. Further tests check that an infinite radius matches one above the diameter, that every
 * strategy matches the reference on high dimensions, and the enclosing-radius helper. The
 * remaining tests cover the Result entry points and their codes, the capability probes, and the
 * shared performance-metric store under concurrent writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/error_code.hpp"
#include "persistence/compat/vr_acceleration.hpp"
#include "persistence/compat/vr_config.hpp"
#include "persistence/compat/vr_standard.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "persistence/geometry/radius_graph.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::common::VRAlgorithm;
using trelk::common::VRConfig;
using trelk::persistence::vietoris_rips::selectVrPath;
using trelk::persistence::vietoris_rips::VrPlan;
using trelk::testing::expectSamePairs;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(VrRouting, Thresholds) {
    struct Case {
        VRAlgorithm algorithm;
        std::size_t n;
        std::size_t dim;
        VrPlan plan;
    };
    // The small plans differ by their argument: 200 under AUTO and 1024 otherwise, the same values
    // as the point bounds in the cases below.
    const VrPlan autoSmall = VrPlan::smallInput(200);
    const VrPlan small = VrPlan::smallInput(1024);
    const VrPlan standard = VrPlan::standard();
    const VrPlan explicitComplex = VrPlan::explicitComplex();
    // Boundaries from the table: AUTO takes the small plan up to 200 points and 16 coordinates.
    // SMALL_SIMD does so up to 1024 points and 16 coordinates. MEDIUM_HYBRID is standard below 512
    // points, small from 512 to 1023, explicit from 1024 to 10000 and standard above.
    // LARGE_WITNESS is standard below 5000 points, explicit up to 10000 and landmarkComplex(0)
    // above. Out-of-range enum values fall to standard.
    const Case cases[] = {
        {VRAlgorithm::AUTO, 200, 16, autoSmall},
        {VRAlgorithm::AUTO, 201, 16, standard},
        {VRAlgorithm::AUTO, 200, 17, standard},
        {VRAlgorithm::AUTO, 1, 1, autoSmall},
        {VRAlgorithm::SMALL_SIMD, 1024, 16, small},
        {VRAlgorithm::SMALL_SIMD, 1025, 16, standard},
        {VRAlgorithm::SMALL_SIMD, 1024, 17, standard},
        {VRAlgorithm::MEDIUM_HYBRID, 511, 3, standard},
        // Below 1024 points the medium-hybrid strategy is the small-input one,
        // which takes at most 16 coordinates: the standard plan beyond.
        {VRAlgorithm::MEDIUM_HYBRID, 512, 3, small},
        {VRAlgorithm::MEDIUM_HYBRID, 1023, 16, small},
        {VRAlgorithm::MEDIUM_HYBRID, 512, 17, standard},
        {VRAlgorithm::MEDIUM_HYBRID, 1023, 17, standard},
        {VRAlgorithm::MEDIUM_HYBRID, 1024, 17, explicitComplex},
        {VRAlgorithm::MEDIUM_HYBRID, 10000, 3, explicitComplex},
        {VRAlgorithm::MEDIUM_HYBRID, 10001, 3, standard},
        {VRAlgorithm::LARGE_WITNESS, 4999, 3, standard},
        // Up to 10000 points the witness strategy is the medium-hybrid one.
        {VRAlgorithm::LARGE_WITNESS, 5000, 3, explicitComplex},
        {VRAlgorithm::LARGE_WITNESS, 10000, 100, explicitComplex},
        {VRAlgorithm::LARGE_WITNESS, 10001, 3, VrPlan::landmarkComplex(0)},
        // The selector's dispatching configuration collapses nothing: AUTO.
        {VRAlgorithm::DISPATCH, 1, 1, autoSmall},
        {VRAlgorithm::DISPATCH, 100000, 50, standard},
        {VRAlgorithm::STANDARD, 10, 2, standard},
        {static_cast<VRAlgorithm>(9), 10, 2, standard},
        {static_cast<VRAlgorithm>(-1), 10, 2, standard},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(selectVrPath(c.n, c.dim, c.algorithm) == c.plan)
            << "algorithm " << static_cast<int>(c.algorithm) << " n " << c.n << " dim " << c.dim;
    }
}

// Two points whose distance differs in the last bit between the fused
// (small path) and the product-then-sum (standard path) formula, so the H0
// death of the pair tells which path ran.
struct TellTale {
    double a = 0.0;
    double b = 0.0;
    double fused = 0.0;
    double rounded = 0.0;
};

// The fixed seed 7 makes every run find the same pair; sampling repeats until the two formulas
// give different doubles.
TellTale findTellTale() {
    std::mt19937_64 rng(7);
    // Coordinates in [0.001, 0.002) keep the pair's distance below 0.003, well inside the 0.5
    // radius used by the callers.
    std::uniform_real_distribution<double> coordinate(0.001, 0.002);
    for (;;) {
        TellTale t;
        t.a = coordinate(rng);
        t.b = coordinate(rng);
        t.fused = std::sqrt(std::fma(t.b, t.b, t.a * t.a));
        t.rounded = std::sqrt(t.a * t.a + t.b * t.b);
        if (t.fused != t.rounded) return t;
    }
}

// n points of `dim` coordinates: the tell-tale pair, the rest on a lattice of
// spacing 10 in the first two coordinates, far from each other.
std::vector<double> tellTaleCloud(std::size_t n, std::size_t dim, const TellTale& t) {
    // Point 0 stays at the origin, so the pair's length is sqrt(a*a + b*b) under either formula;
    // extra coordinates stay 0.
    std::vector<double> points(n * dim, 0.0);
    points[dim + 0] = t.a;
    points[dim + 1] = t.b;
    // Points from index 2 sit on a 40-column grid offset by 100, at least 10 apart and far from
    // the origin, so at radius 0.5 they never join anything.
    for (std::size_t i = 2; i < n; ++i) {
        points[i * dim + 0] = 10.0 * static_cast<double>(i % 40) + 100.0;
        points[i * dim + 1] = 10.0 * static_cast<double>(i / 40) + 100.0;
    }
    return points;
}

// The tell-tale merge is the only finite H0 death, so the smallest H0 death is its length; kInf if
// no merge happened.
double tellTaleLength(const std::vector<Pair>& pairs) {
    double shortest = kInf;
    for (const Pair& p : pairs) {
        if (p.dimension == 0) shortest = std::min(shortest, p.death);
    }
    return shortest;
}

TEST(VrRouting, SelectorRunsTheSelectedPath) {
    const TellTale t = findTellTale();
    // Small: fused lengths. Standard: rounded lengths, no simplex indices.
    // Explicit (medium hybrid): rounded lengths with simplex indices.
    enum class Ran { Small, Standard, Explicit };
    struct Case {
        VRAlgorithm algorithm;
        std::size_t n;
        std::size_t dim;
        Ran ran;
    };
    for (const Case c : {Case{VRAlgorithm::AUTO, 200, 16, Ran::Small}, Case{VRAlgorithm::AUTO, 201, 16, Ran::Standard},
                         Case{VRAlgorithm::AUTO, 200, 17, Ran::Standard},
                         Case{VRAlgorithm::SMALL_SIMD, 1024, 2, Ran::Small},
                         Case{VRAlgorithm::SMALL_SIMD, 1025, 2, Ran::Standard},
                         Case{VRAlgorithm::STANDARD, 50, 2, Ran::Standard},
                         Case{static_cast<VRAlgorithm>(9), 50, 2, Ran::Standard},
                         Case{VRAlgorithm::MEDIUM_HYBRID, 511, 2, Ran::Standard},
                         // The medium path hands clouds below 1024 points to the small path.
                         Case{VRAlgorithm::MEDIUM_HYBRID, 512, 2, Ran::Small},
                         Case{VRAlgorithm::MEDIUM_HYBRID, 1024, 2, Ran::Explicit},
                         Case{VRAlgorithm::MEDIUM_HYBRID, 700, 17, Ran::Standard},
                         Case{VRAlgorithm::LARGE_WITNESS, 4999, 2, Ran::Standard},
                         // The dispatching path runs the selector with AUTO.
                         Case{VRAlgorithm::DISPATCH, 200, 2, Ran::Small},
                         Case{VRAlgorithm::DISPATCH, 201, 2, Ran::Standard}}) {
        const std::vector<double> points = tellTaleCloud(c.n, c.dim, t);
        VRConfig config;
        config.algorithm = c.algorithm;
        config.max_dim = 1;
        config.max_radius = 0.5;
        const std::vector<Pair> pairs = computeVrPersistenceFast(view(points), c.dim, config);
        SCOPED_TRACE(testing::Message() << "algorithm " << static_cast<int>(c.algorithm) << " n " << c.n << " dim "
                                        << c.dim);
        // Exact equality tells the paths apart, since fused and rounded differ only in the last
        // bit.
        EXPECT_EQ(tellTaleLength(pairs), c.ran == Ran::Small ? t.fused : t.rounded);
        // The tell-tale merge gives one finite pair and the other n - 1 points stay essential: n
        // pairs in all.
        ASSERT_EQ(pairs.size(), c.n);  // one merge, n - 1 essential classes
        // Only the explicit path sets simplex indices.
        EXPECT_EQ(pairs[0].birth_simplex >= 0, c.ran == Ran::Explicit);
    }
}

TEST(VrRouting, SelectorRunsTheWitnessPath) {
    // From 5000 points LARGE_WITNESS takes the witness path, which hands clouds
    // of up to 10000 points to the medium-hybrid path (simplex indices) and
    // reduces larger ones to its landmarks: 500 for 10001 points.
    const TellTale t = findTellTale();
    VRConfig config;
    config.algorithm = VRAlgorithm::LARGE_WITNESS;
    config.max_dim = 1;
    config.max_radius = 0.5;
    const std::vector<double> medium = tellTaleCloud(5000, 2, t);
    // 5000 points is at the witness threshold but within 10000, so the medium-hybrid explicit path
    // runs: rounded length and set simplex indices.
    const std::vector<Pair> viaMedium = computeVrPersistenceFast(view(medium), 2, config);
    ASSERT_EQ(viaMedium.size(), 5000u);
    EXPECT_EQ(tellTaleLength(viaMedium), t.rounded);
    EXPECT_GE(viaMedium[0].birth_simplex, 0);

    const std::vector<double> large = tellTaleCloud(10001, 2, t);
    const std::vector<Pair> landmarks = computeVrPersistenceFast(view(large), 2, config);
    // The landmarks lie on the widely spaced lattice, so each of the 500 is an isolated essential
    // H0 class and no other pair appears.
    EXPECT_EQ(landmarks.size(), 500u);
    EXPECT_EQ(trelk::testing::countDimension(landmarks, 0, true), 500u);
}

// Takes its argument by value and returns the sorted copy.
std::vector<Pair> sorted(std::vector<Pair> pairs) {
    trelk::testing::sortPairs(pairs);
    return pairs;
}

TEST(VrRouting, MediumHybridWithManyCoordinatesEnds) {
    // 600 points of 17 coordinates under MEDIUM_HYBRID: the standard path.
    const std::vector<double> points = trelk::testing::uniformCloud(600, 17, 3);
    VRConfig config;
    config.algorithm = VRAlgorithm::MEDIUM_HYBRID;
    config.max_dim = 1;
    config.max_radius = 0.9;
    // With 17 coordinates the small path is out of reach, so this must equal the standard path
    // exactly, compared below with no tolerance.
    const std::vector<Pair> pairs = computeVrPersistenceFast(view(points), 17, config);
    EXPECT_FALSE(pairs.empty());
    expectSamePairs(sorted(computeVrPersistenceStandard(view(points), 17, config)), sorted(pairs));
}

TEST(VrRouting, InfiniteRadiusEqualsARadiusAboveTheDiameter) {
    struct Case {
        VRAlgorithm algorithm;
        std::size_t n;
        std::size_t dim;
    };
    // Small path (all within 64 neighbours), small path overflowing to the
    // standard one, standard path, and the roads that resolve the enclosing
    // radius first.
    for (const Case c : {Case{VRAlgorithm::AUTO, 40, 3}, Case{VRAlgorithm::AUTO, 120, 2},
                         Case{VRAlgorithm::AUTO, 260, 2}, Case{VRAlgorithm::MEDIUM_HYBRID, 520, 2},
                         Case{VRAlgorithm::DISPATCH, 150, 3}}) {
        // Points in the unit cube have diameter at most sqrt(3), so radius 100 already covers
        // every edge and must match kInf.
        const std::vector<double> points = trelk::testing::uniformCloud(c.n, c.dim, 11 + c.n);
        VRConfig config;
        config.algorithm = c.algorithm;
        config.max_dim = 1;
        config.max_radius = 100.0;
        const std::vector<Pair> finite = sorted(computeVrPersistenceFast(view(points), c.dim, config));
        config.max_radius = kInf;
        const std::vector<Pair> unbounded = sorted(computeVrPersistenceFast(view(points), c.dim, config));
        SCOPED_TRACE(static_cast<int>(c.algorithm));
        SCOPED_TRACE(c.n);
        expectSamePairs(finite, unbounded);
        // Without a bound the cloud is one component and every H1 class dies.
        EXPECT_EQ(trelk::testing::countDimension(unbounded, 0, true), 1u);
        EXPECT_EQ(trelk::testing::countDimension(unbounded, 1, true), 0u);
    }
}

TEST(VrRouting, HighDimensionsOnManyPointsAreAnswered) {
    // 1000 points in the plane at radius 0.05 up to dimension 6: the complex
    // is small, but simplices of 8 vertices among 1000 would need indices of
    // more than 64 bits. Every strategy answers with the reference's diagram
    // (the small paths measure with fused multiply-adds, hence the tolerance).
    const std::vector<double> points = trelk::testing::uniformCloud(1000, 2, 21);
    // Reference up to dimension 6 at radius 0.05; the assertion below makes sure the diagram has
    // more than 50 H1 pairs to compare.
    auto reference = trelk::testing::referenceRipsPersistence(trelk::testing::condensedDistances(points, 2), 1000, 6,
                                                              0.05);
    trelk::testing::sortPairs(reference.pairs);
    ASSERT_GT(trelk::testing::countDimension(reference.pairs, 1), 50u);
    VRConfig config;
    config.max_dim = 6;
    config.max_radius = 0.05;
    for (const VRAlgorithm algorithm : {VRAlgorithm::AUTO, VRAlgorithm::SMALL_SIMD, VRAlgorithm::MEDIUM_HYBRID,
                                        VRAlgorithm::LARGE_WITNESS, VRAlgorithm::STANDARD, VRAlgorithm::DISPATCH}) {
        SCOPED_TRACE(static_cast<int>(algorithm));
        config.algorithm = algorithm;
        expectSamePairs(reference.pairs, sorted(computeVrPersistenceFast(view(points), 2, config)), 1.1e-6);
        // The Result entry point must succeed and carry the same diagram.
        const auto result = computeVrPersistenceFastResult(view(points), 2, config);
        ASSERT_TRUE(result.ok());
        expectSamePairs(reference.pairs, sorted(result.getValue()), 1.1e-6);
    }
    // The standard path uses product-then-sum distances like the reference, so it is held to
    // 1e-12.
    expectSamePairs(reference.pairs, sorted(computeVrPersistenceStandard(view(points), 2, config)), 1e-12);
}

TEST(VrRouting, EnclosingRadius) {
    // Corners of the unit square and its centre: the centre reaches every
    // corner within sqrt(0.5).
    const std::vector<double> points{0, 0, 1, 0, 0, 1, 1, 1, 0.5, 0.5};
    // The value is squared: 0.5 is the centre's largest squared distance to the corners, smaller
    // than each corner's 2.
    EXPECT_EQ(geometry::enclosingSquaredRadius(geometry::PointColumns(points.data(), 5, 2)), 0.5);
    const std::vector<double> single{3.0, 4.0};
    // One point has nothing to reach: 0.
    EXPECT_EQ(geometry::enclosingSquaredRadius(geometry::PointColumns(single.data(), 1, 2)), 0.0);
}

TEST(VrAcceleration, ResultEntryPoints) {
    const std::vector<double> points = trelk::testing::uniformCloud(30, 2, 5);
    VRConfig config;
    config.max_radius = 0.4;
    const auto plain = computeVrPersistenceFastResult(view(points), 2, config);
    ASSERT_TRUE(plain.ok());
    // On success the Result form wraps the same pairs as the plain call.
    expectSamePairs(computeVrPersistenceFast(view(points), 2, config), plain.getValue());

    // Each of the four acceleration flags is set alone on a copy of the config.
    for (int flag = 0; flag < 4; ++flag) {
        VRConfig flagged = config;
        flagged.acceleration_flags[flag] = true;
        const auto result = computeVrPersistenceFastResult(view(points), 2, flagged);
        // Flags 0 and 2 give code 0x200 with no message and no value; flags 1 and 3 still succeed.
        if (flag == 0 || flag == 2) {
            EXPECT_EQ(result.code, 0x200) << flag;
            EXPECT_TRUE(result.message.empty());
            EXPECT_FALSE(result.value.has_value());
        } else {
            EXPECT_TRUE(result.ok()) << flag;
        }
    }

    VRConfig refused = config;
    // A negative radius yields PH_INVALID_INPUT.
    refused.max_radius = -1.0;
    const auto invalid = computeVrPersistenceFastResult(view(points), 2, refused);
    EXPECT_EQ(invalid.code, trelk::optimization::PH_INVALID_INPUT);
    EXPECT_TRUE(invalid.message.empty());

    // The adaptive entry returns code 0x200 even on valid input.
    const auto accelerated = computeVrPersistenceAdaptiveAcceleration(view(points), 2, config);
    EXPECT_EQ(accelerated.code, 0x200);
    EXPECT_TRUE(accelerated.message.empty());
    EXPECT_EQ(computeVrPersistenceAdaptiveAcceleration(view(points), 2, refused).code,
              trelk::optimization::PH_INVALID_INPUT);
    // 60 values do not split into rows of 7 coordinates, so this input is invalid.
    EXPECT_EQ(computeVrPersistenceAdaptiveAcceleration(view(points), 7, config).code,
              trelk::optimization::PH_INVALID_INPUT);
}

TEST(VrAcceleration, ProbesAndCapabilities) {
    EXPECT_FALSE(is_cuda_available());
    EXPECT_FALSE(isAdaptiveAccelerationAvailable());
    const auto text = getAdaptiveAccelerationCapabilities();
    ASSERT_TRUE(text.ok());
    // The capability text reports no CUDA and the thread count from
    // std::thread::hardware_concurrency.
    EXPECT_EQ(text.getValue(), "Adaptive Acceleration Capabilities:\nCUDA Available: No\nCPU Cores: " +
                                   std::to_string(std::thread::hardware_concurrency()) + "\n");
}

TEST(VrAcceleration, MetricStore) {
    using namespace trelk::persistence::accelerated::detail;
    // The store is a single shared instance; both calls return the same address.
    GlobalPerformanceState& store = globalPerformanceState();
    EXPECT_EQ(&store, &globalPerformanceState());
    // Reads the totals under the store's mutex. Deltas are checked rather than absolute values
    // because other tests in the process may already have recorded metrics.
    auto snapshot = [&store] {
        std::lock_guard<std::mutex> lock(store.mutex);
        return std::make_tuple(store.total_compute_time_ms, store.total_memory_usage_mb, store.total_throughput,
                               store.recorded, store.history.size());
    };
    const auto before = snapshot();

    trelk::common::PerformanceMetrics first;
    first.compute_time_ms = 1.5;
    first.memory_usage_mb = 2.0;
    first.throughput = 3.0;
    first.notes = "first";
    trelk::common::PerformanceMetrics second = first;
    second.notes = "second";
    // Concurrent records serialise on the store's mutex.
    std::thread other([&] { recordGlobalMetric(first, 1e300, true, false); });
    recordGlobalMetric(second, -5.0, false, false);
    other.join();

    const auto after = snapshot();
    EXPECT_DOUBLE_EQ(std::get<0>(after) - std::get<0>(before), 3.0);
    EXPECT_DOUBLE_EQ(std::get<1>(after) - std::get<1>(before), 4.0);
    EXPECT_DOUBLE_EQ(std::get<2>(after) - std::get<2>(before), 6.0);
    EXPECT_EQ(std::get<3>(after) - std::get<3>(before), 2u);
    EXPECT_EQ(std::get<4>(after) - std::get<4>(before), 2u);
    std::lock_guard<std::mutex> lock(store.mutex);
    // After both records both peaks read 1e300, the value passed with the first metric.
    EXPECT_EQ(store.peak_values[0], 1e300);
    EXPECT_EQ(store.peak_values[1], 1e300);
    EXPECT_TRUE(store.first_flag_seen);
    const std::size_t last = store.history.size();
    const std::string tail = store.history[last - 2].notes + store.history[last - 1].notes;
    // The thread order is not fixed, so the last two history notes may come in either order.
    EXPECT_TRUE(tail == "firstsecond" || tail == "secondfirst");
}

}  // namespace
