#include "persistence/cohomology/radius_graph.hpp"

#include <algorithm>
#include <cstdint>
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
