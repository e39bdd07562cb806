#include "persistence/cohomology/radius_graph.hpp"

#include <algorithm>
#include <limits>

#include "persistence/cohomology/pair_collector.hpp"

namespace trelk::persistence::cohomology {

double cutAtEnclosingRadius(double radius, double enclosing) {
    return enclosing < radius && quantiseToMillionths(enclosing) > 0.0 ? enclosing : radius;
}

RadiusGraph buildRadiusGraph(int n, double radius, std::vector<Edge> candidates) {
    RadiusGraph graph;
    graph.n = n;
    std::erase_if(candidates, [radius](const Edge& e) { return !(e.length <= radius); });
    // Length ascending, then combinatorial index descending (larger b, then larger a).
    std::sort(candidates.begin(), candidates.end(), [](const Edge& x, const Edge& y) {
        if (x.length != y.length) return x.length < y.length;
        if (x.b != y.b) return x.b > y.b;
        return x.a > y.a;
    });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Edge& x, const Edge& y) { return x.a == y.a && x.b == y.b; }),
                     candidates.end());

    std::vector<std::int64_t> degree(static_cast<std::size_t>(n), 0);
    std::vector<double> farthest(static_cast<std::size_t>(n), 0.0);
    for (const Edge& e : candidates) {
        ++degree[e.a];
        ++degree[e.b];
        farthest[e.a] = std::max(farthest[e.a], e.length);
        farthest[e.b] = std::max(farthest[e.b], e.length);
    }
    double enclosing = n == 1 ? 0.0 : std::numeric_limits<double>::infinity();
    for (int v = 0; v < n; ++v) {
        if (degree[v] == n - 1) enclosing = std::min(enclosing, farthest[v]);
    }
    const double cutRadius = cutAtEnclosingRadius(radius, enclosing);
    if (cutRadius < radius) {
        const auto cut = std::upper_bound(candidates.begin(), candidates.end(), cutRadius,
                                          [](double r, const Edge& e) { return r < e.length; });
        for (auto it = cut; it != candidates.end(); ++it) {
            --degree[it->a];
            --degree[it->b];
        }
        candidates.erase(cut, candidates.end());
    }
    for (int v = 0; v < n; ++v) graph.maxDegree = std::max<int>(graph.maxDegree, static_cast<int>(degree[v]));
    for (const Edge& e : candidates) {
        // (+ 0.0 turns a length of -0.0 into 0.0)
        if (graph.lengths.empty() || graph.lengths.back() != e.length) graph.lengths.push_back(e.length + 0.0);
    }
    graph.edges = std::move(candidates);
    return graph;
}

}  // namespace trelk::persistence::cohomology
