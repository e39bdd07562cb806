#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "persistence/cohomology/apparent_pairs.hpp"
#include "persistence/cohomology/binomial_table.hpp"
#include "persistence/cohomology/coboundary_enumerator.hpp"
#include "persistence/cohomology/filtration_key.hpp"
#include "persistence/cohomology/pair_collector.hpp"
#include "persistence/cohomology/pivot_map.hpp"
#include "persistence/cohomology/radius_graph.hpp"
#include "persistence/cohomology/union_find.hpp"
#include "persistence/cohomology/working_column.hpp"
#include "persistence/finishing/finishing.hpp"

namespace trelk::persistence::cohomology {

// Persistent cohomology over the two-element field of the Vietoris-Rips
// complex of a radius graph: every simplex up to dimension topDim + 1 whose
// edges are all in the graph. The stages:
//   1. dimension 0: Kruskal over the edges in filtration order; the merging
//      edges are the deaths of dimension 0 and never become columns;
//   2. for each dimension d = 1 .. topDim: assemble the columns (the
//      d-simplices that are neither pivots of dimension d - 1, which is the
//      clearing, nor in a zero-persistence apparent pair) and reduce their
//      coboundaries in reverse filtration order.
// Only the columns to reduce, the pivot map and the reduction matrix V (the
// simplices added to each paired column) are stored; coboundaries are
// enumerated on demand.
template <class Distances, class Keys>
class RipsCohomology {
public:
    using Key = typename Keys::Key;
    using Index = typename Keys::Index;
    using Binomials = BasicBinomialTable<Index>;

    // lengths: the distinct edge lengths by rank; topDim: the highest dimension
    // reduced, such that simplices of topDim + 2 vertices are indexable;
    // columnBudget: the keys a working column holds before it is cut (0: the
    // default, see WorkingColumn).
    RipsCohomology(const Distances& distances, const Binomials& binomials, Keys keys,
                   const std::vector<double>& lengths, int topDim, PairCollector& out, std::size_t columnBudget = 0)
        : n_(distances.size()), topDim_(topDim), binomials_(binomials), keys_(keys), lengths_(lengths),
          cofacets_(distances, binomials), apparent_(cofacets_), out_(out), working_(columnBudget) {
        while (zeroRanks_ < lengths.size() && finishing::keepsZeroPersistencePair(lengths[zeroRanks_])) ++zeroRanks_;
    }

    // edges: the graph's edges in filtration order; consumed.
    void run(std::vector<Edge>&& edges) {
        std::vector<Key> columns;
        dimensionZero(std::move(edges), columns);
        PivotMap previous;
        for (int dim = 1; dim <= topDim_; ++dim) {
            if (dim >= 2) {
                assembleColumns(dim, previous, columns);
                previous = PivotMap();
            }
            PivotMap pivots(columns.size() / 8);
            reduceColumns(dim, columns, pivots);
            previous = std::move(pivots);
        }
    }

private:
    using Simplex = BasicSimplex<Index>;
    using PivotMap = BasicPivotMap<Index>;

    Simplex simplexOf(Key k) const noexcept { return Simplex{keys_.index(k), keys_.rank(k)}; }
    Key keyOf(const Simplex& s) const noexcept { return keys_.make(s.rank, s.index); }
    double length(Rank r) const noexcept { return lengths_[r]; }

    // A pair of equal diameters; only the smallest diameters can be reported,
    // so the common case is one comparison.
    void zeroPersistence(int dim, Rank rank) {
        if (rank < zeroRanks_) out_.zeroPersistence(dim, length(rank));
    }

