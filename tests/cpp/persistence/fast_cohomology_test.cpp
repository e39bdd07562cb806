#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "persistence/cohomology/binomial_table.hpp"
#include "persistence/cohomology/fast_cohomology.hpp"
#include "persistence/cohomology/graph_cohomology.hpp"
#include "persistence/cohomology/radius_graph.hpp"
#include "rips_reference.hpp"

namespace {

using trelk::Pair;
using trelk::persistence::CompressedNeighbourLists;
using trelk::persistence::computeExactCohomologyZ2Fast;
using trelk::persistence::ExactPersistenceResult;
using trelk::testing::condensedAt;
using trelk::testing::condensedDistances;
using trelk::testing::referenceRipsPersistence;
using trelk::testing::sortPairs;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A diameter rounded to q millionths reads q * 1e-6 (so 1.414214 is 1414214 * 1e-6).
double millionths(double q) { return q * 1e-6; }

std::string describe(const std::vector<Pair>& pairs) {
    std::string s;
    for (const Pair& p : pairs) {
        s += "(" + std::to_string(p.dimension) + ": " + std::to_string(p.birth) + ", " + std::to_string(p.death) + ") ";
    }
    return s;
}

void expectSamePairs(const std::vector<Pair>& a, const std::vector<Pair>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what << "\n" << describe(a) << "\n" << describe(b);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].dimension, b[i].dimension) << what << " pair " << i;
        EXPECT_EQ(a[i].birth, b[i].birth) << what << " pair " << i;
        EXPECT_EQ(a[i].death, b[i].death) << what << " pair " << i;
    }
}

// Runs the three entry points on the same distances; they must agree exactly,
// in emission order too.
ExactPersistenceResult runAll(const std::vector<double>& condensed, int n, int maxDim, double radius) {
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(n));
    std::unordered_map<unsigned long long, double> lengths;
    CompressedNeighbourLists graph;
    graph.offsets.assign(1, 0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const double d = condensedAt(condensed, n, i, j);
            // The graph also carries edges beyond the radius, which must be ignored.
            graph.neighbours.push_back(j);
            graph.lengths.push_back(d);
            if (d <= radius) {
                lists[i].push_back(j);
                if (i < j) lengths[(static_cast<unsigned long long>(i) << 32) | static_cast<unsigned>(j)] = d;
            }
        }
        graph.offsets.push_back(static_cast<std::int64_t>(graph.neighbours.size()));
    }
    ExactPersistenceResult fromLists = computeExactCohomologyZ2Fast(n, maxDim, radius, lists, lengths);
    const ExactPersistenceResult fromMatrix =
        computeExactCohomologyZ2Fast(n, maxDim, radius, std::span<const double>(condensed));
    const ExactPersistenceResult fromRows = computeExactCohomologyZ2Fast(maxDim, radius, graph);
    expectSamePairs(fromLists.pairs, fromMatrix.pairs, "lists vs condensed");
    expectSamePairs(fromLists.pairs, fromRows.pairs, "lists vs rows");
    EXPECT_EQ(fromLists.betti_numbers, fromMatrix.betti_numbers);
    EXPECT_EQ(fromLists.betti_numbers, fromRows.betti_numbers);
    EXPECT_EQ(fromLists.column_additions, 0u);
    for (const Pair& p : fromLists.pairs) {
        EXPECT_EQ(p.birth_simplex, -1);
        EXPECT_EQ(p.death_simplex, -1);
    }
    return fromLists;
}

ExactPersistenceResult runPoints(const std::vector<double>& points, int dim, int maxDim, double radius) {
    const int n = static_cast<int>(points.size()) / dim;
    return runAll(condensedDistances(points, dim), n, maxDim, radius);
}

