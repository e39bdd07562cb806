#pragma once

#include <algorithm>
#include <cstdint>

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
// vertices then produces every simplex exactly once.
template <class Distances>
class CoboundaryEnumerator;

template <>
class CoboundaryEnumerator<DenseDistanceMatrix> {
public:
    CoboundaryEnumerator(const DenseDistanceMatrix& distances, const BinomialTable& binomials)
        : d_(distances), b_(binomials) {}

    const DenseDistanceMatrix& distances() const noexcept { return d_; }
    const BinomialTable& binomials() const noexcept { return b_; }

    // Every v is tried: the ranks to the simplex's vertices are read from
    // their contiguous rows, and one maximum tells both the diameter and
    // whether an edge is missing (kNoEdge is the largest rank).
    template <class Visit>
    void forEachCofacet(const int* w, int count, std::uint64_t index, Rank rank, bool upperOnly,
                        Visit&& visit) const {
        const Rank* rows[kMaxSimplexVertices];
        for (int i = 0; i < count; ++i) rows[i] = d_.row(w[i]);
        std::uint64_t above = 0;
        std::uint64_t below = index;
        int v = d_.size() - 1;
        // Segment j: the vertices w[0 .. j) lie above v, w[j .. count) below it.
        for (int j = 0;; ++j) {
            const int lo = j < count ? w[j] + 1 : 0;
            const std::uint64_t* binomV = b_.column(count + 1 - j);  // binom(v, position of v + 1)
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

private:
    const DenseDistanceMatrix& d_;
    const BinomialTable& b_;
};

template <>
class CoboundaryEnumerator<SparseDistanceMatrix> {
public:
    CoboundaryEnumerator(const SparseDistanceMatrix& distances, const BinomialTable& binomials)
        : d_(distances), b_(binomials) {}

    const SparseDistanceMatrix& distances() const noexcept { return d_; }
    const BinomialTable& binomials() const noexcept { return b_; }

    // Only the common neighbours of the simplex's vertices: their sorted rows
    // are walked from the end together, driven by the shortest one.
    template <class Visit>
    void forEachCofacet(const int* w, int count, std::uint64_t index, Rank rank, bool upperOnly,
                        Visit&& visit) const {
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
        std::uint64_t above = 0;
        std::uint64_t below = index;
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

private:
    const SparseDistanceMatrix& d_;
    const BinomialTable& b_;
};

}  // namespace trelk::persistence::cohomology
