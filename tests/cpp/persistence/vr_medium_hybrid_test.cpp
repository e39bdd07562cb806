/*
 * Tests the medium-hybrid Vietoris–Rips path in two layers: its building blocks (distance matrix,
 * radius graph, clique expander, execution plan, key hash) against brute-force or hand-worked
 * results, then the whole persistence computation against the standard, small-input and reference
 * paths. The helpers chain the same way the path does: points become a full distance matrix, then
 * a radius graph, then cliques expanded into a SimplicialComplex with a shared visited-key set.
 * End-to-end tests check that output is sorted by (dimension, birth, death), that sizes outside
 * the path's range get another path's exact result, and that invalid radii, dimensions or NaN
 * coordinates give an empty result.
 */
#include "persistence/compat/vr_medium_hybrid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>
#include <vector>

#include "clique_reference.hpp"
#include "persistence/compat/vr_small.hpp"
#include "persistence/compat/vr_standard.hpp"
#include "persistence/geometry/distance_matrices.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::algebra::SimplicialComplex;
using trelk::common::VRAlgorithm;
using trelk::common::VRConfig;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the full n×n matrix the way the medium path does, with the plan for this size and a work
// distribution probed with 0.0; dim must be non-zero and n is points.size() / dim, rounded down.
std::vector<std::vector<double>> matrixOf(const std::vector<double>& points, std::size_t dim) {
    const std::size_t n = points.size() / dim;
    std::vector<std::vector<double>> matrix;
    buildDistanceMatrixOptimized(points, dim, n, matrix, detail::planExecution(n, dim),
                                 computeOptimalWorkDistribution(n, dim, 0.0));
    return matrix;
}

// The complex the medium-hybrid path reduces, for n points within `radius`.
SimplicialComplex expandedComplex(const std::vector<double>& points, std::size_t dim, std::uint64_t maxDim,
                                  double radius, CliqueKeySet* keys = nullptr) {
    const std::vector<std::vector<double>> matrix = matrixOf(points, dim);
    std::vector<std::vector<int>> graph;
    buildRadiusGraph(matrix, radius, graph);
    SimplicialComplex complex;
    CliqueKeySet visited;
    // The expander gets the adjacency lists, the distances for filtration values, the dimension
    // cap and the radius; expand then fills both the complex and the visited set, so keys reflects
    // exactly one expansion.
    const ParallelCliqueExpander expander{graph, matrix, maxDim, radius};
    expander.expand(matrix.size(), complex, visited);
    // Copied only when asked for, so callers that need just the complex pass nothing.
    if (keys != nullptr) *keys = visited;
    return complex;
}

// Vertex ids 0..n-1, so the brute-force enumeration considers every point.
std::vector<int> identity(std::size_t n) {
    std::vector<int> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<int>(i);
    return ids;
}

// Takes its argument by value and returns it sorted, so standard-path output can be compared with
// the medium path's sorted list.
std::vector<Pair> sorted(std::vector<Pair> pairs) {
    trelk::testing::sortPairs(pairs);
    return pairs;
}

TEST(MediumHybridCliques, EqualBruteForceEnumeration) {
    struct Case {
        std::size_t n;
        std::size_t dim;
        double radius;
        std::uint64_t maxDim;
    };
    // Sparse and dense graphs, every cap from edges only to all subsets.
    for (const Case c : {Case{40, 2, 0.25, 1}, Case{40, 3, 0.5, 2}, Case{30, 3, 0.6, 3}, Case{25, 2, 0.45, 0},
                         Case{8, 2, 2.0, 6}, Case{8, 2, 2.0, 100}, Case{60, 4, 0.7, 2}}) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " dim " << c.dim << " r " << c.radius << " K " << c.maxDim);
        // A distinct fixed seed per case, e.g. 40 * 7 + 2 = 282 for the first case, so failures
        // reproduce.
        const auto seed = static_cast<unsigned>(c.n * 7 + c.dim);
        const std::vector<double> points = trelk::testing::uniformCloud(c.n, c.dim, seed);
        CliqueKeySet keys;
        const SimplicialComplex complex = expandedComplex(points, c.dim, c.maxDim, c.radius, &keys);
        // A simplex of dimension maxDim + 1 has maxDim + 2 vertices and is needed to kill maxDim
        // classes; e.g. maxDim 2 caps cliques at 4 vertices, maxDim 0 at 2 (edges only), and
        // maxDim 100 with 8 points is clipped to 8, i.e. every subset.
        const std::size_t cap = std::min<std::uint64_t>(c.n, c.maxDim + 2);
        const trelk::testing::CliqueMap expected =
            trelk::testing::bruteForceCliques(points, c.dim, identity(c.n), c.radius, cap);
        const trelk::testing::CliqueMap actual = trelk::testing::cliquesOf(complex);
        EXPECT_EQ(trelk::testing::countsPerDimension(actual), trelk::testing::countsPerDimension(expected));
        // Equal maps compare each clique's filtration value as well, not just which cliques exist.
        EXPECT_EQ(actual, expected);  // the same simplices with the same longest edges
        // The visited set holds exactly the cliques of three or more vertices.
        std::size_t higher = 0;
        for (const auto& [key, value] : expected) {
            if (key.size() < 3) continue;
            ++higher;
            // Each clique of three or more vertices must be recorded exactly once; with the size
            // check below this rules out both gaps and extra keys.
            EXPECT_EQ(keys.count(key), 1u);
        }
        EXPECT_EQ(keys.size(), higher);
    }
}