// Compares with the reference after sorting both by (dim, birth, death): the
// entry points, and the engine with each representation and key width, with
// 128-bit indices, with working columns of three keys, which forget their
// latest keys and are rebuilt from their summands all the time, and the
// explicit reduction of the flag complex.
void expectMatchesReference(const std::vector<double>& condensed, int n, int maxDim, double radius,
                            const std::string& what) {
    namespace c = trelk::persistence::cohomology;
    auto expected = referenceRipsPersistence(condensed, n, maxDim, radius);
    sortPairs(expected.pairs);
    ExactPersistenceResult got = runAll(condensed, n, maxDim, radius);
    sortPairs(got.pairs);
    expectSamePairs(got.pairs, expected.pairs, what);
    EXPECT_EQ(got.betti_numbers, expected.betti) << what;
    struct Variant {
        c::Representation representation;
        c::KeyWidth keyWidth;
        std::size_t columnBudget;
    };
    for (const Variant& v : {Variant{c::Representation::Dense, c::KeyWidth::Automatic, 0},
                             Variant{c::Representation::Dense, c::KeyWidth::Wide, 0},
                             Variant{c::Representation::Sparse, c::KeyWidth::Automatic, 0},
                             Variant{c::Representation::Sparse, c::KeyWidth::Wide, 0},
                             Variant{c::Representation::Dense, c::KeyWidth::Automatic, 3},
                             Variant{c::Representation::Sparse, c::KeyWidth::Wide, 3},
                             Variant{c::Representation::Dense, c::KeyWidth::WideIndex, 0},
                             Variant{c::Representation::Sparse, c::KeyWidth::WideIndex, 3},
                             Variant{c::Representation::Automatic, c::KeyWidth::Explicit, 0}}) {
        std::vector<c::Edge> edges;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) edges.push_back(c::Edge{condensedAt(condensed, n, i, j), i, j});
        }
        auto variant = c::computeOnGraph(c::filtrationGraphOfCandidates(n, radius, std::move(edges)), maxDim,
                                         v.representation, v.keyWidth, v.columnBudget);
        sortPairs(variant.pairs);
        const char* const widths[] = {"", " wide keys", " wide indices", " explicit"};
        const std::string which = what + (v.representation == c::Representation::Dense ? " dense" : " sparse") +
                                  widths[static_cast<int>(v.keyWidth)] +
                                  (v.columnBudget != 0 ? " small columns" : "");
        expectSamePairs(variant.pairs, expected.pairs, which);
        EXPECT_EQ(variant.betti_numbers, expected.betti) << which;
    }
}

std::vector<Pair> sorted(std::vector<Pair> pairs) {
    sortPairs(pairs);
    return pairs;
}

std::vector<Pair> ofDimension(const std::vector<Pair>& pairs, int dim) {
    std::vector<Pair> out;
    for (const Pair& p : pairs) {
        if (p.dimension == dim) out.push_back(p);
    }
    return sorted(out);
}

// ---------------------------------------------------------------- hand-built

TEST(FastCohomology, SinglePoint) {
    const auto r = runPoints({0.5, 0.5}, 2, 2, 1.0);
    expectSamePairs(r.pairs, {{0, kInf, 0}}, "n = 1");
    EXPECT_EQ(r.betti_numbers, (std::vector<std::size_t>{1, 0, 0}));
}

TEST(FastCohomology, NoPoints) {
    const auto r = computeExactCohomologyZ2Fast(0, 1, 1.0, {}, {});
    EXPECT_TRUE(r.pairs.empty());
    EXPECT_EQ(r.betti_numbers, (std::vector<std::size_t>{0, 0}));
}

TEST(FastCohomology, CoincidentPoints) {
    // Three coincident points: no finite dimension-0 pair, one class, and the
    // edge left over by dimension 0 dies at once with the triangle: (0, 0, 1) stays.
    const auto r = runPoints({1, 1, 1, 1, 1, 1}, 2, 2, 0.5);
    expectSamePairs(sorted(r.pairs), {{0, kInf, 0}, {0, 0, 1}}, "three coincident points");
    EXPECT_EQ(r.betti_numbers, (std::vector<std::size_t>{1, 0, 0}));
    // Five coincident points at maximum dimension 2: every pair of the complete
    // complex at diameter 0 is reported (6 in dimension 1, 4 in dimension 2).
    const auto five = runPoints(std::vector<double>(10, 0.25), 2, 2, 0.0);
    EXPECT_EQ(ofDimension(five.pairs, 0).size(), 1u);
    EXPECT_EQ(ofDimension(five.pairs, 1).size(), 6u);
    EXPECT_EQ(ofDimension(five.pairs, 2).size(), 4u);
    for (const Pair& p : five.pairs) {
        if (p.dimension > 0) {
            EXPECT_EQ(p.death, 0.0);
        }
    }
}

