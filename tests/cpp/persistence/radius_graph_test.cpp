#include "persistence/geometry/radius_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence::geometry;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct PlainEdge {
    int a;
    int b;
    double length;
    bool operator==(const PlainEdge&) const = default;
};

// Squared sums of every pair by a plain loop (differences, products, then
// sums), i < j row by row.
std::vector<double> squaredSums(const std::vector<double>& points, std::size_t dim) {
    const std::size_t n = points.size() / dim;
    std::vector<double> sums;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < dim; ++k) {
                const double t = points[i * dim + k] - points[j * dim + k];
                s += t * t;
            }
            sums.push_back(s);
        }
    }
    return sums;
}

// The pairs {a < b}, ascending by (a, b), whose squared sum passes `keep`.
template <class Keep>
std::vector<PlainEdge> bruteForce(const std::vector<double>& points, std::size_t dim, Keep keep) {
    const int n = static_cast<int>(points.size() / dim);
    const std::vector<double> sums = squaredSums(points, dim);
    std::vector<PlainEdge> edges;
    std::size_t p = 0;
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b, ++p) {
            if (keep(sums[p])) edges.push_back({a, b, std::sqrt(sums[p])});
        }
    }
    return edges;
}

std::vector<PlainEdge> plain(const RadiusGraph& graph) {
    std::vector<PlainEdge> edges;
    for (const Edge& e : graph.edges) edges.push_back({e.a, e.b, e.length});
    return edges;
}

// min_i max_{j != i} d(i, j) by brute force.
double enclosingOf(const std::vector<double>& points, std::size_t dim) {
    const int n = static_cast<int>(points.size() / dim);
    if (n == 1) return 0.0;
    const std::vector<double> d = trelk::testing::condensedDistances(points, static_cast<int>(dim));
    double enclosing = kInf;
    for (int i = 0; i < n; ++i) {
        double farthest = 0.0;
        for (int j = 0; j < n; ++j) {
            if (j != i) farthest = std::max(farthest, trelk::testing::condensedAt(d, n, i, j));
        }
        enclosing = std::min(enclosing, farthest);
    }
    return enclosing;
}

// The columns of a row-major cloud.
PointColumns columnsOf(const std::vector<double>& points, std::size_t dim) {
    return PointColumns(points.data(), points.size() / dim, dim);
}

// Clouds with ties: a third of the points snapped to a lattice of spacing
// 0.05, so that many pairs lie exactly at the radii below.
std::vector<double> tiedCloud(std::size_t n, std::size_t dim, unsigned seed) {
    std::vector<double> points = trelk::testing::uniformCloud(n, dim, seed);
    for (std::size_t i = 0; i < points.size(); i += 3 * dim) {
        for (std::size_t k = 0; k < dim; ++k) points[i + k] = 0.05 * std::floor(points[i + k] / 0.05);
    }
    return points;
}

TEST(RadiusGraph, EdgesOfEveryBuilderAreThoseOfThePlainLoop) {
    // Small radii on large clouds take the grid, the others the scan.
    struct Case {
        std::size_t n;
        std::size_t dim;
        double radius;
    };
    for (const Case c : {Case{3000, 2, 0.02}, Case{3000, 3, 0.05}, Case{300, 3, 0.05}, Case{300, 2, 0.6},
                         Case{200, 5, 2.0}, Case{1, 2, 0.5}}) {
        const std::vector<double> points = tiedCloud(c.n, c.dim, static_cast<unsigned>(c.n + c.dim));
        const PointColumns columns = columnsOf(points, c.dim);
        const std::string what = std::to_string(c.n) + " points of " + std::to_string(c.dim) + " at " +
                                 std::to_string(c.radius);
        const double r = c.radius;
        const auto within = [r](double s) { return std::sqrt(s) <= r; };
        EXPECT_EQ(plain(radiusGraph(columns, r)), bruteForce(points, c.dim, within)) << what;
        const double bound = r * r;
        EXPECT_EQ(plain(squaredBoundGraph(columns, bound)), bruteForce(points, c.dim, [bound](double s) {
                      return s <= bound;
                  })) << what;
    }
}

TEST(RadiusGraph, WithoutThresholdTheEnclosingRadiusIsMeasuredOnce) {
    for (const std::size_t n : {1u, 2u, 60u, 400u}) {
        const std::vector<double> points = tiedCloud(n, 3, static_cast<unsigned>(n));
        const PointColumns columns = columnsOf(points, 3);
        const double enclosing = enclosingOf(points, 3);
        // The threshold chosen from the enclosing radius: the radius itself,
        // or none at all.
        const RadiusGraph atEnclosing = unboundedRadiusGraph(columns, [](double e) { return e; });
        EXPECT_EQ(atEnclosing.enclosing, enclosing) << n;
        const auto within = [enclosing](double s) { return std::sqrt(s) <= enclosing; };
        EXPECT_EQ(plain(atEnclosing), bruteForce(points, 3, within)) << n;
        const RadiusGraph everyPair = unboundedRadiusGraph(columns, [](double) { return kInf; });
        EXPECT_EQ(everyPair.enclosing, enclosing) << n;
        EXPECT_EQ(plain(everyPair), bruteForce(points, 3, [](double) { return true; })) << n;
    }
}

TEST(RadiusGraph, EnclosingRadiusShownByTheEdges) {
    // A vertex joined to every other shows the enclosing radius; below it no
    // vertex is, and the radius stays unknown.
    const std::vector<double> points = tiedCloud(150, 2, 5);
    const double enclosing = enclosingOf(points, 2);
    const PointColumns columns = columnsOf(points, 2);
    for (const double radius : {enclosing, std::nextafter(enclosing, kInf), 2.0}) {
        const RadiusGraph graph = radiusGraph(columns, radius);
        EXPECT_EQ(graph.enclosing, enclosing) << radius;
        EXPECT_EQ(enclosingRadiusOfEdges(150, graph.edges), enclosing) << radius;
    }
    EXPECT_EQ(radiusGraph(columns, std::nextafter(enclosing, 0.0)).enclosing, kInf);
    const std::vector<double> single{0.5, 0.5};
    EXPECT_EQ(radiusGraph(columnsOf(single, 2), 1.0).enclosing, 0.0);
}

TEST(RadiusGraph, FusedSumsOfTheSmallInputGraph) {
    // Each square after the first added by one fused multiply-add, in
    // coordinate order: the formula of the small-input strategy.
    for (const std::size_t dim : {1u, 2u, 3u, 16u}) {
        const std::size_t n = 23;
        std::vector<double> points = trelk::testing::uniformCloud(n, dim, static_cast<unsigned>(dim));
        for (double& x : points) x = x * 1e3 - 500.0;
        const PointColumns columns = columnsOf(points, dim);
        std::vector<double> row(n);
        for (std::size_t i = 0; i < n; ++i) {
            fusedSquaredSums(columns, i, i + 1, row.data());
            for (std::size_t j = i + 1; j < n; ++j) {
                double s = 0.0;
                for (std::size_t k = 0; k < dim; ++k) {
                    const double t = points[i * dim + k] - points[j * dim + k];
                    s = std::fma(t, t, s);
                }
                ASSERT_EQ(row[j - i - 1], s) << dim << " " << i << " " << j;
            }
        }
    }
}

}  // namespace