TEST(MediumHybridCliques, AllSubsetsWhenTheCapReachesN) {
    // Six points within the radius of each other: every non-empty subset.
    const std::vector<double> points = trelk::testing::uniformCloud(6, 2, 1);
    // 2^6 − 1 = 63 non-empty subsets; maxDim 4 already allows six vertices, 5 is clipped to n, and
    // the largest uint64 checks that a cap that cannot grow further still yields every subset.
    for (const std::uint64_t maxDim : {std::uint64_t{4}, std::uint64_t{5}, std::numeric_limits<std::uint64_t>::max()}) {
        EXPECT_EQ(expandedComplex(points, 2, maxDim, 2.0).size(), 63u) << maxDim;
    }
}

TEST(MediumHybridCliques, VisitedKeysAreNotAddedAgain) {
    // A tetrahedron's vertices: pre-visiting one triangle leaves it out.
    const std::vector<double> points{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<std::vector<double>> matrix = matrixOf(points, 3);
    std::vector<std::vector<int>> graph;
    buildRadiusGraph(matrix, 2.0, graph);
    SimplicialComplex complex;
    CliqueKeySet visited{{0, 1, 2}};
    ParallelCliqueExpander{graph, matrix, 2, 2.0}.expand(4, complex, visited);
    // 4 vertices, 6 edges, 3 of the 4 triangles and the tetrahedron: the pre-visited key excludes
    // only that exact triangle, not cliques containing it.
    EXPECT_EQ(complex.size(), 4u + 6u + 3u + 1u);
    EXPECT_FALSE(complex.contains({0, 1, 2}));
    // Vertex 0 is 1 from each other vertex and the others are √2 apart, so the tetrahedron takes
    // its longest edge, √2, and edge {0, 1} gets 1.
    EXPECT_EQ(complex.findFiltration({0, 1, 2, 3}), std::sqrt(2.0));
    EXPECT_EQ(complex.findFiltration({0, 1}), 1.0);
    EXPECT_EQ(complex.findFiltration({2}), 0.0);
}

TEST(MediumHybridCliques, RadiusGraph) {
    std::vector<std::vector<double>> matrix{
        {0.0, 1.0, kNaN, 0.5},
        {1.0, 0.0, kInf, 2.0},
        {kNaN, kInf, 0.0, 0.0},
        // The lower triangle is not read.
        {9.0, 2.0, 0.0, 0.0},
    };
    // The stale entry shows the graph is rebuilt from scratch, not appended to.
    std::vector<std::vector<int>> graph{{7}};
    buildRadiusGraph(matrix, 1.0, graph);
    // Only entries above the diagonal count; a pair becomes a symmetric edge when its distance is
    // at most the radius, so 1.0 at radius 1.0 is kept while NaN and 2.0 are not, and neighbour
    // lists come out ascending.
    EXPECT_EQ(graph, (std::vector<std::vector<int>>{{1, 3}, {0}, {3}, {0, 2}}));
    buildRadiusGraph(matrix, kInf, graph);
    // Even at an infinite radius the infinite and NaN entries give no edge; only finite distances
    // do.
    EXPECT_EQ(graph, (std::vector<std::vector<int>>{{1, 3}, {0, 3}, {3}, {0, 1, 2}}));
    // An empty matrix yields an empty graph.
    buildRadiusGraph({}, 1.0, graph);
    EXPECT_TRUE(graph.empty());
}

TEST(MediumHybridPlan, BuilderChoice) {
    // Two NUMA nodes are planned only when NUMA is chosen and more than 16 hardware threads exist;
    // otherwise one.
    const bool many = std::thread::hardware_concurrency() > 16;
    struct Case {
        std::uint64_t n;
        std::uint64_t dim;
        bool numa;
    };
    // 8 * n * dim + 8 * n^2 crosses 32 MiB between 2047 and 2048 points of one
    // coordinate; n * dim overflowing or reaching 2^61 always asks for NUMA.
    for (const Case c : {Case{2047, 1, false}, Case{2048, 1, true}, Case{0, 0, false}, Case{1000, 3, false},
                         Case{1, std::uint64_t{1} << 61, true},
                         Case{std::uint64_t{1} << 40, std::uint64_t{1} << 30, true},
                         Case{std::uint64_t{1} << 33, 1, true}}) {
        const detail::ExecutionPlan plan = detail::planExecution(c.n, c.dim);
        EXPECT_EQ(plan.use_numa_aware, c.numa) << c.n << " x " << c.dim;
        EXPECT_EQ(plan.numa_nodes, c.numa && many ? 2 : 1) << c.n << " x " << c.dim;
    }
}

TEST(MediumHybridPlan, WorkDistribution) {
    // hardware_concurrency may report 0, so at least one thread is expected.
    const std::int32_t threads = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    // No accelerator on this platform: probing changes nothing.
    for (const double probe : {0.0, -1.0, 1.0, kNaN}) {
        const HybridWorkDistribution work = computeOptimalWorkDistribution(5, 7, probe);
        EXPECT_EQ(work.gpu_fraction, 0.0) << probe;
        EXPECT_FALSE(work.use_gpu);
        EXPECT_EQ(work.tile_size, getOptimalTileSize());
        EXPECT_EQ(work.num_threads, threads);
    }
}

TEST(MediumHybridPlan, MatrixRowsAndRefusals) {
    const std::vector<double> points = trelk::testing::uniformCloud(300, 3, 5);
    // The row-major flat matrix is the reference each row-vector row is compared with, for both
    // NUMA settings.
    const std::vector<double> flat = computeDistanceMatrixTiled(points, 3, 300, 0);
    for (const bool numa : {false, true}) {
        std::vector<std::vector<double>> matrix;
        // The plan is passed in directly, so both builders are exercised whatever the machine is.
        buildDistanceMatrixOptimized(points, 3, 300, matrix, detail::ExecutionPlan{numa, numa ? 2 : 1},
                                     HybridWorkDistribution{});
        ASSERT_EQ(matrix.size(), 300u);
        for (std::size_t i = 0; i < 300; ++i) {
            ASSERT_EQ(matrix[i], std::vector<double>(flat.begin() + i * 300, flat.begin() + (i + 1) * 300));
        }
    }
    // Refused: wrong buffer size, a NaN coordinate, n^2 beyond 2^61 (no points
    // needed: nothing is allocated); a previous matrix is cleared.
    std::vector<double> withNaN = points;
    withNaN[4] = kNaN;
    const struct {
        const std::vector<double>* points;
        std::uint64_t n;
    } refused[] = {{&points, 299}, {&withNaN, 300}, {&points, std::uint64_t{1} << 31}};
    for (const auto& r : refused) {
        // Pre-filled so an empty result proves the builder cleared it rather than leaving the old
        // contents.
        std::vector<std::vector<double>> matrix{{1.0}};
        buildDistanceMatrixOptimized(*r.points, 3, r.n, matrix, detail::ExecutionPlan{}, HybridWorkDistribution{});
        EXPECT_TRUE(matrix.empty()) << r.n;
    }
}

TEST(MediumHybridPlan, KeyHash) {
    const detail::SimplexKeyHash hash;
    // The empty key hashes to its length, 0.
    EXPECT_EQ(hash({}), 0u);
    // h = 1; h ^= 5 + 0x9E3779B9 + (1 << 6) + (1 >> 2)
    EXPECT_EQ(hash({5}), 1u ^ (5u + 0x9E3779B9u + 64u));
    // Elements are sign-extended: -1 + 0x9E3779B9 + 64 wraps to 0x9E3779F8.
    EXPECT_EQ(hash({-1}), 1u ^ 0x9E3779F8u);
    // The seed is the key's length, 2, and each element is mixed in order in 64-bit unsigned
    // arithmetic, the same recipe as the single-element cases above.
    std::uint64_t h = 2;
    h ^= 3 + 0x9E3779B9u + (h << 6) + (h >> 2);
    h ^= 4 + 0x9E3779B9u + (h << 6) + (h >> 2);
    EXPECT_EQ(hash({3, 4}), h);
}

TEST(MediumHybrid, EqualsTheStandardPathUpToQuantisation) {
    struct Case {
        std::size_t n;
        std::size_t dim;
        double radius;
        std::uint64_t maxDim;
    };
    // Sizes at and above 1024 points with small radii keep the standard path's cost moderate while
    // still producing loops.
    for (const Case c : {Case{1100, 2, 0.06, 1}, Case{1024, 3, 0.12, 2}, Case{1500, 3, 0.1, 1}}) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " dim " << c.dim << " K " << c.maxDim);
        // Seed n + 3 gives each case its own cloud.
        const std::vector<double> points = trelk::testing::uniformCloud(c.n, c.dim, static_cast<unsigned>(c.n + 3));
        VRConfig config;
        config.algorithm = VRAlgorithm::MEDIUM_HYBRID;
        config.max_dim = c.maxDim;
        config.max_radius = c.radius;
        const std::vector<Pair> pairs = computeVrPersistenceMediumHybrid(view(points), c.dim, config);
        // Ordered by (dimension, birth, death), simplex indices passed through.
        EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
            return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
        }));
        for (const Pair& p : pairs) {
            EXPECT_GE(p.birth_simplex, 0);
            // A negative death simplex marks exactly the essential classes, those with infinite
            // death.
            EXPECT_EQ(p.death_simplex < 0, std::isinf(p.death));
        }
        const std::vector<Pair> standard = sorted(computeVrPersistenceStandard(view(points), c.dim, config));
        // The medium path's values are quantised before matching the standard path to within
        // 1e-12.
        trelk::testing::expectSamePairs(standard, trelk::testing::quantisedAndSorted(pairs), 1e-12);
        // These lower bounds keep the comparison from passing on nearly empty diagrams.
        EXPECT_GT(trelk::testing::countDimension(pairs, 1), 10u);
        if (c.maxDim >= 2) {
            EXPECT_GT(trelk::testing::countDimension(pairs, 2), 0u);
        }
    }
}