TEST(FastCohomology, EdgeAtTheRadiusIsIn) {
    const std::vector<double> points = {0, 0, 0.6, 0.8};  // distance exactly 1
    expectSamePairs(sorted(runPoints(points, 2, 1, 1.0).pairs), {{0, 1, 0}, {0, kInf, 0}}, "radius = length");
    const double below = std::nextafter(1.0, 0.0);
    expectSamePairs(runPoints(points, 2, 1, below).pairs, {{0, kInf, 0}, {0, kInf, 0}}, "radius below length");
}

TEST(FastCohomology, MaximumDimensionZeroAndNegative) {
    const std::vector<double> square = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int maxDim : {0, -1, -5}) {
        const auto r = runPoints(square, 2, maxDim, 1.5);
        expectSamePairs(sorted(r.pairs), {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, kInf, 0}},
                        "max_dim " + std::to_string(maxDim));
        EXPECT_EQ(r.betti_numbers.size(), maxDim == 0 ? 1u : 0u);
    }
}

TEST(FastCohomology, FinalFilter) {
    // A merge at 3e-6 is dropped; a merge at 2e-5 stays.
    const auto r = runPoints({0, 0, 3e-6, 0, 10, 0, 10, 2e-5}, 2, 1, 100.0);
    expectSamePairs(sorted(r.pairs), {{0, 2e-5, 0}, {0, 10 - 3e-6, 0}, {0, kInf, 0}}, "short merges");
    // A triangle of diameter 4.2e-7: the class of its longest edge (birth
    // 4.2e-7, exact) dies at a diameter rounded to 0. Short, so dropped; it
    // is not reported dying before its birth.
    const auto tiny = runPoints({0, 0, 3e-7, 0, 0, 3e-7}, 2, 1, 1.0);
    EXPECT_TRUE(ofDimension(tiny.pairs, 1).empty()) << describe(tiny.pairs);
}