    // Kruskal with union-find, then the columns of dimension 1: the edges that
    // merge nothing and are in no zero apparent pair, in processing order
    // (latest first).
    void dimensionZero(std::vector<Edge>&& edges, std::vector<Key>& columns) {
        UnionFind components(n_);
        std::size_t kept = 0;
        for (const Edge& e : edges) {
            const int r1 = components.find(e.a);
            const int r2 = components.find(e.b);
            if (r1 != r2) {
                components.link(r1, r2);
                if (e.length > 0.0) out_.finite(0, 0.0, e.length);
            } else if (topDim_ >= 1) {
                edges[kept++] = e;
            }
        }
        edges.resize(kept);
        for (int v = 0; v < n_; ++v) {
            if (components.isRoot(v)) out_.essential(0, 0.0);
        }
        columns.clear();
        Rank rank = 0;
        for (const Edge& e : edges) {
            while (lengths_[rank] != e.length) ++rank;
            const Simplex sigma{static_cast<Index>(e.a) + binomials_(e.b, 2), rank};
            const int w[2] = {e.b, e.a};
            Simplex cofacet;
            if (apparent_.zeroApparentCofacet(w, 2, sigma, cofacet)) {
                if (rank < zeroRanks_) out_.zeroPersistence(1, e.length);  // the length as given (-0.0 stays)
            } else {
                columns.push_back(keyOf(sigma));
            }
        }
        std::vector<Edge>().swap(edges);
        std::reverse(columns.begin(), columns.end());
    }

    // The columns of dimension dim: every dim-simplex within the radius,
    // produced once by a depth-first walk that inserts ever larger vertices,
    // except the pivots of dimension dim - 1 (`cleared`) and the simplices of
    // zero apparent pairs (those paired with a cofacet are reported here).
    void assembleColumns(int dim, const PivotMap& cleared, std::vector<Key>& columns) {
        columns.clear();
        int buffer[kMaxSimplexVertices + 1];
        int* const base = buffer + kMaxSimplexVertices;
        for (int v = 0; v < n_; ++v) {
            base[-1] = v;
            extend(dim, base - 1, 1, Simplex{static_cast<Index>(v), 0}, cleared, columns);
        }
        std::sort(columns.begin(), columns.end(), std::greater<Key>());
    }

    void extend(int dim, int* w, int count, const Simplex& simplex, const PivotMap& cleared,
                std::vector<Key>& columns) {
        cofacets_.forEachCofacet(w, count, simplex.index, simplex.rank, true,
                                 [&](Rank rank, Index index, int v, const auto&) {
                                     w[-1] = v;
                                     const Simplex cofacet{index, rank};
                                     if (count == dim) {
                                         consider(dim, w - 1, cofacet, cleared, columns);
                                     } else {
                                         extend(dim, w - 1, count + 1, cofacet, cleared, columns);
                                     }
                                     return true;
                                 });
    }

    void consider(int dim, const int* w, const Simplex& sigma, const PivotMap& cleared, std::vector<Key>& columns) {
        Simplex partner;
        if (apparent_.zeroApparentCofacet(w, dim + 1, sigma, partner)) {
            zeroPersistence(dim, sigma.rank);
            return;
        }
        if (cleared.contains(sigma.index)) return;
        if (apparent_.zeroApparentFacet(w, dim + 1, sigma, partner)) return;
        columns.push_back(keyOf(sigma));
    }