TEST(MediumHybrid, SizesOutsideItsRangeGoElsewhere) {
    VRConfig config;
    config.max_dim = 1;
    config.max_radius = 0.05;
    // 1023 points: the small-input path, pair for pair.
    const std::vector<double> small = trelk::testing::uniformCloud(1023, 2, 8);
    trelk::testing::expectSamePairs(computeVrPersistenceFastSimd(view(small), 2, config),
                                    computeVrPersistenceMediumHybrid(view(small), 2, config));
    // 10001 points: back to the selector (AUTO: the standard path).
    const std::vector<double> large = trelk::testing::uniformCloud(10001, 2, 9);
    // A smaller radius for the larger cloud keeps the standard-path comparison small; the pair
    // lists must match position by position.
    config.max_radius = 0.01;
    trelk::testing::expectSamePairs(computeVrPersistenceStandard(view(large), 2, config),
                                    computeVrPersistenceMediumHybrid(view(large), 2, config));
}

TEST(MediumHybrid, SmallRadiiAndDimensions) {
    const std::vector<double> points = trelk::testing::uniformCloud(1024, 2, 10);
    VRConfig config;
    // Radius 0, distinct points: one essential class per point.
    config.max_radius = 0.0;
    std::vector<Pair> pairs = computeVrPersistenceMediumHybrid(view(points), 2, config);
    // At radius 0 distinct points have no edges, so each point stays its own component: 1024
    // essential dimension-0 classes born at 0.
    ASSERT_EQ(pairs.size(), 1024u);
    for (const Pair& p : pairs) {
        EXPECT_EQ(p.dimension, 0);
        EXPECT_EQ(p.birth, 0.0);
        EXPECT_EQ(p.death, kInf);
    }
    // max_dim 0: dimension-0 pairs only, as the reference computes them.
    config.max_radius = 0.04;
    config.max_dim = 0;
    pairs = computeVrPersistenceMediumHybrid(view(points), 2, config);
    const auto condensed = trelk::testing::condensedDistances(points, 2);
    // The reference works on condensed pairwise distances for 1024 points, capped at dimension 0
    // and radius 0.04.
    std::vector<Pair> expected = trelk::testing::referenceRipsPersistence(condensed, 1024, 0, 0.04).pairs;
    trelk::testing::sortPairs(expected);
    trelk::testing::expectSamePairs(expected, pairs);
}

