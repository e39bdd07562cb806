/*
 * Builds the explicit flag complex of a radius graph as a list of filtered simplices.
 * NeighbourRows packs the edge list into ascending neighbour rows with their lengths. flagComplex
 * emits the vertices and edges, then walks the larger cliques through extendCliques over those
 * rows. With a limit, a first walk only counts the cliques and a second walk builds them; both
 * walks share the same lazily built rows.
 */
#include "persistence/exact/flag_complex.hpp"

#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace trelk::persistence::exact {

namespace {

// The graph's symmetric neighbour rows, ascending, with the edge lengths at
// the same positions.
class NeighbourRows {
public:
    // Counting sort into packed rows. offsets_[v + 1] first counts the degree of v, and the prefix
    // sum turns offsets_[v] into the start of row v. Example: n = 3 with edges (0,1) and (0,2)
    // gives {0,2,1,1}, then {0,2,3,4}, so row 0 is [1,2], row 1 is [0] and row 2 is [0].
    explicit NeighbourRows(const geometry::RadiusGraph& graph)
        : offsets_(graph.n + 1, 0), neighbours_(2 * graph.edges.size()), lengths_(neighbours_.size()) {
        for (const geometry::Edge& e : graph.edges) {
            ++offsets_[static_cast<std::size_t>(e.a) + 1];
            ++offsets_[static_cast<std::size_t>(e.b) + 1];
        }
        for (std::size_t v = 0; v < graph.n; ++v) offsets_[v + 1] += offsets_[v];
        // Edges ascending by (a, b): vertex v receives its lower neighbours a
        // in ascending a, all before its own upper row.
        std::vector<std::size_t> fill(offsets_.begin(), offsets_.end() - 1);
        for (const geometry::Edge& e : graph.edges) {
            place(fill[static_cast<std::size_t>(e.a)]++, e.b, e.length);
            place(fill[static_cast<std::size_t>(e.b)]++, e.a, e.length);
        }
    }

    std::span<const std::int32_t> operator[](std::size_t v) const {
        return {neighbours_.data() + offsets_[v], offsets_[v + 1] - offsets_[v]};
    }

    // Length of the edge {v, w} (w a neighbour of v).
    double length(std::int32_t v, std::int32_t w) const {
        const std::span<const std::int32_t> row = (*this)[static_cast<std::size_t>(v)];
        // w must be in v's row: the lower_bound position is then also its slot in lengths_.
        const auto at = std::lower_bound(row.begin(), row.end(), w) - row.begin();
        return lengths_[offsets_[static_cast<std::size_t>(v)] + static_cast<std::size_t>(at)];
    }

private:
    void place(std::size_t at, std::int32_t w, double length) {
        neighbours_[at] = w;
        lengths_[at] = length;
    }

    std::vector<std::size_t> offsets_;
    std::vector<std::int32_t> neighbours_;
    std::vector<double> lengths_;
};

}  // namespace

std::vector<FilteredSimplex> flagComplex(const geometry::RadiusGraph& graph, std::uint64_t maxDim,
                                         const std::vector<int>& labels, std::uint64_t limit) {
    const std::size_t n = graph.n;
    // Testing maxDim >= n first keeps maxDim + 2 from wrapping around for huge maxDim. Example: n
    // = 10 and maxDim = 1 give 3, so only triangles are added.
    const std::uint64_t largest = maxDim >= n ? n : std::min<std::uint64_t>(n, maxDim + 2);
    std::optional<NeighbourRows> rows;
    std::vector<std::int32_t> clique;
    std::vector<std::int32_t> candidates;
    // Calls extendCliques for the cliques of each size 3 .. largest from each
    // smallest vertex, until it returns false.
    const auto forEachLargeClique = [&](auto&& visit) {
        // No clique has three vertices here, so the rows are not even built.
        if (n <= 2) return;
        if (!rows) rows.emplace(graph);
        for (std::uint64_t size = 3; size <= largest; ++size) {
            for (std::size_t j = 0; j < n; ++j) {
                clique.assign(1, static_cast<std::int32_t>(j));
                const std::span<const std::int32_t> around = (*rows)[j];
                // Only neighbours above j are candidates, so each clique is found once, from its
                // smallest vertex.
                candidates.assign(std::upper_bound(around.begin(), around.end(), static_cast<std::int32_t>(j)),
                                  around.end());
                // A false visit ends every remaining size, not just this start vertex.
                if (!extendCliques(clique, candidates, static_cast<std::size_t>(size), *rows, visit)) return;
            }
        }
    };

    std::uint64_t count = n + graph.edges.size();
    if (limit != UINT64_MAX) {
        // The visit returns false once count passes limit, so the count stops at limit + 1 instead
        // of walking the whole complex.
        forEachLargeClique([&](const std::vector<std::int32_t>&) { return ++count <= limit; });
        if (count > limit) {
            throw std::length_error("Vietoris-Rips complex too large for memory: more than " + std::to_string(limit) +
                                    " simplices up to the maximum dimension");
        }
    }

    const auto label = [&labels](std::size_t v) { return labels.empty() ? static_cast<int>(v) : labels[v]; };
    std::vector<FilteredSimplex> simplices;
    // With a limit, count is the exact total; without one, only the vertices and edges are known
    // in advance.
    simplices.reserve(limit != UINT64_MAX ? count : n + graph.edges.size());
    for (std::size_t v = 0; v < n; ++v) simplices.emplace_back(algebra::Simplex{label(v)}, 0.0);
    for (const geometry::Edge& e : graph.edges) {
        simplices.emplace_back(algebra::Simplex{label(e.a), label(e.b)}, e.length);
    }
    std::vector<int> vertices;
    // Members are graph vertices, so lengths come from rows before the labels are applied. Rows
    // always exist here, because forEachLargeClique builds them before any visit.
    const auto visit = [&](const std::vector<std::int32_t>& members) {
        double filtration = 0.0;
        for (std::size_t a = 0; a < members.size(); ++a) {
            for (std::size_t b = a + 1; b < members.size(); ++b) {
                filtration = std::max(filtration, rows->length(members[a], members[b]));
            }
        }
        vertices.clear();
        for (const std::int32_t v : members) vertices.push_back(label(static_cast<std::size_t>(v)));
        simplices.emplace_back(algebra::Simplex(vertices), filtration);
    };
    // This walk visits the cliques in the same order as the counting walk.
    forEachLargeClique(visit);
    return simplices;
}

}  // namespace trelk::persistence::exact
