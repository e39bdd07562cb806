/*
 * Builds the edge list of a Vietoris-Rips graph at a radius, with each edge's length and the
 * cloud's enclosing radius. Pairs come from gridNeighbourRows when it yields rows, otherwise from
 * a scan of all pairs in query groups. gatherEdges turns squared sums into lengths and filters
 * them, and withEnclosingOfEdges derives the enclosing radius from the edges alone.
 * unboundedRadiusGraph fixes the radius from the enclosing radius, while smallInputRadiusGraph
 * counts neighbours including duplicate copies and gives up once any point has too many.
 */
#include "persistence/geometry/radius_graph.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/target_clones.hpp"
#include "persistence/geometry/radius_grid.hpp"

namespace trelk::persistence::geometry {

namespace {

using distances::kQueryRows;
using distances::kRunLength;

// Calls visit(i, j, sum) for every pair i < j whose squared sum is at most
// `bound`, by i and then j ascending: the scan of all pairs, four points at a
// time over runs of the others.
template <class Visit>
void forEachPairWithin(const PointColumns& points, double bound, Visit&& visit) {
    const std::size_t n = points.size();
    distances::QueryGroup<double> group;
    // Each query's pairs, held until the group is done so that they come in order.
    std::array<std::vector<std::pair<std::size_t, double>>, kQueryRows> found;
    // Each pass takes up to kQueryRows consecutive query points r0 .. r0 + rows - 1, whose runs
    // all start at r0 + 1.
    for (std::size_t r0 = 0; r0 + 1 < n; r0 += kQueryRows) {
        const std::size_t rows = group.start(points.rows(), n, r0, points.dimension(), bound);
        for (auto& row : found) row.clear();
        for (std::size_t first = r0 + 1; first < n; first += kRunLength) {
            group.collect(points, first, std::min(first + kRunLength, n));
            for (std::size_t g = 0; g < rows; ++g) {
                for (std::size_t c = 0; c < group.count(g); ++c) {
                    const std::size_t j = group.index(g, c);
                    // Every row of the group is compared from r0 + 1, so later rows also see
                    // points at or before themselves; keeping only j > r0 + g lists each pair
                    // once. Example: with r0 = 0, row g = 2 drops j = 1 and j = 2.
                    if (j > r0 + g) found[g].emplace_back(j, group.squared(g, c));
                }
            }
        }
        for (std::size_t g = 0; g < rows; ++g) {
            for (const auto& [j, sum] : found[g]) visit(r0 + g, j, sum);
        }
    }
}

Edge edgeOf(std::size_t i, std::size_t j, double length) {
    return Edge{length, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)};
}

// The pairs with squared sum at most `bound` whose root passes `keep`, by the
// grid (cells of `cellRadius`, which bounds the roots of the sums within
// `bound`) where it pays, else by the scan.
template <class Keep>
std::vector<Edge> gatherEdges(const PointColumns& points, double cellRadius, double bound, Keep keep) {
    std::vector<Edge> edges;
    // keep decides on the rounded length, not on the sum, so the squared bound only has to let
    // every candidate through.
    const auto take = [&](std::size_t i, std::size_t j, double sum) {
        const double d = std::sqrt(sum);
        if (keep(d)) edges.push_back(edgeOf(i, j, d));
    };
    if (const auto grid = gridNeighbourRows(points, cellRadius, bound)) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            for (std::int64_t p = grid->offsets[i]; p < grid->offsets[i + 1]; ++p) {
                take(i, grid->index[p], grid->squared[p]);
            }
        }
    } else {
        forEachPairWithin(points, bound, take);
    }
    return edges;
}

RadiusGraph withEnclosingOfEdges(std::size_t n, std::vector<Edge> edges) {
    RadiusGraph graph;
    graph.n = n;
    graph.enclosing = enclosingRadiusOfEdges(n, edges);
    graph.edges = std::move(edges);
    return graph;
}

// Fused form, coordinate by coordinate over the whole run. Built for
// processors with and without FMA instructions; the library fma gives the same
// bits.
TRELK_TARGET_CLONES("fma", "default") void fusedSumsFrom(const PointColumns& points, std::size_t i,
                                                             std::size_t first, double* out) noexcept {
    const std::size_t count = points.size() - first;
    for (std::size_t k = 0; k < points.dimension(); ++k) {
        const double* column = points.column(k);
        const double xi = column[i];
        const double* other = column + first;
        if (k == 0) {
            for (std::size_t j = 0; j < count; ++j) {
                const double x = xi - other[j];
                out[j] = x * x;
            }
        } else {
            for (std::size_t j = 0; j < count; ++j) {
                const double x = xi - other[j];
                out[j] = std::fma(x, x, out[j]);
            }
        }
    }
}

}  // namespace

