#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "persistence/cohomology/apparent_pairs.hpp"
#include "persistence/cohomology/binomial_table.hpp"
#include "persistence/cohomology/coboundary_enumerator.hpp"
#include "persistence/cohomology/pair_collector.hpp"
#include "persistence/cohomology/pivot_map.hpp"
#include "persistence/cohomology/simplex_entry.hpp"
#include "persistence/cohomology/union_find.hpp"
#include "persistence/cohomology/working_column.hpp"

namespace trelk::persistence::cohomology {

// Persistent cohomology over the two-element field of the Vietoris-Rips
// complex of a distance matrix: every simplex up to dimension topDim + 1 whose
// edges are at most the radius. The stages:
//   1. dimension 0: Kruskal over the edges in filtration order; the merging
//      edges are the deaths of dimension 0 and never become columns;
//   2. for each dimension d = 1 .. topDim: assemble the columns (the
//      d-simplices that are neither pivots of dimension d - 1, which is the
//      clearing, nor in a zero-persistence apparent pair) and reduce their
//      coboundaries in reverse filtration order.
// Only the columns to reduce, the pivot map and the reduction matrix V (the
// simplices added to each paired column) are stored; coboundaries are
// enumerated on demand.
template <class Distances>
class RipsCohomology {
public:
    // topDim: highest dimension reduced, already clamped so that simplices of
    // topDim + 2 vertices exist among the points (at most n - 2).
    RipsCohomology(const Distances& distances, double radius, int topDim, PairCollector& out)
        : n_(distances.size()), topDim_(topDim),
          binomials_(distances.size(), checkedVertexCount(distances.size(), topDim)),
          cofacets_(distances, binomials_, radius), apparent_(cofacets_), out_(out) {}

    void run() {
        std::vector<SimplexEntry> columns = collectEdges();
        dimensionZero(columns);
        PivotMap previous;
        for (int dim = 1; dim <= topDim_; ++dim) {
            if (dim >= 2) assembleColumns(dim, previous, columns);
            PivotMap pivots(columns.size() / 8);
            reduceColumns(dim, columns, pivots);
            previous = std::move(pivots);
        }
    }

private:
    // Vertices of the largest simplices handled (topDim + 2, at least an edge),
    // checked before any table is allocated.
    static int checkedVertexCount(int n, int topDim) {
        const int vertices = std::max(topDim + 2, 2);
        if (vertices > kMaxSimplexVertices || vertices > std::max(BinomialTable::maxIndexableVertices(n), 2)) {
            throw std::overflow_error("simplex index exceeds 64 bits: too many points for the maximum dimension");
        }
        return vertices;
    }

    static bool processedBefore(const SimplexEntry& a, const SimplexEntry& b) noexcept {
        return earlierInFiltration(b, a);
    }

    // Every edge within the radius, in filtration order.
    std::vector<SimplexEntry> collectEdges() {
        std::vector<SimplexEntry> edges;
        for (int v = 0; v < n_; ++v) {
            const int w[1] = {v};
            cofacets_.forEachCofacet(w, 1, static_cast<std::uint64_t>(v), 0.0, true,
                                     [&](double diameter, std::uint64_t index, int) {
                                         edges.push_back(SimplexEntry{diameter, index});
                                         return true;
                                     });
        }
        std::sort(edges.begin(), edges.end(), earlierInFiltration);
        return edges;
    }

    // Kruskal with union-find; leaves in `edges` the columns of dimension 1:
    // the edges that merge nothing and are in no zero apparent pair, in
    // processing order.
    void dimensionZero(std::vector<SimplexEntry>& edges) {
        UnionFind components(n_);
        std::size_t kept = 0;
        for (const SimplexEntry& e : edges) {
            int w[2];
            binomials_.decode(e.index, 2, n_, w);
            const int r1 = components.find(w[0]);
            const int r2 = components.find(w[1]);
            if (r1 != r2) {
                components.link(r1, r2);
                if (e.diameter > 0.0) out_.finite(0, 0.0, e.diameter);
            } else if (topDim_ >= 1) {
                edges[kept++] = e;
            }
        }
        edges.resize(kept);
        for (int v = 0; v < n_; ++v) {
            if (components.isRoot(v)) out_.essential(0, 0.0);
        }
        kept = 0;
        for (const SimplexEntry& e : edges) {
            int w[2];
            binomials_.decode(e.index, 2, n_, w);
            SimplexEntry cofacet;
            if (apparent_.zeroApparentCofacet(w, 2, e, cofacet)) {
                out_.finite(1, e.diameter, e.diameter);
            } else {
                edges[kept++] = e;
            }
        }
        edges.resize(kept);
        edges.shrink_to_fit();
        std::reverse(edges.begin(), edges.end());
    }

    // The columns of dimension dim: every dim-simplex within the radius,
    // produced once by a depth-first walk that inserts ever larger vertices,
    // except the pivots of dimension dim - 1 (`cleared`) and the simplices of
    // zero apparent pairs (those paired with a cofacet are reported here).
    void assembleColumns(int dim, const PivotMap& cleared, std::vector<SimplexEntry>& columns) {
        columns.clear();
        int buffer[kMaxSimplexVertices + 1];
        int* const base = buffer + kMaxSimplexVertices;
        for (int v = 0; v < n_; ++v) {
            base[-1] = v;
            extend(dim, base - 1, 1, SimplexEntry{0.0, static_cast<std::uint64_t>(v)}, cleared, columns);
        }
        std::sort(columns.begin(), columns.end(), processedBefore);
    }

