/*
 * Each entry point turns its input into candidate edges {a < b} with a length at most the radius,
 * kept once from the smaller endpoint's side, and passes them with n and the radius to
 * filtrationGraphOfCandidates and then computeOnGraph. The condensed-matrix path makes two passes:
 * one to narrow the threshold by the enclosing radius, one to gather the edges into a vector sized
 * in advance.
 */
#include "persistence/cohomology/fast_cohomology.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "persistence/cohomology/graph_cohomology.hpp"
#include "persistence/cohomology/radius_graph.hpp"

namespace trelk::persistence {

using cohomology::computeOnGraph;
using cohomology::Edge;
using cohomology::filtrationGraphOfCandidates;

ExactPersistenceResult computeExactCohomologyZ2Fast(int n, int maxDim, double radius,
                                                    const std::vector<std::vector<int>>& neighbours,
                                                    const std::unordered_map<unsigned long long, double>& edgeLengths) {
    n = std::max(n, 0);
    std::vector<Edge> candidates;
    // Lists beyond n are ignored, and a negative n was already raised to 0.
    const int lists = static_cast<int>(std::min<std::size_t>(neighbours.size(), static_cast<std::size_t>(n)));
    for (int a = 0; a < lists; ++a) {
        for (const int b : neighbours[static_cast<std::size_t>(a)]) {
            // Skipping b <= a takes each edge once, from a's list; neighbours outside 0 .. n-1 are
            // dropped.
            if (b <= a || b >= n) continue;
            // For a = 2, b = 5 the key is 2 * 2^32 + 5; a NaN length fails the radius test below,
            // so it is no edge.
            const auto found =
                edgeLengths.find((static_cast<unsigned long long>(a) << 32) | static_cast<unsigned long long>(b));
            if (found != edgeLengths.end() && found->second <= radius) candidates.push_back(Edge{found->second, a, b});
        }
    }
    return computeOnGraph(filtrationGraphOfCandidates(n, radius, std::move(candidates)), maxDim);
}

ExactPersistenceResult computeExactCohomologyZ2Fast(int n, int maxDim, double radius,
                                                    std::span<const double> condensed) {
    if (n < 0) throw std::invalid_argument("point count must be non-negative");
    // n(n-1)/2 computed in 64 bits, e.g. n = 4 gives 6; n = 0 gives 0 without wrapping n - 1.
    const std::uint64_t expected = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n > 0 ? n - 1 : 0) / 2;
    if (condensed.size() != expected) {
        throw std::invalid_argument("condensed distance matrix size does not match the point count");
    }
    // The enclosing radius first, so that no edge beyond it is gathered.
    std::vector<double> farthest(static_cast<std::size_t>(n), 0.0);
    std::size_t p = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j, ++p) {
            // A NaN entry counts as infinitely far, so its endpoints' farthest distances become
            // infinite.
            const double d = std::isnan(condensed[p]) ? std::numeric_limits<double>::infinity() : condensed[p];
            farthest[i] = std::max(farthest[i], d);
            farthest[j] = std::max(farthest[j], d);
        }
    }
    // The smallest farthest distance over all vertices goes to cutAtEnclosingRadius with the
    // radius; with fewer than two points there is no pair and the radius is used as is.
    const double cut =
        n >= 2 ? cohomology::cutAtEnclosingRadius(radius, *std::min_element(farthest.begin(), farthest.end())) : radius;
    // Frees the per-vertex array before the edge vector is allocated.
    std::vector<double>().swap(farthest);
    // Counted first: the edges can be most of the pairs, and a growing
    // vector would briefly hold twice their memory.
    std::vector<Edge> candidates;
    candidates.reserve(static_cast<std::size_t>(
        std::count_if(condensed.begin(), condensed.end(), [cut](double d) { return d <= cut; })));
    p = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j, ++p) {
            // NaN entries fail this comparison, so they are never gathered.
            if (condensed[p] <= cut) candidates.push_back(Edge{condensed[p], i, j});
        }
    }
    return computeOnGraph(filtrationGraphOfCandidates(n, radius, std::move(candidates)), maxDim);
}

ExactPersistenceResult computeExactCohomologyZ2Fast(int maxDim, double radius, const CompressedNeighbourLists& graph) {
    const auto malformed = [] { return std::invalid_argument("compressed neighbour lists are not well formed"); };
    if (graph.offsets.empty() || graph.offsets.front() != 0) throw malformed();
    // The vertex count must fit an int.
    if (graph.offsets.size() - 1 > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw malformed();
    const int n = graph.size();
    if (static_cast<std::uint64_t>(graph.offsets.back()) != graph.neighbours.size() ||
        graph.lengths.size() != graph.neighbours.size() ||
        !std::is_sorted(graph.offsets.begin(), graph.offsets.end())) {
        throw malformed();
    }
    std::vector<Edge> candidates;
    for (int v = 0; v < n; ++v) {
        for (std::int64_t p = graph.offsets[v]; p < graph.offsets[v + 1]; ++p) {
            const std::int32_t w = graph.neighbours[p];
            // A neighbour out of range or equal to its own vertex rejects the whole input.
            if (w < 0 || w >= n || w == v) throw malformed();
            // w > v keeps each symmetric edge once; a NaN length fails the radius test.
            if (w > v && graph.lengths[p] <= radius) candidates.push_back(Edge{graph.lengths[p], v, w});
        }
    }
    return computeOnGraph(filtrationGraphOfCandidates(n, radius, std::move(candidates)), maxDim);
}

}  // namespace trelk::persistence