double enclosingRadiusOfEdges(std::size_t n, const std::vector<Edge>& edges) {
    if (n == 1) return 0.0;
    std::vector<std::size_t> degree(n, 0);
    std::vector<double> farthest(n, 0.0);
    for (const Edge& e : edges) {
        ++degree[e.a];
        ++degree[e.b];
        farthest[e.a] = std::max(farthest[e.a], e.length);
        farthest[e.b] = std::max(farthest[e.b], e.length);
    }
    double enclosing = std::numeric_limits<double>::infinity();
    for (std::size_t v = 0; v < n; ++v) {
        // A point joined to all others has degree n - 1 when each pair is listed once; the
        // smallest farthest edge among such points is the enclosing radius, and infinity remains
        // when none exists. Example: n = 3 with edges 0-1 of length 1 and 1-2 of length 2 gives 2.
        if (degree[v] + 1 == n) enclosing = std::min(enclosing, farthest[v]);
    }
    return enclosing;
}

double enclosingSquaredRadius(const PointColumns& points) {
    const std::size_t n = points.size();
    if (n < 2) return 0.0;
    std::vector<double> farthest(n, 0.0);
    std::vector<double> row(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Point i's row in the row-major buffer is compared with points i + 1 .. n - 1; row[0]
        // belongs to point i + 1.
        points.squared_from(points.rows() + i * points.dimension(), i + 1, n, row.data());
        double rowMax = farthest[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            const double s = row[j - i - 1];
            rowMax = std::max(rowMax, s);
            farthest[j] = std::max(farthest[j], s);
        }
        farthest[i] = rowMax;
    }
    return *std::min_element(farthest.begin(), farthest.end());
}

void fusedSquaredSums(const PointColumns& points, std::size_t i, std::size_t first, double* out) noexcept {
    if (first >= points.size()) return;
    if (points.dimension() == 0) {
        std::fill(out, out + (points.size() - first), 0.0);
        return;
    }
    fusedSumsFrom(points, i, first, out);
}

RadiusGraph radiusGraph(const PointColumns& points, double radius) {
    // Filtering on the rounded length makes the edge set exactly the pairs with d <= radius; the
    // squared bound only prunes sums that cannot pass.
    const auto within = [radius](double d) { return d <= radius; };
    return withEnclosingOfEdges(points.size(),
                                gatherEdges(points, radius, distances::squared_bound(radius), within));
}

RadiusGraph squaredBoundGraph(const PointColumns& points, double squaredBound) {
    const auto any = [](double) { return true; };
    // Every pair within the squared bound is kept, and the cell radius is the bound's root, so the
    // grid reaches all of them.
    return withEnclosingOfEdges(points.size(), gatherEdges(points, std::sqrt(squaredBound), squaredBound, any));
}

RadiusGraph unboundedRadiusGraph(const PointColumns& points, double (*threshold)(double enclosing)) {
    RadiusGraph graph;
    graph.n = points.size();
    graph.enclosing = std::sqrt(enclosingSquaredRadius(points));
    const double radius = threshold(graph.enclosing);
    // An infinite threshold means the complete graph, so every pair is measured once instead of
    // searched for.
    if (radius == std::numeric_limits<double>::infinity()) {
        // Every pair is an edge.
        const std::size_t n = graph.n;
        // n - (n > 0) keeps n = 0 from wrapping: n = 0 reserves 0 edges and n = 5 reserves 10.
        graph.edges.reserve(n * (n - (n > 0)) / 2);
        std::vector<double> row(n);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            points.squared_from(points.rows() + i * points.dimension(), i + 1, n, row.data());
            for (std::size_t j = i + 1; j < n; ++j) graph.edges.push_back(edgeOf(i, j, std::sqrt(row[j - i - 1])));
        }
        return graph;
    }
    const auto within = [radius](double d) { return d <= radius; };
    // graph.enclosing was taken over all pairs here, not from the edges, since it fixed the
    // radius.
    graph.edges = gatherEdges(points, radius, distances::squared_bound(radius), within);
    return graph;
}

std::optional<RadiusGraph> smallInputRadiusGraph(const DistinctPoints& points, std::size_t dimension,
                                                 double radius) {
    const std::size_t n = points.points().size / dimension;
    const PointColumns columns(points.points().data, n, dimension);
    constexpr std::size_t kSlots = kSmallInputNeighbourSlots;
    // Neighbours in the caller's cloud: first the other copies of the point.
    std::vector<std::size_t> neighbours(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A point with c copies starts with c - 1 neighbours at distance 0, and more than kSlots
        // already ends the search.
        neighbours[i] = points.copies(i) - 1;
        if (neighbours[i] > kSlots) return std::nullopt;
    }
    std::vector<Edge> edges;
    edges.reserve(n * kSlots / 2);
    std::vector<double> row(n);
    for (std::size_t i = 0; i < n; ++i) {
        fusedSquaredSums(columns, i, i + 1, row.data());
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = std::sqrt(row[j - i - 1]);
            // The negated comparison also drops NaN lengths, and isfinite drops infinite ones.
            if (!std::isfinite(d) || !(d <= radius)) continue;
            // A 65th neighbour sends the whole cloud elsewhere: nothing more
            // needs measuring.
            neighbours[i] += points.copies(j);
            neighbours[j] += points.copies(i);
            if (neighbours[i] > kSlots || neighbours[j] > kSlots) return std::nullopt;
            edges.push_back(edgeOf(i, j, d));
        }
    }
    // Edges join distinct points only, so the enclosing radius is computed for the merged cloud of
    // n points.
    return withEnclosingOfEdges(n, std::move(edges));
}

}  // namespace trelk::persistence::geometry
