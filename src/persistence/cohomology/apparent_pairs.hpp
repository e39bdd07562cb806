#pragma once

#include <cstdint>

#include "persistence/cohomology/coboundary_enumerator.hpp"
#include "persistence/cohomology/filtration_key.hpp"

namespace trelk::persistence::cohomology {

// Zero-persistence apparent pairs (sigma, tau): tau is the earliest cofacet of
// sigma and has sigma's diameter, and sigma is the latest facet of tau. Such a
// pair is a pair of the reduction that needs no column operation; both tests
// are local scans with exact diameters (ranks).
//
// Simplices are given by their vertices in descending order, their vertex
// count and their index (of the type Index) and rank.
template <class Distances, class Index = std::uint64_t>
class ApparentPairs {
public:
    using Simplex = BasicSimplex<Index>;

    explicit ApparentPairs(const CoboundaryEnumerator<Distances, Index>& cofacets) : cofacets_(cofacets) {}

    // The earliest cofacet of sigma if it has sigma's diameter; `inserted`
    // receives the vertex it adds.
    bool zeroPivotCofacet(const int* w, int count, const Simplex& sigma, Simplex& out, int& inserted) const {
        Rank toV[kMaxSimplexVertices];
        return cofacets_.earliestCofacetWithin(w, count, sigma.index, sigma.rank, out, inserted, toV);
    }

    // The latest facet of tau if it has tau's diameter; `removed` receives the
    // position (in u) of the vertex it leaves out. Facets are visited from the
    // smallest index up (the top vertex removed first): among facets of equal
    // diameter the smallest index is the latest in the filtration.
    bool zeroPivotFacet(const int* u, int count, const Simplex& tau, Simplex& out, int& removed) const {
        const auto& binom = cofacets_.binomials();
        // Pairs of a vertex and an edge are dimension 0's business (Kruskal).
        if (count <= 2) return false;
        // A facet keeps tau's diameter when some pair of vertices at that
        // distance avoids the removed vertex: fewer diameter pairs touch it
        // than there are diameter pairs.
        int touching[kMaxSimplexVertices];
        const int pairs = pairsAtRank(u, count, tau.rank, nullptr, touching);
        for (int t = 0; t < count; ++t) {
            if (touching[t] == pairs) continue;
            // Index of the facet without u[t]: the vertices above it move down one position.
            Index index = 0;
            for (int i = 0; i < count; ++i) {
                if (i < t) index += binom(u[i], count - 1 - i);
                else if (i > t) index += binom(u[i], count - i);
            }
            removed = t;
            out = Simplex{index, tau.rank};
            return true;
        }
        return false;
    }

    // The cofacet tau with which sigma forms a zero apparent pair, if any:
    // the earliest cofacet tau = sigma + v has sigma's diameter, and no facet
    // before sigma in tau's facet order (those without a vertex of sigma above
    // v) keeps that diameter, i.e. every vertex of sigma above v lies on every
    // pair of vertices of tau at that diameter.
    bool zeroApparentCofacet(const int* w, int count, const Simplex& sigma, Simplex& tau) const {
        Rank toV[kMaxSimplexVertices];
        int v;
        if (!cofacets_.earliestCofacetWithin(w, count, sigma.index, sigma.rank, tau, v, toV)) return false;
        int above = 0;
        while (above < count && w[above] > v) ++above;
        if (above == 0) return true;  // sigma is tau's first facet
        int touching[kMaxSimplexVertices];
        const int pairs = pairsAtRank(w, count, sigma.rank, toV, touching);
        for (int i = 0; i < above; ++i) {
            if (touching[i] != pairs) return false;
        }
        return true;
    }

    // The facet sigma with which tau forms a zero apparent pair, if any.
    bool zeroApparentFacet(const int* u, int count, const Simplex& tau, Simplex& sigma) const {
        int removed;
        if (!zeroPivotFacet(u, count, tau, sigma, removed)) return false;
        int w[kMaxSimplexVertices];
        for (int i = 0, o = 0; i < count; ++i) {
            if (i != removed) w[o++] = u[i];
        }
        Simplex cofacet;
        int v;
        return zeroPivotCofacet(w, count - 1, sigma, cofacet, v) && cofacet.index == tau.index;
    }

    // u = w with v inserted, all descending.
    static void insertVertex(const int* w, int count, int v, int* u) noexcept {
        int i = 0;
        for (; i < count && w[i] > v; ++i) u[i] = w[i];
        u[i] = v;
        for (; i < count; ++i) u[i + 1] = w[i];
    }

private:
    // The pairs of vertices at the given rank among w[0 .. count) and, when
    // toExtra is given, one more vertex at ranks toExtra[i] from w[i];
    // touching[i] receives how many of them contain w[i].
    int pairsAtRank(const int* w, int count, Rank rank, const Rank* toExtra, int* touching) const {
        const auto& dist = cofacets_.distances();
        int pairs = 0;
        for (int a = 0; a < count; ++a) touching[a] = 0;
        for (int a = 0; a < count; ++a) {
            if (toExtra != nullptr && toExtra[a] == rank) {
                ++touching[a];
                ++pairs;
            }
            for (int b = a + 1; b < count; ++b) {
                if (dist(w[a], w[b]) == rank) {
                    ++touching[a];
                    ++touching[b];
                    ++pairs;
                }
            }
        }
        return pairs;
    }

    const CoboundaryEnumerator<Distances, Index>& cofacets_;
};

}  // namespace trelk::persistence::cohomology
