/*
 * Checks the clique bounds computed from a radius graph against brute force. Each test graph
 * becomes a filtration graph whose edges all have length 1.0, equal to the threshold passed.
 * cliqueBounds must then report the exact degeneracy, a found clique of at least one vertex and at
 * most the clique number, and a clique number of at most degeneracy + 1. The brute-force clique
 * number tries every vertex subset as a bitmask, so the graphs stay at 16 vertices or fewer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "persistence/cohomology/radius_graph.hpp"

namespace {

namespace c = trelk::persistence::cohomology;

struct Graph {
    std::string name;
    int n;
    std::vector<std::pair<int, int>> edges;  // {a < b}
};

// Every edge gets the same length 1.0, the same value as the threshold passed, so only which pairs
// are joined can differ between graphs.
c::RadiusGraph radiusGraphOf(const Graph& g) {
    std::vector<c::Edge> edges;
    for (const auto& [a, b] : g.edges) edges.push_back({1.0, a, b});
    return c::filtrationGraph(g.n, edges, 1.0);
}

std::vector<std::vector<bool>> adjacency(const Graph& g) {
    std::vector<std::vector<bool>> joined(static_cast<std::size_t>(g.n), std::vector<bool>(g.n, false));
    for (const auto& [a, b] : g.edges) joined[a][b] = joined[b][a] = true;
    return joined;
}

// The degeneracy by its definition: remove a vertex of least degree until none
// is left; the largest least degree met.
int bruteDegeneracy(const Graph& g) {
    const auto joined = adjacency(g);
    std::vector<bool> alive(static_cast<std::size_t>(g.n), true);
    int degeneracy = 0;
    // Each pass removes one vertex. The strict < keeps the lowest-indexed vertex among equal
    // degrees. For the star, leaves of degree 1 go first, then the centre and the last leaf tie at
    // degree 1, and the final vertex has degree 0, so the result is 1.
    for (int left = g.n; left > 0; --left) {
        int best = -1;
        int bestDegree = 0;
        for (int v = 0; v < g.n; ++v) {
            if (!alive[v]) continue;
            int degree = 0;
            for (int u = 0; u < g.n; ++u) degree += alive[u] && joined[v][u];
            if (best < 0 || degree < bestDegree) {
                best = v;
                bestDegree = degree;
            }
        }
        degeneracy = std::max(degeneracy, bestDegree);
        alive[best] = false;
    }
    return degeneracy;
}

// The most vertices of a clique, over every vertex subset.
int bruteCliqueNumber(const Graph& g) {
    const auto joined = adjacency(g);
    int best = 0;
    // Needs n below 32 for the shift, and costs 2^n subsets. For example, mask 0b101 is the subset
    // {0, 2}, a clique exactly when joined[0][2].
    for (unsigned mask = 1; mask < (1u << g.n); ++mask) {
        bool clique = true;
        for (int a = 0; a < g.n && clique; ++a) {
            for (int b = a + 1; b < g.n && clique; ++b) {
                if ((mask >> a & 1u) && (mask >> b & 1u)) clique = joined[a][b];
            }
        }
        if (clique) best = std::max(best, __builtin_popcount(mask));
    }
    return best;
}

Graph complete(int n) {
    Graph g{std::string("K").append(std::to_string(n)), n, {}};
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) g.edges.push_back({a, b});
    }
    return g;
}

TEST(CliqueBounds, DegeneracyAndAFoundCliqueOfSmallGraphs) {
    std::vector<Graph> graphs = {{"one vertex", 1, {}}, {"no edges", 5, {}}, complete(2), complete(7)};
    Graph star{"star", 9, {}};
    for (int leaf = 1; leaf < 9; ++leaf) star.edges.push_back({0, leaf});
    graphs.push_back(star);
    Graph cycle{"cycle", 8, {}};
    // min and max keep a < b as Graph expects, so the wrapping edge is stored as {0, 7}.
    for (int v = 0; v < 8; ++v) cycle.edges.push_back({std::min(v, (v + 1) % 8), std::max(v, (v + 1) % 8)});
    graphs.push_back(cycle);
    // A clique of 6 among a path and a star of higher degree: the greedy
    // clique grows in the densest part.
    Graph mixed = complete(6);
    mixed.name = "K6 with a path and a star";
    // Vertices 0..5 form K6. The path 5-6-7-8-9-10 touches the clique at 5, and vertex 10 centres
    // a star on 11..15, giving it degree 6 against 5 for most clique vertices.
    mixed.n = 16;
    for (int v = 5; v < 10; ++v) mixed.edges.push_back({v, v + 1});
    for (int leaf = 11; leaf < 16; ++leaf) mixed.edges.push_back({10, leaf});
    graphs.push_back(mixed);
    std::mt19937 rng(11);
    for (int k = 0; k < 40; ++k) {
        // Sizes run from 4 to 15 and the edge probability from 0.15 up to 0.93, from sparse graphs
        // to nearly complete ones.
        Graph g{"random " + std::to_string(k), 4 + k % 12, {}};
        std::bernoulli_distribution joined(0.15 + 0.02 * k);
        for (int a = 0; a < g.n; ++a) {
            for (int b = a + 1; b < g.n; ++b) {
                if (joined(rng)) g.edges.push_back({a, b});
            }
        }
        graphs.push_back(g);
    }
    for (const Graph& g : graphs) {
        const c::CliqueBounds bounds = c::cliqueBounds(radiusGraphOf(g));
        const int omega = bruteCliqueNumber(g);
        EXPECT_EQ(bounds.degeneracy, bruteDegeneracy(g)) << g.name;
        EXPECT_GE(bounds.found, 1) << g.name;
        EXPECT_LE(bounds.found, omega) << g.name;
        // A clique of omega vertices forces every removal order to meet a degree of at least omega
        // - 1, so this must hold for any correct degeneracy.
        EXPECT_LE(omega, bounds.degeneracy + 1) << g.name;
    }
    // On these graphs the found clique must be a largest one, not only a lower bound.
    for (const Graph& g : {complete(1), complete(7), mixed}) {
        EXPECT_EQ(c::cliqueBounds(radiusGraphOf(g)).found, bruteCliqueNumber(g)) << g.name;
    }
    const c::CliqueBounds none = c::cliqueBounds(c::RadiusGraph{});
    EXPECT_EQ(none.degeneracy, 0);
    EXPECT_EQ(none.found, 0);
}

}  // namespace
