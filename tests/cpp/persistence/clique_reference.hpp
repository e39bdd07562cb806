#pragma once

// Brute-force flag complexes for tests: every set of points whose pairwise
// distances are all within a radius, found by trying each larger point in
// turn against every member, with its longest edge.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <vector>

#include "core/algebra/simplicial_complex.hpp"

namespace trelk::testing {

using CliqueMap = std::map<std::vector<int>, double>;

// Distance of points i and j of a row-major cloud (squares summed in
// coordinate order, as every distance of the engine).
inline double pointDistance(const std::vector<double>& points, std::size_t dim, std::size_t i, std::size_t j) {
    double s = 0.0;
    for (std::size_t k = 0; k < dim; ++k) {
        const double t = points[i * dim + k] - points[j * dim + k];
        s += t * t;
    }
    return std::sqrt(s);
}

// Cliques of 1 .. maxVertices of the given points (ids in `ids`, the vertex
// ids to report, one per point) within `radius`, keyed by ascending ids.
inline CliqueMap bruteForceCliques(const std::vector<double>& points, std::size_t dim, const std::vector<int>& ids,
                                   double radius, std::size_t maxVertices) {
    const std::size_t n = ids.size();
    CliqueMap out;
    std::vector<std::size_t> members;
    auto grow = [&](auto&& self, double diameter) -> void {
        std::vector<int> key;
        for (const std::size_t m : members) key.push_back(ids[m]);
        std::sort(key.begin(), key.end());
        out[key] = diameter;
        if (members.size() == maxVertices) return;
        for (std::size_t w = members.back() + 1; w < n; ++w) {
            double d = diameter;
            bool inside = true;
            for (const std::size_t u : members) {
                const double e = pointDistance(points, dim, u, w);
                if (!(e <= radius)) {
                    inside = false;
                    break;
                }
                d = std::max(d, e);
            }
            if (!inside) continue;
            members.push_back(w);
            self(self, d);
            members.pop_back();
        }
    };
    for (std::size_t v = 0; v < n && maxVertices > 0; ++v) {
        members = {v};
        grow(grow, 0.0);
    }
    return out;
}

inline CliqueMap cliquesOf(const algebra::SimplicialComplex& complex) {
    CliqueMap out;
    complex.forEachSimplex([&](const algebra::Simplex& s, double f) { out[s.vertices()] = f; });
    return out;
}

// Number of cliques per dimension (vertex count - 1).
inline std::vector<std::size_t> countsPerDimension(const CliqueMap& cliques) {
    std::vector<std::size_t> counts;
    for (const auto& [key, value] : cliques) {
        if (counts.size() < key.size()) counts.resize(key.size(), 0);
        ++counts[key.size() - 1];
    }
    return counts;
}

}  // namespace trelk::testing