TEST(MediumHybrid, CoincidentPointsKeepTheirZeroPairs) {
    // Every point twice: the merges at length 0 stay (death not above 0).
    const std::vector<double> once = trelk::testing::uniformCloud(512, 2, 12);
    std::vector<double> points = once;
    points.insert(points.end(), once.begin(), once.end());
    VRConfig config;
    config.max_dim = 1;
    config.max_radius = 0.0;
    const std::vector<Pair> pairs = computeVrPersistenceMediumHybrid(view(points), 2, config);
    // 1024 points at radius 0: each copy pair joins through a length-0 edge, giving 512 pairs
    // dying at 0 plus 512 essential classes.
    ASSERT_EQ(pairs.size(), 1024u);
    EXPECT_EQ(std::count_if(pairs.begin(), pairs.end(), [](const Pair& p) { return p.death == 0.0; }), 512);
}

TEST(MediumHybrid, InvalidInputGivesNothing) {
    const std::vector<double> points = trelk::testing::uniformCloud(1024, 2, 13);
    VRConfig config;
    for (const double radius : {-1.0, kNaN, -kInf}) {
        config.max_radius = radius;
        EXPECT_TRUE(computeVrPersistenceMediumHybrid(view(points), 2, config).empty()) << radius;
    }
    config.max_radius = 0.1;
    // Dimension 0 is refused, and 2048 coordinates do not split into points of 3.
    EXPECT_TRUE(computeVrPersistenceMediumHybrid(view(points), 0, config).empty());
    EXPECT_TRUE(computeVrPersistenceMediumHybrid(view(points), 3, config).empty());
    std::vector<double> bad = points;
    // A single NaN coordinate rejects the whole cloud.
    bad[17] = kNaN;
    EXPECT_TRUE(computeVrPersistenceMediumHybrid(view(bad), 2, config).empty());
}