TEST(FastCohomology, TightClusterReportsNoReversedPair) {
    // 30 spread points and 8 within 1e-6 of each other: the cluster's cycles
    // are born at exact lengths below 5e-7 and die at diameters rounded to 0.
    std::mt19937 rng(0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> points;
    for (int i = 0; i < 60; ++i) points.push_back(unit(rng));
    for (int i = 0; i < 16; ++i) points.push_back(0.5 + 1e-6 * unit(rng));
    const std::vector<double> condensed = condensedDistances(points, 2);
    for (const int maxDim : {1, 2}) {
        const auto r = runAll(condensed, 38, maxDim, 1.0);
        for (const Pair& p : r.pairs) EXPECT_GE(p.death, p.birth) << describe(r.pairs);
        expectMatchesReference(condensed, 38, maxDim, 1.0, "cluster, max_dim " + std::to_string(maxDim));
    }
}

TEST(FastCohomology, UnitSquare) {
    const std::vector<double> square = {0, 0, 1, 0, 1, 1, 0, 1};
    const auto wide = runPoints(square, 2, 2, 1.5);
    expectSamePairs(ofDimension(wide.pairs, 1), {{1, millionths(1414214), 1}}, "square at 1.5");
    EXPECT_EQ(wide.betti_numbers, (std::vector<std::size_t>{1, 0, 0}));
    const auto narrow = runPoints(square, 2, 2, 1.2);
    expectSamePairs(ofDimension(narrow.pairs, 1), {{1, kInf, 1}}, "square at 1.2");
    EXPECT_EQ(narrow.betti_numbers, (std::vector<std::size_t>{1, 1, 0}));
}

TEST(FastCohomology, EquilateralTriangles) {
    const std::vector<double> side1 = {0, 0, 1, 0, 0.5, std::sqrt(0.75)};
    const auto r = runPoints(side1, 2, 2, 2.0);
    EXPECT_TRUE(ofDimension(r.pairs, 1).empty()) << describe(r.pairs);
    EXPECT_TRUE(ofDimension(r.pairs, 2).empty());
    const auto r0 = runPoints({0, 0, 0, 0, 0, 0}, 2, 2, 2.0);
    expectSamePairs(ofDimension(r0.pairs, 1), {{0, 0, 1}}, "side 0");
}

TEST(FastCohomology, Octahedra) {
    const std::vector<double> unit = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    const auto r = runPoints(unit, 3, 2, 1.5);
    EXPECT_TRUE(ofDimension(r.pairs, 1).empty()) << describe(r.pairs);
    expectSamePairs(ofDimension(r.pairs, 2), {{millionths(1414214), kInf, 2}}, "octahedron +-e_i");
    EXPECT_EQ(r.betti_numbers, (std::vector<std::size_t>{1, 0, 1}));

    const double a = std::sqrt(0.5);
    std::vector<double> side1 = unit;
    for (double& x : side1) x *= a;
    const auto s = runPoints(side1, 3, 2, 1.2);
    EXPECT_TRUE(ofDimension(s.pairs, 1).empty()) << describe(s.pairs);
    expectSamePairs(ofDimension(s.pairs, 2), {{1, kInf, 2}}, "octahedron of side 1");
}

TEST(FastCohomology, CrossPolytopeInR4) {
    std::vector<double> points;
    for (int i = 0; i < 4; ++i) {
        for (double sign : {1.0, -1.0}) {
            for (int k = 0; k < 4; ++k) points.push_back(k == i ? sign : 0.0);
        }
    }
    const auto r = runPoints(points, 4, 3, 1.5);
    EXPECT_TRUE(ofDimension(r.pairs, 1).empty()) << describe(r.pairs);
    EXPECT_TRUE(ofDimension(r.pairs, 2).empty()) << describe(r.pairs);
    expectSamePairs(ofDimension(r.pairs, 3), {{millionths(1414214), kInf, 3}}, "4-cross-polytope");
    EXPECT_EQ(r.betti_numbers, (std::vector<std::size_t>{1, 0, 0, 1}));
    expectMatchesReference(condensedDistances(points, 4), 8, 3, 1.5, "4-cross-polytope");
}

TEST(FastCohomology, FiveGenericPointsInR4) {
    const std::vector<double> points = {0.1, 0.7, 0.3, 0.9, 0.8, 0.2, 0.5, 0.4, 0.35, 0.95, 0.15, 0.6,
                                        0.75, 0.55, 0.85, 0.05, 0.45, 0.25, 0.65, 0.3};
    const auto r = runPoints(points, 4, 3, 10.0);
    EXPECT_TRUE(ofDimension(r.pairs, 2).empty()) << describe(r.pairs);
    EXPECT_TRUE(ofDimension(r.pairs, 3).empty()) << describe(r.pairs);
    EXPECT_EQ(r.betti_numbers, (std::vector<std::size_t>{1, 0, 0, 0}));
    expectMatchesReference(condensedDistances(points, 4), 5, 3, 10.0, "five points in R^4");
}

// Triangular lattice: the distance of lattice offset (i, j) is sqrt(i^2 + ij + j^2),
// computed from the exact integer, so equal lengths are equal doubles (many ties).
std::vector<double> latticeDistances(const std::vector<std::pair<int, int>>& sites) {
    std::vector<double> d;
    for (std::size_t a = 0; a < sites.size(); ++a) {
        for (std::size_t b = a + 1; b < sites.size(); ++b) {
            const int i = sites[a].first - sites[b].first;
            const int j = sites[a].second - sites[b].second;
            d.push_back(std::sqrt(static_cast<double>(i * i + i * j + j * j)));
        }
    }
    return d;
}

TEST(FastCohomology, TriangularLatticePatches) {
    std::vector<std::pair<int, int>> patch;
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            if (std::abs(i + j) <= 2) patch.push_back({i, j});
        }
    }
    std::vector<std::pair<int, int>> holed;
    for (const auto& s : patch) {
        if (s != std::pair<int, int>{0, 0}) holed.push_back(s);
    }
    const std::vector<std::pair<int, int>> ring = {{1, 0}, {0, 1}, {-1, 1}, {-1, 0}, {0, -1}, {1, -1}};
    for (double radius : {1.2, 1.8}) {
        for (int maxDim : {1, 2}) {
            const std::string what = "radius " + std::to_string(radius) + " max_dim " + std::to_string(maxDim);
            expectMatchesReference(latticeDistances(patch), static_cast<int>(patch.size()), maxDim, radius,
                                   "hexagonal patch " + what);
            expectMatchesReference(latticeDistances(holed), static_cast<int>(holed.size()), maxDim, radius,
                                   "patch with a hole " + what);
        }
    }
    // The hexagonal ring: a loop at 1.2; at 1.8 the loop dies at sqrt(3) and
    // the ring closes into an octahedron (one class in dimension 2).
    const auto open = runAll(latticeDistances(ring), 6, 2, 1.2);
    expectSamePairs(ofDimension(open.pairs, 1), {{1, kInf, 1}}, "ring at 1.2");
    const auto closed = runAll(latticeDistances(ring), 6, 2, 1.8);
    expectSamePairs(ofDimension(closed.pairs, 1), {{1, millionths(1732051), 1}}, "ring at 1.8");
    expectSamePairs(ofDimension(closed.pairs, 2), {{millionths(1732051), kInf, 2}}, "ring at 1.8");
}

