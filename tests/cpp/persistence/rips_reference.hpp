#pragma once

// A plain reference for Vietoris-Rips persistence, for tests only: the complex
// is enumerated explicitly (cliques of the radius graph up to a dimension),
// ordered by (diameter, dimension, vertices) and its boundary matrix reduced
// column by column over the two-element field (homology). It then applies the
// engine's output conventions to the exact pairs.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/pair.hpp"

namespace trelk::testing {

// Euclidean distances row by row (i < j), differences, products, then sums.
inline std::vector<double> condensedDistances(const std::vector<double>& points, int dim) {
    const int n = static_cast<int>(points.size()) / dim;
    std::vector<double> d;
    d.reserve(static_cast<std::size_t>(n) * (n > 0 ? n - 1 : 0) / 2);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < dim; ++k) {
                const double t = points[i * dim + k] - points[j * dim + k];
                s += t * t;
            }
            d.push_back(std::sqrt(s));
        }
    }
    return d;
}

inline double condensedAt(const std::vector<double>& condensed, int n, int i, int j) {
    if (i > j) std::swap(i, j);
    const std::int64_t ii = i;
    return condensed[static_cast<std::size_t>(ii * n - ii * (ii + 1) / 2 + (j - i - 1))];
}

inline double roundToMillionths(double x) { return std::floor(x * 1e6 + 0.5) * 1e-6; }

struct ReferenceResult {
    std::vector<Pair> pairs;
    std::vector<std::size_t> betti;
};

// Pairs of dimension 0 .. maxDim (dimension 0 always) of the complex of all
// cliques with at most maxDim + 2 vertices whose edges are <= radius.
inline ReferenceResult referenceRipsPersistence(const std::vector<double>& condensed, int n, int maxDim,
                                                double radius) {
    const int topVertices = std::max(maxDim, 0) + 2;
    struct Simplex {
        std::vector<int> v;
        double diameter;
    };
    std::vector<Simplex> simplices;
    std::vector<int> current;
    // Cliques by inserting ever larger vertices.
    auto grow = [&](auto&& self, double diameter) -> void {
        simplices.push_back({current, diameter});
        if (static_cast<int>(current.size()) == topVertices) return;
        for (int w = current.back() + 1; w < n; ++w) {
            double d = diameter;
            bool ok = true;
            for (int u : current) {
                const double e = condensedAt(condensed, n, u, w);
                if (!(e <= radius)) {
                    ok = false;
                    break;
                }
                d = std::max(d, e);
            }
            if (!ok) continue;
            current.push_back(w);
            self(self, d);
            current.pop_back();
        }
    };
    for (int v = 0; v < n; ++v) {
        current = {v};
        grow(grow, 0.0);
    }
    std::sort(simplices.begin(), simplices.end(), [](const Simplex& a, const Simplex& b) {
        return std::make_tuple(a.diameter, a.v.size(), a.v) < std::make_tuple(b.diameter, b.v.size(), b.v);
    });
    std::map<std::vector<int>, int> position;
    for (std::size_t i = 0; i < simplices.size(); ++i) position[simplices[i].v] = static_cast<int>(i);

    const std::size_t m = simplices.size();
    std::vector<std::vector<int>> columns(m);  // ascending row positions
    for (std::size_t j = 0; j < m; ++j) {
        const auto& v = simplices[j].v;
        if (v.size() < 2) continue;
        for (std::size_t drop = 0; drop < v.size(); ++drop) {
            std::vector<int> facet;
            for (std::size_t k = 0; k < v.size(); ++k) {
                if (k != drop) facet.push_back(v[k]);
            }
            columns[j].push_back(position.at(facet));
        }
        std::sort(columns[j].begin(), columns[j].end());
    }
    std::vector<int> ownerOfLow(m, -1);
    std::vector<bool> paired(m, false);
    ReferenceResult result;
    struct Exact {
        int dim;
        double birth;
        double death;
    };
    std::vector<Exact> exact;
    for (std::size_t j = 0; j < m; ++j) {
        auto& col = columns[j];
        while (!col.empty() && ownerOfLow[col.back()] >= 0) {
            const auto& other = columns[ownerOfLow[col.back()]];
            std::vector<int> sum;
            std::set_symmetric_difference(col.begin(), col.end(), other.begin(), other.end(),
                                          std::back_inserter(sum));
            col.swap(sum);
        }
        if (col.empty()) continue;
        const int low = col.back();
        ownerOfLow[low] = static_cast<int>(j);
        paired[low] = paired[j] = true;
        exact.push_back({static_cast<int>(simplices[low].v.size()) - 1, simplices[low].diameter,
                         simplices[j].diameter});
    }
    const std::size_t bettiLength = maxDim < 0 ? 0 : static_cast<std::size_t>(maxDim) + 1;
    result.betti.assign(bettiLength, 0);
    for (std::size_t i = 0; i < m; ++i) {
        const int dim = static_cast<int>(simplices[i].v.size()) - 1;
        if (paired[i] || dim > std::max(maxDim, 0)) continue;
        exact.push_back({dim, simplices[i].diameter, std::numeric_limits<double>::infinity()});
        if (static_cast<std::size_t>(dim) < bettiLength) ++result.betti[dim];
    }
    for (const Exact& e : exact) {
        if (e.dim > std::max(maxDim, 0)) continue;
        double birth = e.birth;
        double death = e.death;
        if (e.dim == 0) {
            if (death == 0.0) continue;  // a merge at length 0 reports nothing
            birth = 0.0;
        } else {
            if (e.dim >= 2) birth = roundToMillionths(birth);
            if (!std::isinf(death)) death = roundToMillionths(death);
        }
        // Short pairs go, except the zero-length (0, 0) of coincident points.
        const bool zeroLength = birth == 0.0 && death == 0.0;
        if (!zeroLength && death - birth > -1e-5 && death - birth < 1e-5) continue;
        result.pairs.push_back(Pair{birth, death, e.dim, -1, -1});
    }
    return result;
}

inline void sortPairs(std::vector<Pair>& pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
    });
}

inline std::vector<Pair> sortedPairs(std::vector<Pair> pairs) {
    sortPairs(pairs);
    return pairs;
}

// Exact pairs (explicit-complex paths) rounded as the cohomology reports
// them: births of dimension >= 2 and finite deaths of dimension >= 1 to
// millionths, then sorted by (dimension, birth, death).
inline std::vector<Pair> quantisedAndSorted(std::vector<Pair> pairs) {
    for (Pair& p : pairs) {
        if (p.dimension >= 2) p.birth = roundToMillionths(p.birth);
        if (p.dimension >= 1 && !std::isinf(p.death)) p.death = roundToMillionths(p.death);
    }
    sortPairs(pairs);
    return pairs;
}

}  // namespace trelk::testing
