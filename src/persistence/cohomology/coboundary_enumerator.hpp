#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "persistence/cohomology/binomial_table.hpp"
#include "persistence/cohomology/distance_matrix.hpp"
#include "persistence/cohomology/filtration_key.hpp"

namespace trelk::persistence::cohomology {

// Enumerates the cofacets within the radius of a simplex, given by its
// vertices in descending order, its combinatorial index and its diameter rank.
// A cofacet inserts one vertex v; its index comes from arithmetic on the
// simplex's index (the vertices above v move up one position in the number
// system), never from decoding. Cofacets come in descending index order (v
// from n - 1 down), so among cofacets of equal diameter the earliest in the
// filtration comes first.
//
// visit(rank, index, v, rankTo) returns false to stop; rankTo(i) is the rank
// of the edge from v to the simplex's vertex w[i]. With upperOnly only vertices
// above the simplex's top vertex are inserted: a depth-first walk from the
// vertices then produces every simplex exactly once. Indices are of the type
// Index (64 or 128 bits).
template <class Distances, class Index = std::uint64_t>
class CoboundaryEnumerator;

template <class Index>
class CoboundaryEnumerator<DenseDistanceMatrix, Index> {
public:
    using Binomials = BasicBinomialTable<Index>;
    using Simplex = BasicSimplex<Index>;

    CoboundaryEnumerator(const DenseDistanceMatrix& distances, const Binomials& binomials)
        : d_(distances), b_(binomials) {}

    const DenseDistanceMatrix& distances() const noexcept { return d_; }
    const Binomials& binomials() const noexcept { return b_; }

    // Every v is tried: the ranks to the simplex's vertices are read from
    // their contiguous rows, and one maximum tells both the diameter and
    // whether an edge is missing (kNoEdge is the largest rank).
    // The common small vertex counts get loops of fixed length.
    template <class Visit>
    void forEachCofacet(const int* w, int count, Index index, Rank rank, bool upperOnly, Visit&& visit) const {
        switch (count) {
            case 1: return forEachCofacetOf<1>(w, count, index, rank, upperOnly, visit);
            case 2: return forEachCofacetOf<2>(w, count, index, rank, upperOnly, visit);
            case 3: return forEachCofacetOf<3>(w, count, index, rank, upperOnly, visit);
            case 4: return forEachCofacetOf<4>(w, count, index, rank, upperOnly, visit);
            default: return forEachCofacetOf<0>(w, count, index, rank, upperOnly, visit);
        }
    }

private:
    // kCount: the vertex count when fixed, 0 when only `count` knows it.
    template <int kCount, class Visit>
    void forEachCofacetOf(const int* w, int runtimeCount, Index index, Rank rank, bool upperOnly,
                          Visit& visit) const {
        const int count = kCount > 0 ? kCount : runtimeCount;
        const Rank* rows[kMaxSimplexVertices];
        for (int i = 0; i < count; ++i) rows[i] = d_.row(w[i]);
        Index above = 0;
        Index below = index;
        int v = d_.size() - 1;
        // Segment j: the vertices w[0 .. j) lie above v, w[j .. count) below it.
        for (int j = 0;; ++j) {
            const int lo = j < count ? w[j] + 1 : 0;
            const Index* binomV = b_.column(count + 1 - j);  // binom(v, position of v + 1)
            for (; v >= lo; --v) {
                Rank r = rank;
                for (int i = 0; i < count; ++i) r = std::max(r, rows[i][v]);
                if (r == kNoEdge) continue;
                const auto rankTo = [&rows, v](int i) { return rows[i][v]; };
                if (!visit(r, above + binomV[v] + below, v, rankTo)) return;
            }
            if (j == count || upperOnly) return;
            below -= b_(w[j], count - j);
            above += b_(w[j], count - j + 1);
            v = w[j] - 1;
        }
    }

public:
    // The earliest cofacet all of whose new edges are at most `rank` (at least
    // the simplex's diameter), i.e. the one of the largest index among those
    // with the simplex's diameter when `rank` is the simplex's; false when
    // there is none. `inserted` receives
    // its new vertex, toV[i] the rank of the edge from it to w[i]. The rows
    // are scanned from the top, past the first few vertices eight at a time; a
    // vertex of the
    // simplex never qualifies (the diagonal holds kNoEdge).
    bool earliestCofacetWithin(const int* w, int count, Index index, Rank rank, Simplex& out, int& inserted,
                               Rank* toV) const {
        switch (count) {
            case 1: return earliestCofacetWithinOf<1>(w, count, index, rank, out, inserted, toV);
            case 2: return earliestCofacetWithinOf<2>(w, count, index, rank, out, inserted, toV);
            case 3: return earliestCofacetWithinOf<3>(w, count, index, rank, out, inserted, toV);
            case 4: return earliestCofacetWithinOf<4>(w, count, index, rank, out, inserted, toV);
            default: return earliestCofacetWithinOf<0>(w, count, index, rank, out, inserted, toV);
        }
    }

private:
    template <int kCount>
    bool earliestCofacetWithinOf(const int* w, int runtimeCount, Index index, Rank rank, Simplex& out,
                                 int& inserted, Rank* toV) const {
        const int count = kCount > 0 ? kCount : runtimeCount;
        using Lanes = Rank __attribute__((vector_size(32)));
        constexpr int kLanes = static_cast<int>(sizeof(Lanes) / sizeof(Rank));
        constexpr int kScalarHead = 16;
        // A cofacet of the same diameter needs a vertex within `rank` of every
        // vertex of the simplex: none exists when some vertex has fewer than
        // `count` neighbours within it (the simplex's own count - 1 at most).
        if (count <= d_.nearestDepth()) {
            for (int i = 0; i < count; ++i) {
                if (d_.nearestRank(w[i], count) > rank) return false;
            }
        }
        const Rank* rows[kMaxSimplexVertices];
        for (int i = 0; i < count; ++i) rows[i] = d_.row(w[i]);
        // The top vertices one by one (the search often ends there), reading
        // the ranks from their own rows, which successive searches share and
        // so find in cache; then blocks of lanes of the simplex's rows.
        int v = d_.size() - 1;
        for (const int stop = std::max(v - kScalarHead, -1); v > stop; --v) {
            const Rank* row = d_.row(v);
            Rank farthest = row[w[0]];
            for (int i = 1; i < count; ++i) farthest = std::max(farthest, row[w[i]]);
            if (farthest > rank) continue;
            for (int i = 0; i < count; ++i) toV[i] = row[w[i]];
            return found(w, count, index, rank, v, out, inserted);
        }
        for (; v >= kLanes - 1; v -= kLanes) {
            const int first = v - (kLanes - 1);
            Lanes lanes;
            std::memcpy(&lanes, rows[0] + first, sizeof lanes);
            Lanes beyond = lanes > rank;
            for (int i = 1; i < count; ++i) {
                std::memcpy(&lanes, rows[i] + first, sizeof lanes);
                beyond |= lanes > rank;
            }
            int lane = kLanes - 1;
            while (lane >= 0 && beyond[lane] != 0) --lane;
            if (lane >= 0) {
                for (int i = 0; i < count; ++i) toV[i] = rows[i][first + lane];
                return found(w, count, index, rank, first + lane, out, inserted);
            }
        }
        for (; v >= 0; --v) {
            int i = 0;
            while (i < count && rows[i][v] <= rank) ++i;
            if (i < count) continue;
            for (i = 0; i < count; ++i) toV[i] = rows[i][v];
            return found(w, count, index, rank, v, out, inserted);
        }
        return false;
    }