TEST(FastCohomology, IntegerGrid) {
    std::vector<double> grid;
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) {
            for (int z = 0; z < 5; ++z) grid.insert(grid.end(), {double(x), double(y), double(z)});
        }
    }
    expectMatchesReference(condensedDistances(grid, 3), 125, 2, 1.5, "5x5x5 grid");
}

// ---------------------------------------------------------------- reference

// Small clouds against the reference: uniform points, and points on a coarse
// grid with repeats (many equal lengths and zero lengths).
TEST(FastCohomology, SmallCloudsMatchReference) {
    struct Family {
        std::string name;
        int clouds;
        int dims[2];  // coordinates alternate between these
        std::vector<int> maxDims;
        std::vector<double> radii;
        bool grid;
    };
    const std::vector<Family> families = {
        {"uniform", 30, {2, 3}, {0, 1, 2}, {0.3, 0.6, 2.0}, false},
        {"grid", 20, {2, 2}, {1, 2, 3}, {1.0, 1.5, 2.9, 10.0}, true},
    };
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> coarse(0, 3);
    for (const Family& family : families) {
        for (int cloud = 0; cloud < family.clouds; ++cloud) {
            const int n = 6 + cloud % 9;
            const int dim = family.dims[cloud % 2];
            std::vector<double> points(static_cast<std::size_t>(n * dim));
            for (double& x : points) x = family.grid ? coarse(rng) : unit(rng);
            const auto d = condensedDistances(points, dim);
            for (int maxDim : family.maxDims) {
                for (double radius : family.radii) {
                    expectMatchesReference(d, n, maxDim, radius,
                                           family.name + " cloud " + std::to_string(cloud) + " max_dim " +
                                               std::to_string(maxDim) + " radius " + std::to_string(radius));
                }
            }
        }
    }
}

TEST(FastCohomology, DenseAndSparseWalksMatchReference) {
    // Larger clouds: at a small radius the rows are walked, at a large one the matrix.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int seed = 0; seed < 4; ++seed) {
        const int n = 24;
        std::vector<double> points(static_cast<std::size_t>(n * 3));
        for (double& x : points) x = unit(rng);
        const auto d = condensedDistances(points, 3);
        for (double radius : {0.35, 0.9, kInf}) {
            expectMatchesReference(d, n, 2, radius, "n = 24 seed " + std::to_string(seed));
        }
    }
}

// ---------------------------------------------------------------- limits

TEST(FastCohomology, HugeMaximumDimensionAllocatesNothing) {
    const std::vector<double> square = {0, 0, 1, 0, 1, 1, 0, 1};
    const auto r = runPoints(square, 2, std::numeric_limits<int>::max(), 1.5);
    expectSamePairs(ofDimension(r.pairs, 1), {{1, millionths(1414214), 1}}, "square, max_dim INT_MAX");
    EXPECT_EQ(r.betti_numbers.size(), 1024u);
    EXPECT_EQ(r.betti_numbers[0], 1u);
}

