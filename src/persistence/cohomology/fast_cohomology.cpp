#include "persistence/cohomology/fast_cohomology.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "persistence/cohomology/binomial_table.hpp"
#include "persistence/cohomology/distance_matrix.hpp"
#include "persistence/cohomology/filtration_key.hpp"
#include "persistence/cohomology/pair_collector.hpp"
#include "persistence/cohomology/radius_graph.hpp"
#include "persistence/cohomology/rips_cohomology.hpp"

namespace trelk::persistence {

namespace {

using namespace cohomology;

// From this fraction of all point pairs on, the radius graph is held as a
// full matrix of ranks (4 bytes per ordered pair) rather than as neighbour
// rows (8 bytes per ordered pair, and a merge of rows per coboundary).
constexpr double kDenseFraction = 0.25;

// Counters beyond dimension n - 1 are always zero; a huge maximum dimension
// does not allocate them beyond this floor.
constexpr std::size_t kBettiFloor = 1024;

std::size_t bettiLength(int maxDim, int n) {
    if (maxDim < 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(maxDim) + 1;
    return std::min(wanted, std::max(static_cast<std::size_t>(n), kBettiFloor));
}

// Vertices of the largest simplices handled (topDim + 2, at least an edge),
// checked before any table is allocated.
int checkedVertexCount(int n, int topDim) {
    const int vertices = std::max(topDim + 2, 2);
    if (vertices > kMaxSimplexVertices || vertices > std::max(BinomialTable::maxIndexableVertices(n), 2)) {
        throw std::overflow_error("simplex index exceeds 64 bits: too many points for the maximum dimension");
    }
    return vertices;
}

template <class Distances>
void runWithKeys(const Distances& distances, const BinomialTable& binomials, int indexBits, int rankBits,
                 RadiusGraph& graph, int topDim, PairCollector& out) {
    if (indexBits < 64 && indexBits + rankBits <= 64) {
        RipsCohomology<Distances, PackedKeys> engine(distances, binomials, PackedKeys(indexBits), graph.lengths,
                                                     topDim, out);
        engine.run(std::move(graph.edges));
    } else {
        RipsCohomology<Distances, WideKeys> engine(distances, binomials, WideKeys(), graph.lengths, topDim, out);
        engine.run(std::move(graph.edges));
    }
}

ExactPersistenceResult computeOnGraph(RadiusGraph graph, int maxDim) {
    const int n = graph.n;
    const int topDim = std::min({maxDim, n - 2, graph.maxDegree});
    const int vertices = checkedVertexCount(n, topDim);
    const BinomialTable binomials(n, vertices);
    std::uint64_t maxIndex = 0;
    for (int k = 1; k <= vertices && k <= n; ++k) maxIndex = std::max(maxIndex, binomials(n, k) - 1);
    const int indexBits = std::max(bitLength(maxIndex), 1);
    const int rankBits = bitLength(static_cast<std::uint64_t>(graph.lengths.empty() ? 0 : graph.lengths.size() - 1));

    PairCollector out(bettiLength(maxDim, n));
    const double allPairs = 0.5 * static_cast<double>(n) * static_cast<double>(n > 0 ? n - 1 : 0);
    if (n >= 2 && static_cast<double>(graph.edges.size()) >= kDenseFraction * allPairs) {
        DenseDistanceMatrix distances(n);
        Rank rank = 0;
        for (const Edge& e : graph.edges) {
            while (graph.lengths[rank] != e.length) ++rank;
            distances.set(e.a, e.b, rank);
        }
        runWithKeys(distances, binomials, indexBits, rankBits, graph, topDim, out);
    } else {
        std::vector<std::int64_t> degree(static_cast<std::size_t>(n), 0);
        for (const Edge& e : graph.edges) {
            ++degree[e.a];
            ++degree[e.b];
        }
        SparseDistanceMatrix distances(degree);
        std::vector<std::int64_t>().swap(degree);
        Rank rank = 0;
        for (const Edge& e : graph.edges) {
            while (graph.lengths[rank] != e.length) ++rank;
            distances.append(e.a, e.b, rank);
            distances.append(e.b, e.a, rank);
        }
        distances.finish();
        runWithKeys(distances, binomials, indexBits, rankBits, graph, topDim, out);
    }
    ExactPersistenceResult result;
    result.pairs = std::move(out.pairs());
    result.betti_numbers = std::move(out.betti());
    return result;
}

}  // namespace

ExactPersistenceResult computeExactCohomologyZ2Fast(int n, int maxDim, double radius,
                                                    const std::vector<std::vector<int>>& neighbours,
                                                    const std::unordered_map<unsigned long long, double>& edgeLengths) {
    n = std::max(n, 0);
    std::vector<Edge> candidates;
    const int lists = static_cast<int>(std::min<std::size_t>(neighbours.size(), static_cast<std::size_t>(n)));
    for (int a = 0; a < lists; ++a) {
        for (const int b : neighbours[static_cast<std::size_t>(a)]) {
            if (b <= a || b >= n) continue;
            const auto found =
                edgeLengths.find((static_cast<unsigned long long>(a) << 32) | static_cast<unsigned long long>(b));
            if (found != edgeLengths.end() && found->second <= radius) candidates.push_back(Edge{found->second, a, b});
        }
    }
    return computeOnGraph(buildRadiusGraph(n, radius, std::move(candidates)), maxDim);
}

ExactPersistenceResult computeExactCohomologyZ2Fast(int n, int maxDim, double radius,
                                                    std::span<const double> condensed) {
    if (n < 0) throw std::invalid_argument("point count must be non-negative");
    const std::uint64_t expected = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n > 0 ? n - 1 : 0) / 2;
    if (condensed.size() != expected) {
        throw std::invalid_argument("condensed distance matrix size does not match the point count");
    }
    // The enclosing radius first, so that no edge beyond it is gathered.
    std::vector<double> farthest(static_cast<std::size_t>(n), 0.0);
    std::size_t p = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j, ++p) {
            const double d = std::isnan(condensed[p]) ? std::numeric_limits<double>::infinity() : condensed[p];
            farthest[i] = std::max(farthest[i], d);
            farthest[j] = std::max(farthest[j], d);
        }
    }
    double cut = radius;
    if (n >= 2) {
        const double enclosing = *std::min_element(farthest.begin(), farthest.end());
        if (enclosing < radius && quantiseToMillionths(enclosing) > 0.0) cut = enclosing;
    }
    std::vector<double>().swap(farthest);
    std::vector<Edge> candidates;
    p = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j, ++p) {
            if (condensed[p] <= cut) candidates.push_back(Edge{condensed[p], i, j});
        }
    }
    return computeOnGraph(buildRadiusGraph(n, radius, std::move(candidates)), maxDim);
}

ExactPersistenceResult computeExactCohomologyZ2Fast(int maxDim, double radius, const CompressedNeighbourLists& graph) {
    const auto malformed = [] { return std::invalid_argument("compressed neighbour lists are not well formed"); };
    if (graph.offsets.empty() || graph.offsets.front() != 0) throw malformed();
    if (graph.offsets.size() - 1 > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw malformed();
    const int n = graph.size();
    if (static_cast<std::uint64_t>(graph.offsets.back()) != graph.neighbours.size() ||
        graph.lengths.size() != graph.neighbours.size()) {
        throw malformed();
    }
    std::vector<Edge> candidates;
    for (int v = 0; v < n; ++v) {
        const std::int64_t first = graph.offsets[v];
        const std::int64_t last = graph.offsets[v + 1];
        if (last < first) throw malformed();
        for (std::int64_t p = first; p < last; ++p) {
            const std::int32_t w = graph.neighbours[p];
            if (w < 0 || w >= n || w == v) throw malformed();
            if (w > v && graph.lengths[p] <= radius) candidates.push_back(Edge{graph.lengths[p], v, w});
        }
    }
    return computeOnGraph(buildRadiusGraph(n, radius, std::move(candidates)), maxDim);
}

}  // namespace trelk::persistence
