/*
 * Tests the dispatch layer. getVrDispatchConfig gives the defaults, and detail::dispatchVrConfig
 * turns them into the VRConfig the engine runs with. computeVrPersistenceDispatch either runs that
 * engine on the whole cloud, or first collapses edges of the radius graph and runs it on the
 * surviving points. The collapse is tried only when it is enabled and the cloud has at least
 * collapse_min_points points, and it is used only if the vertex reduction reaches
 * min_vertex_reduction. survivorsOf repeats the collapse by hand so that the expected pairs can be
 * computed from the survivors. benchmarkVrDispatch compares the dispatched run with a standard
 * one.
 */
#include "persistence/compat/vr_dispatch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "clique_reference.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "persistence/vietoris_rips/edge_collapse.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::common::VRAlgorithm;
using trelk::common::VRConfig;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(VrDispatchConfig, Defaults) {
    const VRDispatchConfig config = getVrDispatchConfig(150, 3);
    EXPECT_EQ(config.max_dim, 2u);
    EXPECT_EQ(config.max_radius, 1.0);
    EXPECT_TRUE(config.use_edge_collapse);
    EXPECT_TRUE(config.use_adaptive_acceleration);
    EXPECT_TRUE(config.use_simd);
    EXPECT_TRUE(config.use_hybrid_scheduling);
    EXPECT_FALSE(config.use_gpu);
    EXPECT_EQ(config.threads, 0);
    EXPECT_EQ(config.collapse_min_points, 100u);
    EXPECT_EQ(config.min_vertex_reduction, 0.15);
    // The collapse default follows the point count only: 99 points turn it off and 100 turn it on,
    // even with dimension 0.
    EXPECT_FALSE(getVrDispatchConfig(99, 3).use_edge_collapse);
    EXPECT_TRUE(getVrDispatchConfig(100, 0).use_edge_collapse);
}

TEST(VrDispatchConfig, ComputationConfiguration) {
    VRDispatchConfig dispatch = getVrDispatchConfig(600, 3);
    dispatch.max_dim = 3;
    dispatch.max_radius = 0.25;
    dispatch.threads = -2;
    dispatch.collapse_min_points = 7;
    dispatch.use_hybrid_scheduling = false;
    // dispatchVrConfig copies max_dim, max_radius, collapse_min_points and hybrid scheduling from
    // the dispatch config. It fixes algorithm AUTO and the tolerances at 1e-6, and takes the
    // memory budget from getOptimalFastvrConfig for the same size.
    const VRConfig config = detail::dispatchVrConfig(600, 3, dispatch);
    const VRConfig base = getOptimalFastvrConfig(600, 3);
    EXPECT_EQ(config.max_dim, 3u);
    EXPECT_EQ(config.max_radius, 0.25);
    EXPECT_EQ(config.num_threads, std::numeric_limits<std::uint64_t>::max() - 1);  // sign-extended
    EXPECT_EQ(config.algorithm, VRAlgorithm::AUTO);
    EXPECT_EQ(config.collapse_min_points, 7u);
    EXPECT_FALSE(config.prefer_edge_collapse);
    EXPECT_TRUE(config.dispatch_enabled);
    EXPECT_EQ(config.acceleration_flags, (std::array<bool, 4>{true, false, true, false}));
    EXPECT_FALSE(config.hybrid_scheduling);
    EXPECT_FALSE(config.approximate);
    EXPECT_EQ(config.memory_budget_mb, base.memory_budget_mb);
    EXPECT_EQ(config.error_tolerance, 1e-6);
    EXPECT_EQ(config.approximation_tolerance, 1e-6);
    dispatch.use_hybrid_scheduling = true;
    // Only hybrid_scheduling follows use_hybrid_scheduling; flipping it back to true flips the
    // field.
    EXPECT_TRUE(detail::dispatchVrConfig(600, 3, dispatch).hybrid_scheduling);
}

// The surviving points of the collapse at `radius`, ascending.
std::vector<double> survivorsOf(const std::vector<double>& points, std::size_t dim, double radius,
                                double* reduction = nullptr) {
    // Scans all n(n-1)/2 pairs once. Each edge within the radius goes into both adjacency lists,
    // and its length is appended to weights in (i, j) scan order. The survivors keep their
    // original order, and reduction is filled only when a pointer is given.
    const std::size_t n = points.size() / dim;
    std::vector<std::vector<int>> lists(n);
    std::vector<double> weights;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = trelk::testing::pointDistance(points, dim, i, j);
            if (d <= radius) {
                lists[i].push_back(static_cast<int>(j));
                lists[j].push_back(static_cast<int>(i));
                weights.push_back(d);
            }
        }
    }
    const EdgeCollapseResult collapsed = collapseEdges(lists, weights, radius);
    if (reduction != nullptr) *reduction = analyzeCollapse(collapsed).vertex_reduction;
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (collapsed.alive[i]) out.insert(out.end(), points.begin() + i * dim, points.begin() + (i + 1) * dim);
    }
    return out;
}