TEST(FastCohomology, ComplexOf2To64SimplicesFailsClearly) {
    // 200 points with every pair joined and maximum dimension 20: the complex
    // has more than binom(200, 22) > 2^64 simplices, which no memory holds and
    // no enumeration finishes.
    const int n = 200;
    const std::vector<double> d(static_cast<std::size_t>(n) * (n - 1) / 2, 1.0);
    std::string text;
    try {
        (void)computeExactCohomologyZ2Fast(n, 20, 1.0, std::span<const double>(d));
    } catch (const std::overflow_error& error) {
        text = error.what();
    }
    EXPECT_EQ(text, "Vietoris-Rips complex too large: 2^64 or more simplices up to the maximum dimension");
    // Far apart points have no such simplices: no failure.
    const std::vector<double> far(static_cast<std::size_t>(n) * (n - 1) / 2, 5.0);
    const auto r = computeExactCohomologyZ2Fast(n, 20, 1.0, std::span<const double>(far));
    EXPECT_EQ(r.pairs.size(), static_cast<std::size_t>(n));
}

// ---------------------------------------------------------------- width of the indices

namespace c = trelk::persistence::cohomology;

// The edges of a graph on few vertices holding
//  - a clique of `cliqueSize` vertices with lengths in [0.1, 0.9),
//  - a square of sides 0.4999996 whose diagonals of 0.5000095 kill its loop:
//    a lifetime of 9.9e-6 that the rounding of the death to 0.500010 lifts
//    to 1.04e-5, so the pair stays,
//  - an octahedron of sides in [0.1, 0.3) without diagonals (a class of
//    dimension 2 alive at the radius), one of its vertices doubled by a
//    coincident vertex (a merge at length 0, not reported),
// and the number of its vertices.
int smallStructures(int cliqueSize, unsigned seed, std::vector<c::Edge>& edges) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> clique(0.1, 0.9), side(0.1, 0.3);
    int next = 0;
    const int k = next;
    for (int a = 0; a < cliqueSize; ++a) {
        for (int b = a + 1; b < cliqueSize; ++b) edges.push_back({clique(rng), k + a, k + b});
    }
    next += cliqueSize;
    const int q = next;
    next += 4;
    for (int i = 0; i < 4; ++i) edges.push_back({0.4999996, q + std::min(i, (i + 1) % 4), q + std::max(i, (i + 1) % 4)});
    edges.push_back({0.5000095, q, q + 2});
    edges.push_back({0.5000095, q + 1, q + 3});
    const int o = next;
    next += 7;
    for (int a = 0; a < 6; ++a) {
        for (int b = a + 1; b < 6; ++b) {
            if (b != a + 3) edges.push_back({side(rng), o + a, o + b});  // a and a + 3 are opposite
        }
    }
    for (const c::Edge& e : std::vector<c::Edge>(edges)) {
        if (e.a == o) edges.push_back({e.length, e.b, o + 6});  // vertex o + 6 is a copy of vertex o
        if (e.b == o) edges.push_back({e.length, e.a, o + 6});
    }
    edges.push_back({0.0, o, o + 6});
    return next;
}

// The same graph with vertex v numbered ids[v].
std::vector<c::Edge> renumbered(std::vector<c::Edge> edges, const std::vector<int>& ids) {
    for (c::Edge& e : edges) {
        e.a = ids[e.a];
        e.b = ids[e.b];
        if (e.a > e.b) std::swap(e.a, e.b);
    }
    return edges;
}