    void extend(int dim, int* w, int count, const SimplexEntry& simplex, const PivotMap& cleared,
                std::vector<SimplexEntry>& columns) {
        cofacets_.forEachCofacet(w, count, simplex.index, simplex.diameter, true,
                                 [&](double diameter, std::uint64_t index, int v) {
                                     w[-1] = v;
                                     const SimplexEntry cofacet{diameter, index};
                                     if (count == dim) {
                                         consider(dim, w - 1, cofacet, cleared, columns);
                                     } else {
                                         extend(dim, w - 1, count + 1, cofacet, cleared, columns);
                                     }
                                     return true;
                                 });
    }

    void consider(int dim, const int* w, const SimplexEntry& sigma, const PivotMap& cleared,
                  std::vector<SimplexEntry>& columns) {
        SimplexEntry partner;
        if (apparent_.zeroApparentCofacet(w, dim + 1, sigma, partner)) {
            out_.finite(dim, sigma.diameter, sigma.diameter);
            return;
        }
        if (cleared.contains(sigma.index)) return;
        if (apparent_.zeroApparentFacet(w, dim + 1, sigma, partner)) return;
        columns.push_back(sigma);
    }

    // Reduces the coboundary columns of dimension dim in processing order
    // (latest simplex first), filling `pivots` with pivot -> column position.
    void reduceColumns(int dim, const std::vector<SimplexEntry>& columns, PivotMap& pivots) {
        const int count = dim + 1;
        std::vector<std::uint64_t> bounds;  // V of column i: addedEntries[bounds[i] .. bounds[i + 1])
        bounds.reserve(columns.size() + 1);
        bounds.push_back(0);
        std::vector<SimplexEntry> addedEntries;
        std::vector<SimplexEntry> added;
        int w[kMaxSimplexVertices];
        int u[kMaxSimplexVertices];

        auto addSimplex = [&](const SimplexEntry& s) {
            added.push_back(s);
            int x[kMaxSimplexVertices];
            binomials_.decode(s.index, count, n_, x);
            cofacets_.forEachCofacet(x, count, s.index, s.diameter, false,
                                     [&](double diameter, std::uint64_t index, int) {
                                         working_.push(SimplexEntry{diameter, index});
                                         return true;
                                     });
        };

        for (std::size_t i = 0; i < columns.size(); ++i) {
            const SimplexEntry sigma = columns[i];
            binomials_.decode(sigma.index, count, n_, w);
            working_.clear();
            added.clear();

            // Build the coboundary; stop early at an emergent pair: the
            // earliest cofacet has sigma's diameter and belongs to no other
            // column (no pivot, no zero apparent pair).
            bool checkEmergent = true;
            bool emergent = false;
            SimplexEntry pivot;
            cofacets_.forEachCofacet(w, count, sigma.index, sigma.diameter, false,
                                     [&](double diameter, std::uint64_t index, int v) {
                                         if (checkEmergent && diameter == sigma.diameter) {
                                             const SimplexEntry tau{diameter, index};
                                             if (!pivots.contains(index)) {
                                                 ApparentPairs<Distances>::insertVertex(w, count, v, u);
                                                 SimplexEntry facet;
                                                 if (!apparent_.zeroApparentFacet(u, count + 1, tau, facet)) {
                                                     emergent = true;
                                                     pivot = tau;
                                                     return false;
                                                 }
                                             }
                                             checkEmergent = false;
                                         }
                                         working_.push(SimplexEntry{diameter, index});
                                         return true;
                                     });

            if (emergent) {
                pivots.insert(pivot.index, i);
                out_.finite(dim, sigma.diameter, pivot.diameter);
            } else {
                for (;;) {
                    if (!working_.pivot(pivot)) {
                        out_.essential(dim, sigma.diameter);
                        break;
                    }
                    const std::uint64_t other = pivots.find(pivot.index);
                    if (other != PivotMap::kAbsent) {
                        addSimplex(columns[other]);
                        for (std::uint64_t p = bounds[other]; p < bounds[other + 1]; ++p) addSimplex(addedEntries[p]);
                        continue;
                    }
                    binomials_.decode(pivot.index, count + 1, n_, u);
                    SimplexEntry facet;
                    if (apparent_.zeroApparentFacet(u, count + 1, pivot, facet)) {
                        addSimplex(facet);
                        continue;
                    }
                    pivots.insert(pivot.index, i);
                    storeAdded(added, addedEntries);
                    out_.finite(dim, sigma.diameter, pivot.diameter);
                    break;
                }
            }
            bounds.push_back(addedEntries.size());
        }
    }

    // Appends the simplices added to a column, two copies cancelling.
    static void storeAdded(std::vector<SimplexEntry>& added, std::vector<SimplexEntry>& store) {
        std::sort(added.begin(), added.end(),
                  [](const SimplexEntry& a, const SimplexEntry& b) { return a.index < b.index; });
        for (std::size_t k = 0; k < added.size();) {
            if (k + 1 < added.size() && added[k + 1].index == added[k].index) {
                k += 2;
            } else {
                store.push_back(added[k++]);
            }
        }
    }

    int n_;
    int topDim_;
    BinomialTable binomials_;
    CoboundaryEnumerator<Distances> cofacets_;
    ApparentPairs<Distances> apparent_;
    PairCollector& out_;
    WorkingColumn working_;
};

}  // namespace trelk::persistence::cohomology