TEST(VrDispatch, WithoutCollapseItIsTheSelector) {
    const std::vector<double> points = trelk::testing::uniformCloud(150, 2, 21);
    VRDispatchConfig dispatch = getVrDispatchConfig(150, 2);
    dispatch.use_edge_collapse = false;
    dispatch.max_radius = 0.2;
    const VRConfig config = detail::dispatchVrConfig(150, 2, dispatch);
    // With the collapse off, the dispatcher gives exactly the pairs of the fast path under the
    // derived config.
    trelk::testing::expectSamePairs(computeVrPersistenceFast(view(points), 2, config),
                                    computeVrPersistenceDispatch(view(points), 2, dispatch));
    // Below collapse_min_points the collapse is not tried either.
    dispatch.use_edge_collapse = true;
    // 151 is one more than the 150 points, so the cloud falls below the threshold and is computed
    // whole.
    dispatch.collapse_min_points = 151;
    trelk::testing::expectSamePairs(computeVrPersistenceFast(view(points), 2, config),
                                    computeVrPersistenceDispatch(view(points), 2, dispatch));
}

TEST(VrDispatch, CollapsedCloudsRunOnTheSurvivors) {
    // A dense cloud loses most of its vertices: the pairs are those of the
    // survivors, and the homology at the radius is kept.
    const std::vector<double> dense = trelk::testing::uniformCloud(160, 2, 22);
    VRDispatchConfig dispatch = getVrDispatchConfig(160, 2);
    dispatch.max_dim = 1;
    dispatch.max_radius = 0.3;
    double reduction = 0.0;
    const std::vector<double> survivors = survivorsOf(dense, 2, 0.3, &reduction);
    // The test needs the collapse to pass the default minimum reduction of 0.15, or the dispatcher
    // would not use the survivors.
    ASSERT_GE(reduction, 0.15);
    const VRConfig config = detail::dispatchVrConfig(160, 2, dispatch);
    const std::vector<Pair> pairs = computeVrPersistenceDispatch(view(dense), 2, dispatch);
    trelk::testing::expectSamePairs(computeVrPersistenceFast(view(survivors), 2, config), pairs);
    const std::vector<Pair> whole = computeVrPersistenceFast(view(dense), 2, config);
    // The counts taken with countDimension's flag set to true must match between the collapsed and
    // the whole cloud in dimensions 0 and 1.
    for (int dim : {0, 1}) {
        EXPECT_EQ(trelk::testing::countDimension(pairs, dim, true), trelk::testing::countDimension(whole, dim, true));
    }

    // A cycle of 120 points, each reaching only its two neighbours: nothing
    // is dominated, so the whole cloud is computed.
    std::vector<double> circle;
    // Adjacent points on the unit circle are 2 sin(pi/120), about 0.052, apart, and points two
    // steps apart are about 0.105 apart. At radius 0.06 each point therefore has exactly two
    // neighbours.
    for (int i = 0; i < 120; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / 120.0;
        circle.insert(circle.end(), {std::cos(angle), std::sin(angle)});
    }
    dispatch.max_radius = 0.06;
    survivorsOf(circle, 2, 0.06, &reduction);
    EXPECT_EQ(reduction, 0.0);
    const VRConfig circleConfig = detail::dispatchVrConfig(120, 2, dispatch);
    trelk::testing::expectSamePairs(computeVrPersistenceFast(view(circle), 2, circleConfig),
                                    computeVrPersistenceDispatch(view(circle), 2, dispatch));
}

TEST(VrDispatch, MinimumReductionDecides) {
    const std::vector<double> points = trelk::testing::uniformCloud(150, 2, 23);
    VRDispatchConfig dispatch = getVrDispatchConfig(150, 2);
    dispatch.max_dim = 1;
    dispatch.max_radius = 0.25;
    double reduction = 0.0;
    const std::vector<double> survivors = survivorsOf(points, 2, 0.25, &reduction);
    // A positive reduction is needed so that the threshold can be set to it and just above it.
    ASSERT_GT(reduction, 0.0);
    const VRConfig config = detail::dispatchVrConfig(150, 2, dispatch);
    // Exactly the reduction: survivors; just above it: all points.
    dispatch.min_vertex_reduction = reduction;
    trelk::testing::expectSamePairs(computeVrPersistenceFast(view(survivors), 2, config),
                                    computeVrPersistenceDispatch(view(points), 2, dispatch));
    // One step above the measured reduction the collapse is refused, so the reduction is compared
    // with at-least.
    dispatch.min_vertex_reduction = std::nextafter(reduction, 1.0);
    trelk::testing::expectSamePairs(computeVrPersistenceFast(view(points), 2, config),
                                    computeVrPersistenceDispatch(view(points), 2, dispatch));
}

