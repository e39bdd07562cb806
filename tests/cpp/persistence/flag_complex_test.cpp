/*
 * Tests the exact flag-complex builder in two ways. A simplex limit is checked against a count
 * before any simplex is built, and the clique enumerator extendCliques stops as soon as its
 * visitor returns false. The limit test builds a radius graph from a random cloud and checks the
 * result against a brute-force clique reference.
 */
#include "persistence/exact/flag_complex.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "clique_reference.hpp"
#include "persistence/geometry/radius_graph.hpp"
#include "vr_test_support.hpp"

namespace {

namespace geometry = trelk::persistence::geometry;
using trelk::persistence::exact::extendCliques;
using trelk::persistence::exact::flagComplex;

// Reads the flat buffer as points.size() / dim rows of dim coordinates, so the buffer length is
// expected to be a multiple of dim.
geometry::RadiusGraph graphOf(const std::vector<double>& points, std::size_t dim, double radius) {
    return geometry::radiusGraph(geometry::PointColumns(points.data(), points.size() / dim, dim), radius);
}

TEST(FlagComplex, ALimitCountsTheSimplicesBeforeBuildingThem) {
    // 40 points in the plane at radius 0.4: cliques of up to 6 vertices.
    const std::vector<double> points = trelk::testing::uniformCloud(40, 2, 3);
    const geometry::RadiusGraph graph = graphOf(points, 2, 0.4);
    std::vector<int> ids(40);
    for (int i = 0; i < 40; ++i) ids[i] = i;
    const std::size_t count = trelk::testing::bruteForceCliques(points, 2, ids, 0.4, 6).size();
    ASSERT_GT(count, 1000u);
    const auto unlimited = flagComplex(graph, 4);
    // The unlimited build must hold exactly as many simplices as the brute-force clique list, so
    // the limits below sit just under a known total.
    ASSERT_EQ(unlimited.size(), count);
    // A limit the complex meets changes nothing.
    EXPECT_EQ(flagComplex(graph, 4, {}, count), unlimited);
    // One simplex more than the limit, even among the vertices and edges: refused.
    for (const std::uint64_t limit : {count - 1, std::uint64_t{39}, graph.edges.size() + 39}) {
        // Stays empty if no length_error is thrown, so the equality check below fails instead of
        // passing.
        std::string text;
        try {
            (void)flagComplex(graph, 4, {}, limit);
        } catch (const std::length_error& error) {
            text = error.what();
        }
        EXPECT_EQ(text, "Vietoris-Rips complex too large for memory: more than " + std::to_string(limit) +
                            " simplices up to the maximum dimension");
    }
}

TEST(FlagComplex, AVisitReturningFalseStopsTheCliqueWalk) {
    // K5 as ascending neighbour lists; from vertex 0 its triangles with 0.
    const std::vector<std::vector<int>> lists = {{1, 2, 3, 4}, {0, 2, 3, 4}, {0, 1, 3, 4}, {0, 1, 2, 4}, {0, 1, 2, 3}};
    // Starts from clique {0} with every later vertex as a candidate and a size cap of 3. In K5
    // that gives C(4,2) = 6 triangles containing 0, as asserted below.
    const auto walk = [&](auto&& visit) {
        std::vector<int> clique = {0};
        std::vector<int> candidates = {1, 2, 3, 4};
        return extendCliques(clique, candidates, 3, lists, visit);
    };
    std::vector<std::vector<int>> all;
    // A visitor returning void never stops the walk, so the walk reports true.
    EXPECT_TRUE(walk([&](const std::vector<int>& c) { all.push_back(c); }));
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::vector<int>> kept;
    EXPECT_TRUE(walk([&](const std::vector<int>& c) {
        kept.push_back(c);
        return true;
    }));
    EXPECT_EQ(kept, all);
    // Stopping at the sixth triangle, the last one, still returns false. The result reports the
    // visitor's refusal, not whether cliques remained, and the visited prefix must match the full
    // walk's order.
    for (const std::size_t stop : {1u, 2u, 4u, 6u}) {
        kept.clear();
        EXPECT_FALSE(walk([&](const std::vector<int>& c) {
            kept.push_back(c);
            return kept.size() < stop;
        }));
        EXPECT_EQ(kept, std::vector<std::vector<int>>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(stop)));
    }
}

}  // namespace
