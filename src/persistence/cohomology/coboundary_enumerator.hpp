#pragma once

#include <algorithm>
#include <cstdint>

#include "persistence/cohomology/binomial_table.hpp"
#include "persistence/cohomology/distance_matrix.hpp"
#include "persistence/cohomology/simplex_entry.hpp"

namespace trelk::persistence::cohomology {

// Enumerates the cofacets within the radius of a simplex, given by its
// vertices in descending order, its index and its diameter. A cofacet inserts
// one vertex v; its index is formed by arithmetic on the simplex's index (the
// vertices above v move up one position in the number system), never by
// decoding. Cofacets come in descending index order (v from n - 1 down), so
// among cofacets of equal diameter the earliest in the filtration comes first.
//
// visit(diameter, index, v) returns false to stop the enumeration. With
// upperOnly, only vertices above the simplex's top vertex are inserted (each
// simplex is then produced exactly once by a depth-first walk from the vertices).
template <class Distances>
class CoboundaryEnumerator;

template <>
class CoboundaryEnumerator<DenseDistanceMatrix> {
public:
    CoboundaryEnumerator(const DenseDistanceMatrix& distances, const BinomialTable& binomials, double radius)
        : d_(distances), b_(binomials), radius_(radius) {}

    const DenseDistanceMatrix& distances() const noexcept { return d_; }
    const BinomialTable& binomials() const noexcept { return b_; }
    int size() const noexcept { return d_.size(); }

    template <class Visit>
    void forEachCofacet(const int* w, int count, std::uint64_t index, double diameter, bool upperOnly,
                        Visit&& visit) const {
        const double r = radius_;
        const double* rows[kMaxSimplexVertices];
        for (int i = 0; i < count; ++i) rows[i] = d_.row(w[i]);
        std::uint64_t above = 0;
        std::uint64_t below = index;
        int v = d_.size() - 1;
        // Segment j: the vertices w[0 .. j) lie above v, w[j .. count) below it.
        for (int j = 0;; ++j) {
            const int lo = j < count ? w[j] + 1 : 0;
            const int column = count + 1 - j;  // position of v in the cofacet, plus one
            for (; v >= lo; --v) {
                const double* rowV = d_.row(v);
                double diam = diameter;
                int i = 0;
                for (; i < j; ++i) {
                    const double dist = rowV[w[i]];
                    if (!(dist <= r)) break;
                    diam = std::max(diam, dist);
                }
                if (i < j) continue;
                for (; i < count; ++i) {
                    const double dist = rows[i][v];
                    if (!(dist <= r)) break;
                    diam = std::max(diam, dist);
                }
                if (i < count) continue;
                if (!visit(diam, above + b_(v, column) + below, v)) return;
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
    double radius_;
};

template <>
class CoboundaryEnumerator<SparseDistanceMatrix> {
public:
    // Every length of the matrix must be within the radius.
    CoboundaryEnumerator(const SparseDistanceMatrix& distances, const BinomialTable& binomials, double /*radius*/)
        : d_(distances), b_(binomials) {}

    const SparseDistanceMatrix& distances() const noexcept { return d_; }
    const BinomialTable& binomials() const noexcept { return b_; }
    int size() const noexcept { return d_.size(); }

    // The common neighbours of the simplex's vertices, found by walking their
    // sorted rows from the end together, driven by the shortest row.
    template <class Visit>
    void forEachCofacet(const int* w, int count, std::uint64_t index, double diameter, bool upperOnly,
                        Visit&& visit) const {
        std::int64_t pos[kMaxSimplexVertices];
        std::int64_t first[kMaxSimplexVertices];
        int driver = 0;
        for (int i = 0; i < count; ++i) {
            first[i] = d_.begin(w[i]);
            pos[i] = d_.end(w[i]) - 1;
            if (pos[i] - first[i] < pos[driver] - first[driver]) driver = i;
        }
        const std::int32_t* nb = d_.neighbours();
        const double* len = d_.lengths();
        const int top = w[0];
        std::uint64_t above = 0;
        std::uint64_t below = index;
        int j = 0;
        const std::int64_t driverFirst = first[driver];
        for (std::int64_t p = pos[driver]; p >= driverFirst; --p) {
            const int v = nb[p];
            if (upperOnly && v < top) return;
            double diam = std::max(diameter, len[p]);
            int i = 0;
            for (; i < count; ++i) {
                if (i == driver) continue;
                std::int64_t q = pos[i];
                const std::int64_t f = first[i];
                while (q >= f && nb[q] > v) --q;
                pos[i] = q;
                if (q < f) return;  // a row is exhausted: no common neighbour is left
                if (nb[q] != v) break;
                diam = std::max(diam, len[q]);
            }
            if (i < count) continue;
            while (j < count && w[j] > v) {
                below -= b_(w[j], count - j);
                above += b_(w[j], count - j + 1);
                ++j;
            }
            if (!visit(diam, above + b_(v, count + 1 - j) + below, v)) return;
        }
    }

private:
    const SparseDistanceMatrix& d_;
    const BinomialTable& b_;
};

}  // namespace trelk::persistence::cohomology