TEST(VrDispatch, RadiusOfTheCollapse) {
    const std::vector<double> points = trelk::testing::uniformCloud(120, 3, 24);
    VRDispatchConfig dispatch = getVrDispatchConfig(120, 3);
    dispatch.max_radius = 0.0;
    // With the collapse on, a radius of 0 throws std::invalid_argument with this exact message.
    try {
        computeVrPersistenceDispatch(view(points), 3, dispatch);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Maximum radius must be finite and greater than 0");
    }
    // Without the collapse a radius of 0 is computed.
    dispatch.use_edge_collapse = false;
    // Without the collapse, radius 0 gives one pair for each of the 120 points.
    EXPECT_EQ(computeVrPersistenceDispatch(view(points), 3, dispatch).size(), 120u);

    // No threshold: the graph is collapsed at the enclosing radius (a cone,
    // so one vertex survives) and the survivors computed without threshold.
    dispatch.use_edge_collapse = true;
    dispatch.max_dim = 1;
    dispatch.max_radius = kInf;
    const std::vector<Pair> pairs = computeVrPersistenceDispatch(view(points), 3, dispatch);
    double enclosing = kInf;
    // The enclosing radius is the smallest, over all points, of the distance to the farthest other
    // point. At that radius some point reaches every other point.
    for (std::size_t i = 0; i < 120; ++i) {
        double farthest = 0.0;
        for (std::size_t j = 0; j < 120; ++j) {
            if (j != i) farthest = std::max(farthest, trelk::testing::pointDistance(points, 3, i, j));
        }
        enclosing = std::min(enclosing, farthest);
    }
    const std::vector<double> survivors = survivorsOf(points, 3, enclosing);
    trelk::testing::expectSamePairs(
        computeVrPersistenceFast(view(survivors), 3, detail::dispatchVrConfig(120, 3, dispatch)), pairs);
    // The cone leaves one essential component and no essential loops.
    EXPECT_EQ(trelk::testing::countDimension(pairs, 0, true), 1u);
    EXPECT_EQ(trelk::testing::countDimension(pairs, 1, true), 0u);

    // One point, or points all in one place: an enclosing radius of 0, no
    // collapse, the whole cloud.
    dispatch.collapse_min_points = 1;
    const std::vector<double> one{0.5, 0.5, 0.5};
    // collapse_min_points 1 lets a single point reach the collapse path. Its enclosing radius is
    // 0, so it is computed whole, giving one pair.
    ASSERT_EQ(computeVrPersistenceDispatch(view(one), 3, dispatch).size(), 1u);
    const std::vector<double> same(30, 0.25);
    // Thirty values in dimension 3 are ten coincident points, hence the 10 passed for the config.
    trelk::testing::expectSamePairs(computeVrPersistenceFast(view(same), 3, detail::dispatchVrConfig(10, 3, dispatch)),
                                    computeVrPersistenceDispatch(view(same), 3, dispatch));

    // An empty cloud (collapse_min_points 0): nothing to collapse, no pairs.
    dispatch.collapse_min_points = 0;
    dispatch.max_radius = 1.0;
    // An empty buffer with the threshold at 0 returns no pairs rather than throwing.
    EXPECT_TRUE(computeVrPersistenceDispatch({nullptr, 0}, 3, dispatch).empty());
}

TEST(VrDispatch, Benchmark) {
    const std::vector<double> points = trelk::testing::uniformCloud(500, 3, 25);
    VRDispatchConfig dispatch = getVrDispatchConfig(500, 3);
    dispatch.use_edge_collapse = false;
    dispatch.max_dim = 1;
    dispatch.max_radius = 0.15;
    const VRDispatchBenchmark b = benchmarkVrDispatch(view(points), 3, dispatch);
    EXPECT_EQ(b.num_points, 500u);
    EXPECT_EQ(b.dimension, 3u);
    // Without the collapse both runs compute the same cloud, so their pair counts agree and
    // results_match holds.
    EXPECT_TRUE(b.results_match);
    EXPECT_EQ(b.standard_pairs, b.dispatch_pairs);
    EXPECT_GT(b.standard_pairs, 0u);
    EXPECT_GE(b.standard_ms, 0.0);
    EXPECT_GE(b.dispatch_ms, 0.0);
    EXPECT_GT(b.speedup, 0.0);
    // With the collapse the pairs are those of fewer points.
    dispatch.use_edge_collapse = true;
    dispatch.max_radius = 0.3;
    // At radius 0.3 the collapse removes points, so the dispatched run reports fewer pairs and
    // results_match is false.
    const VRDispatchBenchmark collapsed = benchmarkVrDispatch(view(points), 3, dispatch);
    EXPECT_FALSE(collapsed.results_match);
    EXPECT_LT(collapsed.dispatch_pairs, collapsed.standard_pairs);
    // An empty input with dimension 0 still returns a benchmark record, with num_points 0.
    EXPECT_EQ(benchmarkVrDispatch({nullptr, 0}, 0, dispatch).num_points, 0u);
}

}  // namespace
