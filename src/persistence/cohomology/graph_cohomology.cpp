#include "persistence/cohomology/graph_cohomology.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "persistence/cohomology/binomial_table.hpp"
#include "persistence/cohomology/distance_matrix.hpp"
#include "persistence/cohomology/filtration_key.hpp"
#include "persistence/cohomology/pair_collector.hpp"
#include "persistence/cohomology/rips_cohomology.hpp"
#include "persistence/finishing/betti_numbers.hpp"
#include "persistence/finishing/finishing.hpp"

namespace trelk::persistence::cohomology {

namespace {

// The radius graph is held as a full matrix of ranks (4 bytes per ordered
// pair; a coboundary tries every vertex) once the fraction f of all point pairs
// that are edges reaches kDenseWork / (topDim + 1), and as neighbour rows (8
// bytes per ordered edge; a coboundary merges the rows of the simplex's
// topDim + 1 vertices, about f * n * (topDim + 1) entries) below that.
constexpr double kDenseWork = 0.7;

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
                 KeyWidth keyWidth, RadiusGraph& graph, int topDim, PairCollector& out, std::size_t columnBudget) {
    if (keyWidth == KeyWidth::Automatic && indexBits < 64 && indexBits + rankBits <= 64) {
        RipsCohomology<Distances, PackedKeys> engine(distances, binomials, PackedKeys(indexBits), graph.lengths,
                                                     topDim, out, columnBudget);
        engine.run(std::move(graph.edges));
    } else {
        RipsCohomology<Distances, WideKeys> engine(distances, binomials, WideKeys(), graph.lengths, topDim, out,
                                                   columnBudget);
        engine.run(std::move(graph.edges));
    }
}

}  // namespace

std::vector<Pair> reduceRadiusGraph(RadiusGraph graph, int maxDim, Representation representation, KeyWidth keyWidth,
                                    std::size_t columnBudget) {
    const int n = graph.n;
    if (graph.lengths.size() >= kNoEdge) throw std::overflow_error("too many distinct edge lengths");
    const int topDim = std::min({maxDim, n - 2, graph.maxDegree});
    const int vertices = checkedVertexCount(n, topDim);
    const BinomialTable binomials(n, vertices);
    std::uint64_t maxIndex = 0;
    for (int k = 1; k <= vertices && k <= n; ++k) maxIndex = std::max(maxIndex, binomials(n, k) - 1);
    const int indexBits = std::max(bitLength(maxIndex), 1);
    const int rankBits = bitLength(static_cast<std::uint64_t>(graph.lengths.empty() ? 0 : graph.lengths.size() - 1));

    PairCollector out;
    const double allPairs = 0.5 * static_cast<double>(n) * static_cast<double>(n > 0 ? n - 1 : 0);
    const bool dense = representation == Representation::Automatic
                           ? n >= 2 && static_cast<double>(graph.edges.size()) * (std::max(topDim, 0) + 1) >=
                                           kDenseWork * allPairs
                           : representation == Representation::Dense;
    if (dense) {
        DenseDistanceMatrix distances(n);
        Rank rank = 0;
        for (const Edge& e : graph.edges) {
            while (graph.lengths[rank] != e.length) ++rank;
            distances.set(e.a, e.b, rank);
        }
        // Simplices of up to topDim + 1 vertices look for cofacets of their own diameter.
        distances.rankNearest(topDim + 1);
        runWithKeys(distances, binomials, indexBits, rankBits, keyWidth, graph, topDim, out, columnBudget);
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
        runWithKeys(distances, binomials, indexBits, rankBits, keyWidth, graph, topDim, out, columnBudget);
    }
    return std::move(out.pairs());
}

ExactPersistenceResult computeOnGraph(RadiusGraph graph, int maxDim, Representation representation,
                                      KeyWidth keyWidth, std::size_t columnBudget) {
    const int n = graph.n;
    ExactPersistenceResult result;
    result.pairs = reduceRadiusGraph(std::move(graph), maxDim, representation, keyWidth, columnBudget);
    finishing::applyCohomologyConventions(result.pairs);
    // Counters up to the largest dimension present, then as many as
    // bettiLength says (none for a negative maxDim).
    result.betti_numbers = bettiNumbersFromPairs(result.pairs);
    result.betti_numbers.resize(bettiLength(maxDim, n), 0);
    return result;
}

}  // namespace trelk::persistence::cohomology