    // Reduces the coboundary columns of dimension dim in processing order,
    // filling `pivots` with pivot index -> column position.
    void reduceColumns(int dim, const std::vector<Key>& columns, PivotMap& pivots) {
        const int count = dim + 1;
        std::vector<std::uint64_t> bounds;  // V of column i: addedKeys[bounds[i] .. bounds[i + 1])
        bounds.reserve(columns.size() + 1);
        bounds.push_back(0);
        std::vector<Key> addedKeys;
        std::vector<Key> added;
        int w[kMaxSimplexVertices];
        int u[kMaxSimplexVertices];

        auto pushCoboundary = [&](Key key) {
            const Simplex s = simplexOf(key);
            int x[kMaxSimplexVertices];
            binomials_.decode(s.index, count, n_, x);
            cofacets_.forEachCofacet(x, count, s.index, s.rank, false, [&](Rank rank, Index index, int, const auto&) {
                working_.push(keys_.make(rank, index));
                return true;
            });
        };
        auto addSimplex = [&](Key key) {
            added.push_back(key);
            pushCoboundary(key);
        };

        for (std::size_t i = 0; i < columns.size(); ++i) {
            const Simplex sigma = simplexOf(columns[i]);
            binomials_.decode(sigma.index, count, n_, w);
            working_.clear();
            added.clear();
            std::size_t summandsAtRebuild = 0;  // distinct summands at the last rebuild

            // An emergent pair needs no coboundary at all: the earliest
            // cofacet has sigma's diameter and belongs to no other column (no
            // pivot, no zero apparent pair). Otherwise build the coboundary.
            Simplex tau{};
            int inserted;
            Rank toV[kMaxSimplexVertices];
            bool emergent = false;
            if (cofacets_.earliestCofacetWithin(w, count, sigma.index, sigma.rank, tau, inserted, toV) &&
                !pivots.contains(tau.index)) {
                ApparentPairs<Distances, Index>::insertVertex(w, count, inserted, u);
                Simplex facet;
                emergent = !apparent_.zeroApparentFacet(u, count + 1, tau, facet);
            }
            if (!emergent) pushCoboundary(columns[i]);

            if (emergent) {
                pivots.insert(tau.index, i);
                zeroPersistence(dim, sigma.rank);
            } else {
                for (;;) {
                    Key pivot;
                    if (!working_.pivot(pivot)) {
                        if (working_.truncated()) {
                            // Zero before the keys the column forgot: rebuild
                            // it from there out of its summands. A rebuild
                            // costs one coboundary per summand; when it would
                            // cost more than sixteen times the additions since
                            // the last one, the column may hold more before it
                            // is cut again.
                            const std::size_t addedSince = added.size() - summandsAtRebuild;
                            cancelPairs(added);
                            summandsAtRebuild = added.size();
                            working_.restart(16 * addedSince < summandsAtRebuild);
                            pushCoboundary(columns[i]);
                            for (const Key key : added) pushCoboundary(key);
                            continue;
                        }
                        out_.essential(dim, length(sigma.rank));
                        break;
                    }
                    tau = simplexOf(pivot);
                    const std::uint64_t other = pivots.find(tau.index);
                    if (other != PivotMap::kAbsent) {
                        addSimplex(columns[other]);
                        for (std::uint64_t p = bounds[other]; p < bounds[other + 1]; ++p) addSimplex(addedKeys[p]);
                        continue;
                    }
                    binomials_.decode(tau.index, count + 1, n_, u);
                    Simplex facet;
                    if (apparent_.zeroApparentFacet(u, count + 1, tau, facet)) {
                        addSimplex(keyOf(facet));
                        continue;
                    }
                    pivots.insert(tau.index, i);
                    storeAdded(added, addedKeys);
                    out_.finite(dim, length(sigma.rank), length(tau.rank));
                    break;
                }
            }
            bounds.push_back(addedKeys.size());
        }
    }

    // Sorts the simplices added to a column, two copies cancelling.
    static void cancelPairs(std::vector<Key>& added) {
        std::sort(added.begin(), added.end());
        std::size_t kept = 0;
        for (std::size_t k = 0; k < added.size();) {
            if (k + 1 < added.size() && added[k + 1] == added[k]) {
                k += 2;
            } else {
                added[kept++] = added[k++];
            }
        }
        added.resize(kept);
    }

    // Appends the simplices added to a column, two copies cancelling.
    static void storeAdded(std::vector<Key>& added, std::vector<Key>& store) {
        cancelPairs(added);
        store.insert(store.end(), added.begin(), added.end());
    }

    int n_;
    int topDim_;
    const Binomials& binomials_;
    Keys keys_;
    const std::vector<double>& lengths_;
    CoboundaryEnumerator<Distances, Index> cofacets_;
    ApparentPairs<Distances, Index> apparent_;
    PairCollector& out_;
    WorkingColumn<Key> working_;
    std::size_t zeroRanks_ = 0;  // the ranks whose zero-persistence pairs may be reported
};

}  // namespace trelk::persistence::cohomology