TEST(FastCohomology, IndicesBeyond64BitsAreAnswered) {
    // The structures spread over the vertex numbers of a larger graph:
    // renumbering changes no diagram, but among n vertices the simplices of
    // the clique need 64-bit indices, 128-bit ones, or more than 128 bits
    // (the explicit reduction). The clique's vertex count is the largest
    // simplex handled: the edge of length 0 keeps pairs of equal diameters
    // reported, so the dimension is capped below the degeneracy,
    // cliqueSize - 1, rather than at half of it.
    struct Case {
        int n;
        int cliqueSize;
        int indexBits;  // 64, 128, or 0 for more
    };
    for (const Case& k : {Case{60, 9, 64}, Case{1000, 9, 128}, Case{20000, 12, 0}}) {
        ASSERT_EQ(k.cliqueSize <= c::BinomialTable::maxIndexableVertices(k.n), k.indexBits == 64) << k.n;
        ASSERT_EQ(k.cliqueSize <= c::WideBinomialTable::maxIndexableVertices(k.n), k.indexBits != 0) << k.n;
        std::vector<c::Edge> edges;
        const int m = smallStructures(k.cliqueSize, static_cast<unsigned>(k.n), edges);
        auto expected = c::computeOnGraph(c::filtrationGraphOfCandidates(m, 1.0, edges), 20);
        sortPairs(expected.pairs);
        // The square's loop and the octahedron's class, so that the
        // comparison is not vacuous.
        const std::vector<Pair> h1 = ofDimension(expected.pairs, 1);
        EXPECT_EQ(std::count_if(h1.begin(), h1.end(),
                                [](const Pair& p) { return p.birth == 0.4999996 && p.death == millionths(500010); }),
                  1);
        ASSERT_GE(expected.betti_numbers.size(), 3u);
        EXPECT_EQ(expected.betti_numbers[2], 1u);

        std::mt19937 rng(static_cast<unsigned>(k.n));
        std::vector<int> ids(static_cast<std::size_t>(k.n));
        std::iota(ids.begin(), ids.end(), 0);
        std::shuffle(ids.begin(), ids.end(), rng);
        ids.resize(static_cast<std::size_t>(m));
        for (const int maxDim : {20, std::numeric_limits<int>::max()}) {
            auto spread = c::computeOnGraph(c::filtrationGraphOfCandidates(k.n, 1.0, renumbered(edges, ids)), maxDim);
            sortPairs(spread.pairs);
            const std::string what = "n = " + std::to_string(k.n) + " max_dim " + std::to_string(maxDim);
            // The spread graph's extra vertices are components of their own.
            ASSERT_EQ(spread.pairs.size(), expected.pairs.size() + static_cast<std::size_t>(k.n - m)) << what;
            std::vector<Pair> withoutLoneVertices;
            std::size_t lone = static_cast<std::size_t>(k.n - m);
            for (const Pair& p : spread.pairs) {
                if (lone > 0 && p.dimension == 0 && p.death == kInf) {
                    --lone;
                    continue;
                }
                withoutLoneVertices.push_back(p);
            }
            expectSamePairs(withoutLoneVertices, expected.pairs, what);
            EXPECT_EQ(spread.betti_numbers[0], expected.betti_numbers[0] + static_cast<std::size_t>(k.n - m)) << what;
            EXPECT_TRUE(std::equal(expected.betti_numbers.begin() + 1, expected.betti_numbers.end(),
                                   spread.betti_numbers.begin() + 1))
                << what;
        }
    }
}

