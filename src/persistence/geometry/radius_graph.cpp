#include "persistence/geometry/radius_graph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "persistence/geometry/radius_grid.hpp"

namespace trelk::persistence::geometry {

namespace {

// Appends the edges i -> index[c] (ascending) of one row whose root passes `keep`.
template <class Keep>
void appendRow(std::size_t i, std::size_t found, const std::uint32_t* index, const double* squared, Keep keep,
               std::vector<Edge>& edges) {
    for (std::size_t c = 0; c < found; ++c) {
        const double d = std::sqrt(squared[c]);
        if (keep(d)) edges.push_back(Edge{d, static_cast<std::int32_t>(i), static_cast<std::int32_t>(index[c])});
    }
}

// The pairs with squared sum at most `bound` whose root passes `keep`, by the
// grid (cells of `cellRadius`, which bounds the roots of the sums within
// `bound`) where it pays, else by the scan.
template <class Keep>
std::vector<Edge> gatherEdges(const PointColumns& points, double cellRadius, double bound, Keep keep) {
    const std::size_t n = points.size();
    std::vector<Edge> edges;
    if (const auto grid = gridNeighbourRows(points, cellRadius, bound)) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t first = grid->offsets[i];
            appendRow(i, static_cast<std::size_t>(grid->offsets[i + 1] - first), grid->index.data() + first,
                      grid->squared.data() + first, keep, edges);
        }
        return edges;
    }
    std::vector<std::uint32_t> index(n);
    std::vector<double> squared(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t found = points.squaredDistancesWithin(i, i + 1, bound, index.data(), squared.data());
        appendRow(i, found, index.data(), squared.data(), keep, edges);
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
        if (degree[v] + 1 == n) enclosing = std::min(enclosing, farthest[v]);
    }
    return enclosing;
}

RadiusGraph radiusGraph(const PointColumns& points, double radius) {
    const auto within = [radius](double d) { return d <= radius; };
    return withEnclosingOfEdges(points.size(), gatherEdges(points, radius, squaredRadiusBound(radius), within));
}

RadiusGraph squaredBoundGraph(const PointColumns& points, double squaredBound) {
    const auto any = [](double) { return true; };
    return withEnclosingOfEdges(points.size(), gatherEdges(points, std::sqrt(squaredBound), squaredBound, any));
}

RadiusGraph unboundedRadiusGraph(const PointColumns& points, double (*threshold)(double enclosing)) {
    const std::size_t n = points.size();
    RadiusGraph graph;
    graph.n = n;
    graph.enclosing = std::sqrt(enclosingSquaredRadius(points));
    const double radius = threshold(graph.enclosing);
    if (radius == std::numeric_limits<double>::infinity()) {
        // Every pair is an edge: the row sums as they come.
        std::vector<double> row(n);
        graph.edges.reserve(n * (n - (n > 0)) / 2);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            points.squaredDistancesFrom(i, i + 1, row.data());
            for (std::size_t j = i + 1; j < n; ++j) {
                graph.edges.push_back(Edge{std::sqrt(row[j - i - 1]), static_cast<std::int32_t>(i),
                                           static_cast<std::int32_t>(j)});
            }
        }
        return graph;
    }
    const auto within = [radius](double d) { return d <= radius; };
    graph.edges = gatherEdges(points, radius, squaredRadiusBound(radius), within);
    return graph;
}

std::optional<RadiusGraph> smallInputRadiusGraph(const DistinctPoints& points, std::size_t dimension,
                                                 double radius) {
    const PointColumns columns(points.points(), dimension);
    const std::size_t n = columns.size();
    constexpr std::size_t kSlots = kSmallInputNeighbourSlots;
    // Neighbours in the caller's cloud: first the other copies of the point.
    std::vector<std::size_t> neighbours(n);
    for (std::size_t i = 0; i < n; ++i) {
        neighbours[i] = points.copies(i) - 1;
        if (neighbours[i] > kSlots) return std::nullopt;
    }
    std::vector<Edge> edges;
    edges.reserve(n * kSlots / 2);
    std::vector<double> row(n);
    for (std::size_t i = 0; i < n; ++i) {
        columns.fusedSquaredDistancesFrom(i, i + 1, row.data());
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = std::sqrt(row[j - i - 1]);
            if (!std::isfinite(d) || !(d <= radius)) continue;
            // A 65th neighbour sends the whole cloud elsewhere: nothing more
            // needs measuring.
            neighbours[i] += points.copies(j);
            neighbours[j] += points.copies(i);
            if (neighbours[i] > kSlots || neighbours[j] > kSlots) return std::nullopt;
            edges.push_back(Edge{d, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
        }
    }
    return withEnclosingOfEdges(n, std::move(edges));
}

}  // namespace trelk::persistence::geometry
