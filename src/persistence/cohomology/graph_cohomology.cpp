#include "persistence/cohomology/graph_cohomology.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "hardware_probes/system_probes.hpp"
#include "persistence/cohomology/binomial_table.hpp"
#include "persistence/cohomology/distance_matrix.hpp"
#include "persistence/cohomology/filtration_key.hpp"
#include "persistence/cohomology/pair_collector.hpp"
#include "persistence/cohomology/rips_cohomology.hpp"
#include "persistence/exact/flag_complex.hpp"
#include "persistence/exact/incremental_exact.hpp"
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

// The explicit reduction holds every simplex several times over (its vertex
// list, its row in a hash map, its coboundary column, its pairing): it takes
// up to about this many bytes per simplex. It also numbers its simplices in
// signed 32 bits.
constexpr std::uint64_t kExplicitBytesPerSimplex = 512;
constexpr std::uint64_t kExplicitMaxSimplices = 2147483647;

std::size_t bettiLength(int maxDim, int n) {
    if (maxDim < 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(maxDim) + 1;
    return std::min(wanted, std::max(static_cast<std::size_t>(n), kBettiFloor));
}

// Whether a clique of s vertices has 2^64 or more faces of 1 .. `vertices`
// vertices (the sum of binom(s, j)).
bool cliqueFacesReach2To64(int s, int vertices) {
    WideIndex binom = 1;
    WideIndex sum = 0;
    for (int j = 1; j <= std::min(s, vertices); ++j) {
        if (!nextBinomial(binom, s, j) || (binom >> 64) != 0) return true;
        sum += binom;
        if ((sum >> 64) != 0) return true;
    }
    return false;
}

// The radius graph as the engine reads it, dense or sparse by `representation`
// (see kDenseWork), handed to run(distances).
template <class Run>
void withDistances(const RadiusGraph& graph, int topDim, Representation representation, Run&& run) {
    const int n = graph.n;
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
        run(distances);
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
        run(distances);
    }
}

template <class Distances, class Keys>
void runEngine(const Distances& distances, const BasicBinomialTable<typename Keys::Index>& binomials, Keys keys,
               RadiusGraph& graph, int topDim, PairCollector& out, std::size_t columnBudget) {
    RipsCohomology<Distances, Keys> engine(distances, binomials, keys, graph.lengths, topDim, out, columnBudget);
    engine.run(std::move(graph.edges));
}

// The engine with 64-bit indices: keys of 64 bits when rank and index fit
// them, else of 128.
void reduceWithNarrowIndices(RadiusGraph& graph, int topDim, int vertices, Representation representation,
                             KeyWidth keyWidth, PairCollector& out, std::size_t columnBudget) {
    const int n = graph.n;
    const BinomialTable binomials(n, vertices);
    std::uint64_t maxIndex = 0;
    for (int k = 1; k <= vertices && k <= n; ++k) maxIndex = std::max(maxIndex, binomials(n, k) - 1);
    const int indexBits = std::max(bitLength(maxIndex), 1);
    const int rankBits = bitLength(static_cast<std::uint64_t>(graph.lengths.empty() ? 0 : graph.lengths.size() - 1));
    withDistances(graph, topDim, representation, [&](const auto& distances) {
        if (keyWidth == KeyWidth::Automatic && indexBits < 64 && indexBits + rankBits <= 64) {
            runEngine(distances, binomials, PackedKeys(indexBits), graph, topDim, out, columnBudget);
        } else {
            runEngine(distances, binomials, WideKeys(), graph, topDim, out, columnBudget);
        }
    });
}

// The engine with 128-bit indices.
void reduceWithWideIndices(RadiusGraph& graph, int topDim, int vertices, Representation representation,
                           PairCollector& out, std::size_t columnBudget) {
    const WideBinomialTable binomials(graph.n, vertices);
    withDistances(graph, topDim, representation, [&](const auto& distances) {
        runEngine(distances, binomials, WideIndexKeys(), graph, topDim, out, columnBudget);
    });
}

// The simplices the explicit reduction may hold: as many as fit the physical
// memory, and no more than it can number.
std::uint64_t explicitSimplexLimit() {
    const std::uint64_t memory = runtime::detail::queryTotalMemoryBytes();
    return memory == 0 ? kExplicitMaxSimplices : std::min(memory / kExplicitBytesPerSimplex, kExplicitMaxSimplices);
}