TEST(MediumHybrid, HugeMaxDimComputesEveryDimension) {
    // A max_dim of 2^31 or more is no invalid input: like any max_dim beyond
    // the largest clique it gives every dimension.
    const std::vector<double> points = trelk::testing::uniformCloud(1024, 2, 13);
    VRConfig config;
    config.max_radius = 0.03;
    config.max_dim = 40;
    const std::vector<Pair> expected = computeVrPersistenceMediumHybrid(view(points), 2, config);
    // Dimension-1 pairs must exist so that matching across max_dim values means something.
    ASSERT_GT(trelk::testing::countDimension(expected, 1), 0u);
    for (const std::uint64_t maxDim : {std::uint64_t{1} << 31, std::numeric_limits<std::uint64_t>::max()}) {
        config.max_dim = maxDim;
        trelk::testing::expectSamePairs(expected, computeVrPersistenceMediumHybrid(view(points), 2, config));
    }
}

TEST(MediumHybrid, InfiniteRadiusEqualsARadiusAboveTheDiameter) {
    // 1023 points on the unit sphere of R^64 and its centre: the centre
    // reaches every point at 1, the enclosing radius, while the sphere points
    // lie about sqrt(2) apart, so the graph at that radius stays sparse.
    // Dimension 0 is complete at any radius that connects the cloud.
    constexpr std::size_t kDim = 64;
    std::vector<double> points = trelk::testing::uniformCloud(1023, kDim, 14);
    for (std::size_t i = 0; i < 1023; ++i) {
        double norm = 0.0;
        for (std::size_t k = 0; k < kDim; ++k) {
            double& x = points[i * kDim + k];
            x -= 0.5;
            norm += x * x;
        }
        // After shifting by 0.5, each point is scaled to unit length, so it lies at distance 1
        // from the origin.
        for (std::size_t k = 0; k < kDim; ++k) points[i * kDim + k] /= std::sqrt(norm);
    }
    // Appends the origin as the 1024th point, the centre the comment above describes.
    points.resize(points.size() + kDim, 0.0);
    VRConfig config;
    config.max_dim = 0;
    config.max_radius = 1.2;
    const std::vector<Pair> finite = computeVrPersistenceMediumHybrid(view(points), kDim, config);
    // Radius 1.2 exceeds 1, so the centre joins everything and a single essential dimension-0
    // class remains.
    ASSERT_EQ(trelk::testing::countDimension(finite, 0, true), 1u);
    config.max_radius = kInf;
    const std::vector<Pair> unbounded = computeVrPersistenceMediumHybrid(view(points), kDim, config);
    trelk::testing::expectSamePairs(finite, unbounded);
    // With loops: no class survives the cone.
    config.max_dim = 1;
    const std::vector<Pair> loops = computeVrPersistenceMediumHybrid(view(points), kDim, config);
    EXPECT_EQ(trelk::testing::countDimension(loops, 0, true), 1u);
    // Every loop bounds triangles through the centre, so no essential dimension-1 class is left.
    EXPECT_EQ(trelk::testing::countDimension(loops, 1, true), 0u);
}

}  // namespace
