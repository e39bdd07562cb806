/*
 * Checks collapseEdges, its GPU variant and the helpers analyzeCollapse and shouldUseEdgeCollapse.
 * literalCollapse is a slow pass-by-pass model of the strong collapse, and expectSameCollapse
 * requires every field of its result to equal the library's. radiusGraph builds the neighbour
 * lists and edge lengths of a point cloud for these comparisons. The other tests cover hand-traced
 * small graphs, which bad arguments are refused and in what order, and a replay showing each
 * removed vertex was dominated when it went. They also check that the flag complex at the radius
 * keeps its Betti numbers up to dimension 2.
 */
#include "persistence/vietoris_rips/edge_collapse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "clique_reference.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using Graph = std::vector<std::vector<int>>;
using Collapses = std::vector<std::pair<std::int32_t, std::int32_t>>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The collapse exactly as described step by step: n passes at most, a fresh
// snapshot of hash sets per pass, neighbour hash sets kept up to date, no
// early stop other than a pass without candidates.
EdgeCollapseResult literalCollapse(const Graph& adjacency, const std::vector<double>& weights, double radius) {
    const std::size_t n = adjacency.size();
    // lists grows as edges are added to dominating vertices and is never purged of entries naming
    // removed vertices; sets mirrors it so membership tests stay constant time.
    Graph lists = adjacency;
    std::vector<std::unordered_set<int>> sets(n);
    for (std::size_t v = 0; v < n; ++v) sets[v].insert(lists[v].begin(), lists[v].end());
    std::vector<bool> alive(n, true);
    EdgeCollapseResult result;
    // The pass cap is what ends the loop when a pass finds only stale candidates. Such candidates
    // name an already removed vertex, so the pass applies nothing but its candidate list is not
    // empty. In the path 0-1-2, every pass after the first finds the stale (2, 1) and skips it,
    // until the third pass.
    for (std::size_t pass = 0; pass < n; ++pass) {
        // Domination is judged against the lists as they stood at the start of the pass, so
        // collapses applied earlier in the same pass do not change which candidates are found.
        std::vector<std::unordered_set<int>> snapshot(n);
        for (std::size_t v = 0; v < n; ++v) snapshot[v].insert(lists[v].begin(), lists[v].end());
        // True when every entry of list other than except is in set: with the neighbours of j,
        // except = g and the neighbours of g, this says every other neighbour of j is also a
        // neighbour of g.
        const auto within = [&](const std::vector<int>& list, int except, const std::unordered_set<int>& set) {
            for (const int x : list) {
                if (x != except && set.count(x) == 0) return false;
            }
            return true;
        };
        std::vector<std::pair<int, int>> candidates;
        for (std::size_t j = 0; j < n; ++j) {
            for (const int g : lists[j]) {
                // Each edge is examined once, from its lower-numbered end, so candidates come in
                // order of lower end, then position in that end's list.
                if (g < static_cast<int>(j)) continue;
                // The lower end j is preferred as the vertex to remove; g is proposed only when j
                // is not dominated by g. In the triangle the edge 0-1 yields (0, 1), not (1, 0).
                if (within(lists[j], g, snapshot[g])) {
                    candidates.emplace_back(static_cast<int>(j), g);
                } else if (within(lists[g], static_cast<int>(j), snapshot[j])) {
                    candidates.emplace_back(g, static_cast<int>(j));
                }
            }
        }
        if (candidates.empty()) break;
        for (const auto& [u, w] : candidates) {
            // Candidates are applied in order, and one naming a vertex removed earlier in this
            // pass is skipped: in the triangle (0, 2) is dropped after (0, 1) removes vertex 0.
            if (!alive[u] || !alive[w]) continue;
            result.collapses.emplace_back(u, w);
            alive[u] = false;
            // A live neighbour of u that w lacks can only come from edges given to u earlier in
            // this pass. Such a neighbour is joined to w in both directions, keeping lists and
            // sets symmetric.
            for (const int x : std::vector<int>(lists[u])) {
                if (alive[x] && x != w && sets[w].count(x) == 0) {
                    lists[w].push_back(x);
                    lists[x].push_back(w);
                    sets[w].insert(x);
                    sets[x].insert(w);
                }
            }
            // Only the removed vertex's own list is emptied. Its entry stays in its neighbours'
            // lists, which is why the path leaves vertex 1 holding {0, 2}.
            lists[u].clear();
            sets[u].clear();
        }
    }
    result.vertices_before = static_cast<std::int32_t>(n);
    // Counted from the weights alone, independent of the graph, with the radius inclusive: weights
    // {0.5, 1.0, 1.5} at radius 1.0 give 2.
    result.edges_within_radius =
        static_cast<std::int32_t>(std::count_if(weights.begin(), weights.end(), [&](double w) { return w <= radius; }));
    for (std::size_t i = 0; i < n; ++i) {
        if (!alive[i]) continue;
        ++result.vertices_after;
        // Each surviving edge is counted once, from its lower end, and entries naming removed
        // vertices are ignored; the 4-cycle gives 2 + 1 + 1 + 0 = 4.
        for (const int x : lists[i]) result.edges_after += alive[x] && x > static_cast<int>(i);
    }
    result.alive = alive;
    result.adjacency = lists;
    return result;
}