    bool found(const int* w, int count, Index index, Rank rank, int v, Simplex& out,
               int& inserted) const noexcept {
        // The vertices above v move up one position in the number system.
        int j = 0;
        for (; j < count && w[j] > v; ++j) index += b_(w[j], count - j + 1) - b_(w[j], count - j);
        out = Simplex{index + b_(v, count + 1 - j), rank};
        inserted = v;
        return true;
    }

    const DenseDistanceMatrix& d_;
    const Binomials& b_;
};

template <class Index>
class CoboundaryEnumerator<SparseDistanceMatrix, Index> {
public:
    using Binomials = BasicBinomialTable<Index>;
    using Simplex = BasicSimplex<Index>;

    CoboundaryEnumerator(const SparseDistanceMatrix& distances, const Binomials& binomials)
        : d_(distances), b_(binomials) {}

    const SparseDistanceMatrix& distances() const noexcept { return d_; }
    const Binomials& binomials() const noexcept { return b_; }

    // Only the common neighbours of the simplex's vertices: their sorted rows
    // are walked from the end together, driven by the shortest one.
    template <class Visit>
    void forEachCofacet(const int* w, int count, Index index, Rank rank, bool upperOnly, Visit&& visit) const {
        std::int64_t pos[kMaxSimplexVertices];
        std::int64_t first[kMaxSimplexVertices];
        int driver = 0;
        first[0] = d_.begin(w[0]);
        pos[0] = d_.end(w[0]) - 1;
        for (int i = 1; i < count; ++i) {
            first[i] = d_.begin(w[i]);
            pos[i] = d_.end(w[i]) - 1;
            if (pos[i] - first[i] < pos[driver] - first[driver]) driver = i;
        }
        const std::int32_t* nb = d_.neighbours();
        const Rank* rk = d_.ranks();
        const int top = w[0];
        Index above = 0;
        Index below = index;
        int j = 0;
        const std::int64_t driverFirst = first[driver];
        for (std::int64_t p = pos[driver]; p >= driverFirst; --p) {
            const int v = nb[p];
            if (upperOnly && v < top) return;
            Rank r = std::max(rank, rk[p]);
            int i = 0;
            for (; i < count; ++i) {
                if (i == driver) continue;
                std::int64_t q = pos[i];
                const std::int64_t f = first[i];
                while (q >= f && nb[q] > v) --q;
                pos[i] = q;
                if (q < f) return;  // a row is exhausted: no common neighbour is left
                if (nb[q] != v) break;
                r = std::max(r, rk[q]);
            }
            if (i < count) continue;
            while (j < count && w[j] > v) {
                below -= b_(w[j], count - j);
                above += b_(w[j], count - j + 1);
                ++j;
            }
            const auto rankTo = [&pos, rk, p, driver](int k) { return rk[k == driver ? p : pos[k]]; };
            if (!visit(r, above + b_(v, count + 1 - j) + below, v, rankTo)) return;
        }
    }

    // As for the dense matrix: the earliest cofacet whose new edges are all
    // at most `rank`, found on the walk over the common neighbours.
    bool earliestCofacetWithin(const int* w, int count, Index index, Rank rank, Simplex& out, int& inserted,
                               Rank* toV) const {
        bool any = false;
        forEachCofacet(w, count, index, rank, false, [&](Rank r, Index cofacet, int v, const auto& rankTo) {
            if (r != rank) return true;
            out = Simplex{cofacet, r};
            inserted = v;
            for (int i = 0; i < count; ++i) toV[i] = rankTo(i);
            any = true;
            return false;
        });
        return any;
    }

private:
    const SparseDistanceMatrix& d_;
    const Binomials& b_;
};

}  // namespace trelk::persistence::cohomology