TEST(FastCohomology, OnlyDimensionsThatCanHoldAPairAreReduced) {
    // Pairs of positive persistence live up to half the degeneracy of the
    // radius graph, pairs of equal diameters below it. Cross-polytopes reach
    // the first bound: a square at 1.2 (degeneracy 2, a loop in dimension 1;
    // beside a star of degree 3, so that the largest degree does not bound the
    // dimension first), the octahedron and the 4-cross-polytope at 1.5
    // (degeneracy 4 and 6, a class in dimension 2 and 3). Points within 1e-7
    // of each other report their pairs of equal diameters (diameters that
    // round to 0), up to the second bound. Every maximum dimension is asked
    // for; the reference enumerates them all.
    const std::vector<double> squareAndStar = {0, 0, 1, 0, 1, 1, 0, 1, 10, 10, 11, 10, 9, 10, 10, 11};
    const auto square = runPoints(squareAndStar, 2, 1000, 1.2);
    expectSamePairs(ofDimension(square.pairs, 1), {{1, kInf, 1}}, "square at 1.2");
    expectMatchesReference(condensedDistances(squareAndStar, 2), 8, 1000, 1.2, "square and star at 1.2");
    for (const int k : {3, 4}) {
        std::vector<double> points;
        for (int i = 0; i < k; ++i) {
            for (const double sign : {1.0, -1.0}) {
                for (int j = 0; j < k; ++j) points.push_back(j == i ? sign : 0.0);
            }
        }
        const auto r = runPoints(points, k, 1000, 1.5);
        ASSERT_EQ(r.betti_numbers.size(), 1001u) << k;
        EXPECT_EQ(r.betti_numbers[k - 1], 1u) << k;
        EXPECT_EQ(std::accumulate(r.betti_numbers.begin(), r.betti_numbers.end(), std::size_t{0}), 2u) << k;
        expectMatchesReference(condensedDistances(points, k), 2 * k, 1000, 1.5,
                               std::to_string(k) + "-cross-polytope");
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> cluster;
    for (int i = 0; i < 7; ++i) cluster.insert(cluster.end(), {0.5 + 1e-7 * unit(rng), 0.5 + 1e-7 * unit(rng)});
    for (int i = 0; i < 5; ++i) cluster.insert(cluster.end(), {unit(rng), unit(rng)});
    const auto tight = runPoints(cluster, 2, 1000, 0.3);
    EXPECT_FALSE(ofDimension(tight.pairs, 5).empty()) << describe(tight.pairs);
    expectMatchesReference(condensedDistances(cluster, 2), 12, 1000, 0.3, "seven points within 1e-7");
    for (int cloud = 0; cloud < 8; ++cloud) {
        const int n = 12 + cloud;
        std::vector<double> points(static_cast<std::size_t>(2 * n));
        for (double& x : points) x = unit(rng);
        for (const double radius : {0.3, 0.45}) {
            expectMatchesReference(condensedDistances(points, 2), n, n, radius,
                                   "cloud " + std::to_string(cloud) + " radius " + std::to_string(radius));
        }
    }
}

TEST(FastCohomology, MalformedInputsOfTheInternalEntryPoints) {
    const std::vector<double> wrongSize(5, 1.0);
    EXPECT_THROW(computeExactCohomologyZ2Fast(4, 1, 1.0, std::span<const double>(wrongSize)),
                 std::invalid_argument);
    CompressedNeighbourLists selfLoop;
    selfLoop.offsets = {0, 1, 2};
    selfLoop.neighbours = {0, 0};
    selfLoop.lengths = {1, 1};
    EXPECT_THROW(computeExactCohomologyZ2Fast(1, 1.0, selfLoop), std::invalid_argument);
    CompressedNeighbourLists badOffsets;
    badOffsets.offsets = {0, 3, 2};
    badOffsets.neighbours = {1, 0};
    badOffsets.lengths = {1, 1};
    EXPECT_THROW(computeExactCohomologyZ2Fast(1, 1.0, badOffsets), std::invalid_argument);
    CompressedNeighbourLists outOfRange;
    outOfRange.offsets = {0, 1, 1};
    outOfRange.neighbours = {7};
    outOfRange.lengths = {1};
    EXPECT_THROW(computeExactCohomologyZ2Fast(1, 1.0, outOfRange), std::invalid_argument);
}

TEST(FastCohomology, ListsNeedNotBeClean) {
    // Unsorted lists with repeats, entries beyond the point count and missing
    // map keys: the edges are the listed, known ones within the radius.
    const std::vector<std::vector<int>> lists = {{3, 1, 1, 2, 9}, {0, 2}, {1, 0}, {0}};
    std::unordered_map<unsigned long long, double> lengths = {
        {(0ull << 32) | 1, 1.0}, {(0ull << 32) | 2, 1.0}, {(1ull << 32) | 2, 1.0}, {(0ull << 32) | 3, 2.0}};
    const auto r = computeExactCohomologyZ2Fast(4, 1, 1.5, lists, lengths);
    expectSamePairs(sorted(r.pairs), {{0, 1, 0}, {0, 1, 0}, {0, kInf, 0}, {0, kInf, 0}}, "messy lists");
}

}  // namespace