// The raw intervals of the explicit flag complex up to dimension topDim + 1,
// as the engine would report them: every pair of the reduction, without the
// dimension-0 pairs of edges of length 0 and without simplex indices. After
// the output conventions they are the engine's pairs (the diagram of a
// filtration does not depend on how ties are broken, and the conventions drop
// the pairs of equal diameters the engine does not report).
std::vector<Pair> reduceExplicitly(const RadiusGraph& graph, int topDim) {
    geometry::RadiusGraph byVertex;
    byVertex.n = static_cast<std::size_t>(std::max(graph.n, 0));
    byVertex.edges = graph.edges;
    std::sort(byVertex.edges.begin(), byVertex.edges.end(),
              [](const Edge& x, const Edge& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    const auto dims = static_cast<std::size_t>(std::max(topDim, 0));
    std::vector<Pair> pairs =
        exact::reduceBatch(exact::flagComplex(byVertex, dims, {}, explicitSimplexLimit()), dims,
                           exact::ShortPairs::Keep)
            .pairs;
    std::erase_if(pairs, [](const Pair& p) { return p.dimension == 0 && p.death == 0.0; });
    for (Pair& p : pairs) p.birth_simplex = p.death_simplex = -1;
    return pairs;
}

}  // namespace

std::vector<Pair> reduceRadiusGraph(RadiusGraph graph, int maxDim, Representation representation, KeyWidth keyWidth,
                                    std::size_t columnBudget) {
    const int n = graph.n;
    if (graph.lengths.size() >= kNoEdge) throw std::overflow_error("too many distinct edge lengths");
    // The dimensions that can hold a reported pair, from the degeneracy d of
    // the graph (each of its subgraphs has a vertex of degree d or less):
    //  - a pair of equal diameters (sigma, tau) of dimension k needs tau, a
    //    clique of k + 2 vertices, and no clique has more than d + 1: k < d;
    //  - a pair of positive persistence of dimension k >= 1 is a non-zero
    //    class of H_k of the flag complex X(H) of a subgraph H, which needs
    //    2k <= d. Take v of degree at most d in H: by Mayer-Vietoris over
    //    X(H - v) and the star of v, H_k(X(H)) != 0 needs H_k(X(H - v)) != 0
    //    (the same claim for a smaller graph) or a non-zero reduced H_(k-1) of
    //    the link of v, a flag complex on the d or fewer neighbours of v; and a
    //    flag complex with a non-zero reduced H_j has 2j + 2 vertices or more
    //    (it is no cone, so each vertex misses another one and its link has at
    //    most m - 2 vertices; the same sequence and induction on m).
    // The output conventions drop the pairs of equal diameters unless their
    // diameter rounds to 0 millionths: without edges that short the engine
    // stops at d / 2, else at d - 1. Both can only lower topDim when
    // 2 * topDim * n exceeds the edge count (n * d is at least that count),
    // and below dimension 2 only for a forest, where dimension 1 costs nothing.
    int topDim = std::min({maxDim, n - 2, graph.maxDegree});
    std::optional<CliqueBounds> cliques;
    if (topDim >= 2 && 2 * static_cast<std::uint64_t>(topDim) * static_cast<std::uint64_t>(n) > graph.edges.size()) {
        cliques = cliqueBounds(graph);
        const bool shortEdges = !graph.lengths.empty() && finishing::keepsZeroPersistencePair(graph.lengths.front());
        const int d = cliques->degeneracy;
        topDim = std::max(std::min(topDim, shortEdges ? d - 1 : d / 2), 0);
    }
    const int vertices = std::max(topDim + 2, 2);

    PairCollector out;
    const bool narrow = keyWidth == KeyWidth::Automatic || keyWidth == KeyWidth::Wide;
    if (narrow && vertices <= std::max(BinomialTable::maxIndexableVertices(n), 2)) {
        reduceWithNarrowIndices(graph, topDim, vertices, representation, keyWidth, out, columnBudget);
        return std::move(out.pairs());
    }
    if (!cliques) cliques = cliqueBounds(graph);
    if (cliqueFacesReach2To64(cliques->found, vertices)) {
        throw std::overflow_error(
            "Vietoris-Rips complex too large: 2^64 or more simplices up to the maximum dimension");
    }
    if (keyWidth != KeyWidth::Explicit && vertices <= kMaxSimplexVertices &&
        vertices <= std::max(WideBinomialTable::maxIndexableVertices(n), 2)) {
        reduceWithWideIndices(graph, topDim, vertices, representation, out, columnBudget);
        return std::move(out.pairs());
    }
    return reduceExplicitly(graph, topDim);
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
