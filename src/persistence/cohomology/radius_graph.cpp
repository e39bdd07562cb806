#include "persistence/cohomology/radius_graph.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "persistence/finishing/finishing.hpp"

namespace trelk::persistence::cohomology {

double cutAtEnclosingRadius(double radius, double enclosing) {
    return enclosing < radius && finishing::quantiseToMillionths(enclosing) > 0.0 ? enclosing : radius;
}

void sortIntoFiltrationOrder(std::vector<Edge>& edges) {
    // Length ascending, then combinatorial index descending (larger b, then larger a).
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
        if (x.length != y.length) return x.length < y.length;
        if (x.b != y.b) return x.b > y.b;
        return x.a > y.a;
    });
    edges.erase(std::unique(edges.begin(), edges.end(),
                            [](const Edge& x, const Edge& y) { return x.a == y.a && x.b == y.b; }),
                edges.end());
}

CliqueBounds cliqueBounds(const RadiusGraph& graph) {
    const int n = graph.n;
    if (n <= 0) return {};
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(n) + 1, 0);
    for (const Edge& e : graph.edges) {
        ++offsets[static_cast<std::size_t>(e.a) + 1];
        ++offsets[static_cast<std::size_t>(e.b) + 1];
    }
    for (int v = 0; v < n; ++v) offsets[v + 1] += offsets[v];
    std::vector<std::int32_t> neighbours(static_cast<std::size_t>(offsets[n]));
    {
        std::vector<std::int64_t> fill(offsets.begin(), offsets.end() - 1);
        for (const Edge& e : graph.edges) {
            neighbours[static_cast<std::size_t>(fill[e.a]++)] = e.b;
            neighbours[static_cast<std::size_t>(fill[e.b]++)] = e.a;
        }
    }
    const auto row = [&](int v) {
        return std::span<const std::int32_t>(neighbours.data() + offsets[v],
                                             static_cast<std::size_t>(offsets[v + 1] - offsets[v]));
    };

    // Peeling in linear time (Batagelj and Zaversnik): order[] holds the
    // vertices by current degree, bucket by bucket; removing the first vertex
    // left moves each neighbour of higher degree one bucket down. A vertex's
    // degree when it is removed is its core number; the largest is the
    // degeneracy.
    std::vector<int> degree(static_cast<std::size_t>(n));
    int maxDegree = 0;
    for (int v = 0; v < n; ++v) {
        degree[v] = static_cast<int>(offsets[v + 1] - offsets[v]);
        maxDegree = std::max(maxDegree, degree[v]);
    }
    std::vector<int> bucketStart(static_cast<std::size_t>(maxDegree) + 2, 0);
    for (int v = 0; v < n; ++v) ++bucketStart[degree[v] + 1];
    for (int d = 0; d <= maxDegree; ++d) bucketStart[d + 1] += bucketStart[d];
    std::vector<int> order(static_cast<std::size_t>(n));
    std::vector<int> position(static_cast<std::size_t>(n));
    {
        std::vector<int> fill(bucketStart.begin(), bucketStart.end() - 1);
        for (int v = 0; v < n; ++v) {
            position[v] = fill[degree[v]]++;
            order[position[v]] = v;
        }
    }
    int degeneracy = 0;
    for (int i = 0; i < n; ++i) {
        const int v = order[i];
        degeneracy = std::max(degeneracy, degree[v]);
        for (const int u : row(v)) {
            if (degree[u] <= degree[v]) continue;
            // u swaps with the first vertex of its bucket, which then starts one later.
            const int first = bucketStart[degree[u]];
            const int w = order[first];
            std::swap(order[position[u]], order[first]);
            std::swap(position[u], position[w]);
            ++bucketStart[degree[u]];
            --degree[u];
        }
    }

    // The greedy clique: the neighbours of the last vertex removed, latest
    // removed first, each taken when it is joined to every vertex taken.
    const int start = order[n - 1];
    std::vector<int> candidates(row(start).begin(), row(start).end());
    std::sort(candidates.begin(), candidates.end(), [&](int x, int y) { return position[x] > position[y]; });
    std::vector<int> joined(static_cast<std::size_t>(n), 0);  // taken vertices each vertex is joined to
    for (const int u : row(start)) ++joined[u];
    int found = 1;
    for (const int u : candidates) {
        if (joined[u] != found) continue;
        ++found;
        for (const int w : row(u)) ++joined[w];
    }
    return CliqueBounds{degeneracy, found};
}

RadiusGraph filtrationGraph(int n, std::vector<Edge> sortedEdges, double radius) {
    RadiusGraph graph;
    graph.n = n;
    sortedEdges.erase(std::upper_bound(sortedEdges.begin(), sortedEdges.end(), radius,
                                       [](double r, const Edge& e) { return r < e.length; }),
                      sortedEdges.end());
    std::vector<std::int64_t> degree(static_cast<std::size_t>(n), 0);
    for (const Edge& e : sortedEdges) {
        ++degree[e.a];
        ++degree[e.b];
        // (+ 0.0 turns a length of -0.0 into 0.0)
        if (graph.lengths.empty() || graph.lengths.back() != e.length) graph.lengths.push_back(e.length + 0.0);
    }
    for (int v = 0; v < n; ++v) graph.maxDegree = std::max<int>(graph.maxDegree, static_cast<int>(degree[v]));
    graph.edges = std::move(sortedEdges);
    return graph;
}

RadiusGraph filtrationGraph(geometry::RadiusGraph graph, double radius) {
    sortIntoFiltrationOrder(graph.edges);
    return filtrationGraph(static_cast<int>(graph.n), std::move(graph.edges),
                           cutAtEnclosingRadius(radius, graph.enclosing));
}

RadiusGraph filtrationGraphOfCandidates(int n, double radius, std::vector<Edge> candidates) {
    std::erase_if(candidates, [radius](const Edge& e) { return !(e.length <= radius); });
    sortIntoFiltrationOrder(candidates);
    const double enclosing = geometry::enclosingRadiusOfEdges(static_cast<std::size_t>(n), candidates);
    return filtrationGraph(n, std::move(candidates), cutAtEnclosingRadius(radius, enclosing));
}

}  // namespace trelk::persistence::cohomology
