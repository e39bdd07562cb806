#pragma once

// The explicit flag complex of a radius graph, simplex by simplex, for the
// reductions that take a list of simplices.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/algebra/simplex.hpp"
#include "persistence/geometry/radius_graph.hpp"

namespace trelk::persistence::exact {

// A simplex with its filtration value.
using FilteredSimplex = std::pair<algebra::Simplex, double>;

// The flag complex of a radius graph up to cliques of maxDim + 2 vertices, in
// this order: every vertex (filtration 0); every edge (its length), by (a, b);
// then for each size 3 .. min(n, maxDim + 2) the cliques of that size, with
// their longest edge, by smallest vertex and then in the order of
// extendCliques. Graph vertex v is vertex labels[v] of the simplices (v itself
// when `labels` is empty); the cliques are those of the graph's vertices.
// With a limit, the simplices are counted first, and a complex of more than
// `limit` simplices is refused with std::length_error before it is built.
std::vector<FilteredSimplex> flagComplex(const geometry::RadiusGraph& graph, std::uint64_t maxDim,
                                         const std::vector<int>& labels = {},
                                         std::uint64_t limit = UINT64_MAX);

// One step of the enumeration of the cliques of s vertices of a graph given by
// ascending neighbour lists. R is a clique and P the candidates that extend
// it, ascending. When R has s vertices, visit(R) is called and P is left
// alone. Otherwise the candidates are taken from the back of P, one at a
// time: each g extends R, the candidates still in P that are neighbours of g
// (binary search in g's list) extend R + [g], and the step recurses; P ends
// empty. Started from R = [j] and P = the neighbours of j above j, every
// clique of s vertices whose smallest vertex is j is visited exactly once,
// its other vertices in descending order.
//
// A branch that cannot reach s vertices is cut, and the last vertex of a
// clique is taken without building its (unused) candidate list: the visits
// and their order are those of the plain recursion.
//
// visit may return void, or a bool: false stops the enumeration at once
// (extendCliques then returns false, leaving P part-way); it returns true
// otherwise.
template <typename Id, typename Lists, typename Visit>
bool extendCliques(std::vector<Id>& R, std::vector<Id>& P, std::size_t s, const Lists& lists, Visit&& visit) {
    const auto proceed = [&visit](const std::vector<Id>& clique) {
        if constexpr (std::is_void_v<std::invoke_result_t<Visit&, const std::vector<Id>&>>) {
            visit(clique);
            return true;
        } else {
            return static_cast<bool>(visit(clique));
        }
    };
    if (R.size() >= s) return proceed(R);
    if (R.size() + P.size() < s) {
        P.clear();
        return true;
    }
    if (R.size() + 1 == s) {
        while (!P.empty()) {
            R.push_back(P.back());
            P.pop_back();
            const bool go = proceed(R);
            R.pop_back();
            if (!go) return false;
        }
        return true;
    }
    std::vector<Id> next;
    while (!P.empty()) {
        const Id g = P.back();
        P.pop_back();
        const auto& around = lists[static_cast<std::size_t>(g)];
        next.clear();
        for (const Id p : P) {
            if (std::binary_search(around.begin(), around.end(), p)) next.push_back(p);
        }
        R.push_back(g);
        const bool go = extendCliques(R, next, s, lists, visit);
        R.pop_back();
        if (!go) return false;
    }
    return true;
}

}  // namespace trelk::persistence::exact