// Every field is compared, including the order of collapses and the leftover adjacency with its
// stale entries, so the library must follow the model's candidate and application order exactly.
void expectSameCollapse(const EdgeCollapseResult& expected, const EdgeCollapseResult& actual) {
    EXPECT_EQ(expected.collapses, actual.collapses);
    EXPECT_EQ(expected.alive, actual.alive);
    EXPECT_EQ(expected.adjacency, actual.adjacency);
    EXPECT_EQ(expected.vertices_before, actual.vertices_before);
    EXPECT_EQ(expected.edges_within_radius, actual.edges_within_radius);
    EXPECT_EQ(expected.vertices_after, actual.vertices_after);
    EXPECT_EQ(expected.edges_after, actual.edges_after);
}

// Radius graph of a cloud (lists in ascending order, or shuffled) and its
// edge lengths.
struct GeometricGraph {
    Graph lists;
    std::vector<double> weights;
};

// Joins each pair i < j whose distance is at most radius. Both list entries and one weight are
// appended per pair, so weights follows the order of i, then j. A nonzero shuffle seeds a
// std::mt19937 that permutes every list.
GeometricGraph radiusGraph(const std::vector<double>& points, std::size_t dim, double radius, unsigned shuffle = 0) {
    const std::size_t n = points.size() / dim;
    GeometricGraph g;
    g.lists.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = trelk::testing::pointDistance(points, dim, i, j);
            if (d <= radius) {
                g.lists[i].push_back(static_cast<int>(j));
                g.lists[j].push_back(static_cast<int>(i));
                g.weights.push_back(d);
            }
        }
    }
    if (shuffle != 0) {
        std::mt19937 rng(shuffle);
        for (auto& list : g.lists) std::shuffle(list.begin(), list.end(), rng);
    }
    return g;
}

// Each case is hand-traced through literalCollapse. In the path, vertex 0 goes into 1 and then 2
// into 1 in the same pass. In the triangle (0, 1) and (1, 2) are applied, leaving vertex 2. The
// same three weights serve every case, so edges_within_radius is 2 even for the empty graph.
TEST(EdgeCollapse, SmallGraphs) {
    struct Case {
        const char* what;
        Graph graph;
        Collapses collapses;
        std::vector<bool> alive;
        std::int32_t edgesAfter;
    };
    const Case cases[] = {
        {"path 0-1-2", {{1}, {0, 2}, {1}}, {{0, 1}, {2, 1}}, {false, true, false}, 0},
        {"triangle", {{1, 2}, {0, 2}, {0, 1}}, {{0, 1}, {1, 2}}, {false, false, true}, 0},
        {"two vertices", {{}, {}}, {}, {true, true}, 0},
        // A 4-cycle has no dominated vertex.
        {"square", {{1, 3}, {0, 2}, {1, 3}, {0, 2}}, {}, {true, true, true, true}, 4},
        {"empty", {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        const EdgeCollapseResult r = collapseEdges(c.graph, {0.5, 1.0, 1.5}, 1.0);
        EXPECT_EQ(r.collapses, c.collapses) << c.what;
        EXPECT_EQ(r.alive, c.alive) << c.what;
        EXPECT_EQ(r.vertices_before, static_cast<std::int32_t>(c.graph.size())) << c.what;
        EXPECT_EQ(r.vertices_after, std::count(c.alive.begin(), c.alive.end(), true)) << c.what;
        EXPECT_EQ(r.edges_after, c.edgesAfter) << c.what;
        EXPECT_EQ(r.edges_within_radius, 2) << c.what;
        expectSameCollapse(literalCollapse(c.graph, {0.5, 1.0, 1.5}, 1.0), r);
    }
    // The path: vertex 1 keeps naming its removed neighbours.
    const EdgeCollapseResult path = collapseEdges({{1}, {0, 2}, {1}}, {}, 1.0);
    EXPECT_EQ(path.adjacency, (Graph{{}, {0, 2}, {}}));
    EXPECT_EQ(path.edges_within_radius, 0);
}

TEST(EdgeCollapse, RefusedArguments) {
    const Graph graph{{1}, {0}};
    // Returns the exception text, or "no exception" when collapseEdges returns normally.
    const auto message = [&](const std::vector<double>& weights, double radius) -> std::string {
        try {
            collapseEdges(graph, weights, radius);
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "no exception";
    };
    const std::string radiusText = "Maximum radius must be finite and greater than 0";
    const std::string weightText = "Edge weights must be finite and non-negative";
    // Zero, negative zero, negative, NaN and both infinite radii are all refused, each paired with
    // a weight that would itself be refused.
    for (const double radius : {0.0, -0.0, -1.0, kNaN, kInf, -kInf}) {
        // The radius is checked before the weights.
        EXPECT_EQ(message({-1.0}, radius), radiusText) << radius;
    }
    for (const double weight : {-1.0, kNaN, kInf, -kInf}) EXPECT_EQ(message({0.5, weight}, 1.0), weightText) << weight;
    // A zero weight and a weight far above the radius are both accepted, as is a tiny positive
    // radius.
    EXPECT_EQ(message({0.0, 3.0}, 1e-300), "no exception");
    EXPECT_THROW(collapseEdgesGPU(graph, {}, 0.0), std::invalid_argument);
    // Entries that are not vertex numbers.
    EXPECT_THROW(collapseEdges({{1}, {2}}, {}, 1.0), std::out_of_range);
    // A negative entry is refused as out of range too, like vertex 2 in the two-vertex graph
    // above.
    EXPECT_THROW(collapseEdges({{-1}, {}}, {}, 1.0), std::out_of_range);
}

TEST(EdgeCollapse, SameResultAsThePassByPassCollapse) {
    // Random geometric graphs, lists ascending and shuffled, and random
    // graphs: stopping after a pass that applies nothing changes nothing.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // Graph sizes run from 27 to 104 vertices. The radius used to build the graph varies with
        // the seed, while the collapse radius stays 0.2, which changes only edges_within_radius.
        const std::size_t n = 20 + 7 * seed;
        const std::vector<double> points = trelk::testing::uniformCloud(n, 2, seed);
        // Every third seed shuffles the neighbour lists.
        const GeometricGraph g = radiusGraph(points, 2, 0.15 + 0.03 * (seed % 5), seed % 3 == 0 ? seed : 0);
        SCOPED_TRACE(seed);
        expectSameCollapse(literalCollapse(g.lists, g.weights, 0.2), collapseEdges(g.lists, g.weights, 0.2));
        // The GPU entry point is compared on the geometric graphs only.
        expectSameCollapse(literalCollapse(g.lists, g.weights, 0.2), collapseEdgesGPU(g.lists, g.weights, 0.2));

        std::mt19937 rng(seed);
        std::bernoulli_distribution edge(0.15);
        // A random graph on 30 vertices, each pair joined with probability 0.15, with no weights.
        Graph random(30);
        for (int i = 0; i < 30; ++i) {
            for (int j = i + 1; j < 30; ++j) {
                if (edge(rng)) {
                    random[i].push_back(j);
                    random[j].push_back(i);
                }
            }
        }
        expectSameCollapse(literalCollapse(random, {}, 1.0), collapseEdges(random, {}, 1.0));
    }
}

TEST(EdgeCollapse, RemovesOnlyDominatedVerticesAndKeepsTheHomology) {
    struct Case {
        std::vector<double> points;
        std::size_t dim;
        double radius;
        std::size_t n;
    };
    // Random clouds (components and loops) and points spread over a sphere
    // (a two-dimensional class), every other one with a point just inside it.
    std::vector<double> sphere;
    // Points on the unit sphere with z evenly spaced in (-1, 1) and rho = sqrt(1 - z^2). Each even
    // i adds a copy scaled by 0.97, giving 60 + 30 = 90 points, the n of the last case.
    for (int i = 0; i < 60; ++i) {
        const double z = 1.0 - (2.0 * i + 1.0) / 60.0;
        const double angle = 2.399963229728653 * i;
        const double rho = std::sqrt(1.0 - z * z);
        sphere.insert(sphere.end(), {rho * std::cos(angle), rho * std::sin(angle), z});
        if (i % 2 == 0) {
            sphere.insert(sphere.end(), {0.97 * rho * std::cos(angle), 0.97 * rho * std::sin(angle), 0.97 * z});
        }
    }
    const Case cases[] = {{trelk::testing::uniformCloud(80, 2, 82), 2, 0.2, 80},
                          {trelk::testing::uniformCloud(60, 3, 63), 3, 0.45, 60},
                          {trelk::testing::uniformCloud(90, 2, 92), 2, 0.3, 90},
                          {trelk::testing::uniformCloud(50, 3, 53), 3, 0.3, 50},
                          {sphere, 3, 0.75, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " dim " << c.dim << " r " << c.radius);
        const std::vector<double>& points = c.points;
        const GeometricGraph g = radiusGraph(points, c.dim, c.radius);
        const EdgeCollapseResult r = collapseEdges(g.lists, g.weights, c.radius);
        // At least one collapse is required, so the replay below checks something.
        EXPECT_GT(r.collapses.size(), 0u);

        // Replay: each removed vertex is dominated (closed neighbourhood inside
        // the dominating vertex's) in the graph left by the earlier removals.
        std::vector<std::set<int>> live(c.n);
        for (std::size_t v = 0; v < c.n; ++v) live[v].insert(g.lists[v].begin(), g.lists[v].end());
        std::vector<bool> alive(c.n, true);
        // The replay only deletes vertices and never adds edges, since a dominated vertex's other
        // neighbours are already neighbours of w.
        for (const auto& [u, w] : r.collapses) {
            ASSERT_TRUE(alive[u] && alive[w]);
            EXPECT_EQ(live[u].count(w), 1u) << u << " " << w;
            for (const int x : live[u]) {
                if (x != w) {
                    EXPECT_EQ(live[w].count(x), 1u) << u << " is not dominated by " << w;
                }
            }
            for (const int x : live[u]) live[x].erase(u);
            live[u].clear();
            alive[u] = false;
        }
        EXPECT_EQ(alive, r.alive);
        std::int32_t edges = 0;
        // Each surviving edge sits in both ends' sets, hence the halving below.
        for (std::size_t v = 0; v < c.n; ++v) edges += static_cast<std::int32_t>(alive[v] ? live[v].size() : 0);
        EXPECT_EQ(r.edges_after, edges / 2);
        EXPECT_EQ(r.edges_within_radius, static_cast<std::int32_t>(g.weights.size()));

        // Betti numbers of the flag complex at the radius, all points and survivors.
        std::vector<double> survivors;
        for (std::size_t v = 0; v < c.n; ++v) {
            if (!alive[v]) continue;
            survivors.insert(survivors.end(), points.begin() + v * c.dim, points.begin() + (v + 1) * c.dim);
        }
        const int k = static_cast<int>(r.vertices_after);
        // Betti numbers up to dimension 2 at the collapse radius, computed for the whole cloud and
        // for the survivors' coordinates, must agree.
        const auto before = trelk::testing::referenceRipsPersistence(
            trelk::testing::condensedDistances(points, static_cast<int>(c.dim)), static_cast<int>(c.n), 2, c.radius);
        const auto after = trelk::testing::referenceRipsPersistence(
            trelk::testing::condensedDistances(survivors, static_cast<int>(c.dim)), k, 2, c.radius);
        EXPECT_EQ(before.betti, after.betti);
    }
}

TEST(EdgeCollapse, Analysis) {
    EdgeCollapseResult r;
    // A default result, with every count zero, reports zero for each ratio.
    CollapseAnalysis a = analyzeCollapse(r);
    EXPECT_EQ(a.vertex_reduction, 0.0);
    EXPECT_EQ(a.edge_reduction, 0.0);
    EXPECT_EQ(a.cubic_edge_reduction, 0.0);
    EXPECT_EQ(a.collapse_count, 0u);

    r.vertices_before = 10;
    r.vertices_after = 4;
    r.edges_within_radius = 20;
    r.edges_after = 5;
    r.collapses = {{1, 2}, {3, 2}};
    a = analyzeCollapse(r);
    // 1 - 4/10 = 0.6 and 1 - 5/20 = 0.75; the cubic figure cubes the kept edge fraction: 1 -
    // 0.25^3.
    EXPECT_DOUBLE_EQ(a.vertex_reduction, 0.6);
    EXPECT_DOUBLE_EQ(a.edge_reduction, 0.75);
    EXPECT_DOUBLE_EQ(a.cubic_edge_reduction, 1.0 - 0.25 * 0.25 * 0.25);
    EXPECT_EQ(a.collapse_count, 2u);

    // Clamped to [0, 1]: more edges after than within the radius.
    r.edges_after = 30;
    // 30 edges left of 20 gives 1 - 1.5 = -0.5 and 1 - 1.5^3, both clamped to 0, while no vertices
    // left gives exactly 1.
    r.vertices_after = 0;
    a = analyzeCollapse(r);
    EXPECT_EQ(a.edge_reduction, 0.0);
    EXPECT_EQ(a.cubic_edge_reduction, 0.0);
    EXPECT_EQ(a.vertex_reduction, 1.0);
}

TEST(EdgeCollapse, DensityTest) {
    struct Case {
        std::size_t points;
        std::size_t edges;
        double ratio;
        bool use;
    };
    // The cases probe each boundary. 99 points refuse the 2000 edges that 100 accept, and 99 or
    // 1000 edges refuse. 4950 edges, every pair of 100 points, pass at ratio 1.0 while 4951 fail.
    // Ratio 0.3 refuses 2000 edges where 0.31 accepts them, and ratios above 1, negative or not
    // finite are refused.
    for (const Case c : {Case{100, 1000, 0.5, false}, Case{100, 2000, 0.5, true}, Case{99, 2000, 0.5, false},
                         Case{100, 99, 0.5, false}, Case{100, 2000, 0.3, false}, Case{100, 2000, 0.31, true},
                         Case{100, 4950, 1.0, true}, Case{100, 4951, 1.0, false}, Case{100, 2000, 1.01, false},
                         Case{100, 2000, -0.1, false}, Case{100, 2000, kNaN, false}, Case{100, 2000, kInf, false}}) {
        EXPECT_EQ(shouldUseEdgeCollapse(c.points, c.edges, c.ratio), c.use)
            << c.points << " " << c.edges << " " << c.ratio;
    }
}

}  // namespace
