#pragma once

// A plain persistence reference for the exact engine's tests: a dense boundary
// matrix over the two-element field, reduced left to right by searching the
// earlier columns for an equal pivot.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "core/pair.hpp"

namespace trelk::testing {

struct ReferenceEntry {
    std::vector<int> vertices;  // sorted, distinct
    double value = 0.0;
};

// One interval with the indices of its simplices; death_index -1 for an
// essential class.
using ReferencePair = std::tuple<int, int, int, double, double>;  // dimension, birth_index, death_index, birth, death

struct ReferencePersistence {
    std::vector<ReferencePair> pairs;  // sorted
    std::vector<std::size_t> betti;
    std::uint64_t additions = 0;
};

inline bool isCodimOneFace(const std::vector<int>& face, const std::vector<int>& of) {
    return face.size() + 1 == of.size() && std::includes(of.begin(), of.end(), face.begin(), face.end());
}

// Persistence of the entries taken in the given order. Column j holds the
// earlier entries that are codimension-1 faces of entry j. Pairs of dimension
// above max_dim are left out, and so are pairs dying above 0 after less than 1e-5.
inline ReferencePersistence referencePersistence(const std::vector<ReferenceEntry>& entries, std::size_t max_dim) {
    const std::size_t n = entries.size();
    std::vector<std::vector<char>> column(n, std::vector<char>(n, 0));
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (isCodimOneFace(entries[i].vertices, entries[j].vertices)) column[j][i] = 1;
        }
    }
    const auto low = [&](std::size_t j) {
        for (std::size_t i = n; i > 0; --i) {
            if (column[j][i - 1]) return static_cast<int>(i - 1);
        }
        return -1;
    };
    ReferencePersistence out;
    std::vector<int> lows(n, -1);
    for (std::size_t j = 0; j < n; ++j) {
        for (;;) {
            const int l = low(j);
            if (l < 0) break;
            std::size_t k = 0;
            while (k < j && lows[k] != l) ++k;
            if (k == j) break;
            for (std::size_t i = 0; i < n; ++i) column[j][i] ^= column[k][i];
            ++out.additions;
        }
        lows[j] = low(j);
    }
    const auto dimension = [&](std::size_t i) { return static_cast<int>(entries[i].vertices.size()) - 1; };
    const auto keep = [](double birth, double death) {
        return !(death > 0.0 && std::fabs(death - birth) < 1e-5);
    };
    for (std::size_t j = 0; j < n; ++j) {
        const bool killed = std::find(lows.begin(), lows.end(), static_cast<int>(j)) != lows.end();
        if (lows[j] >= 0) {
            const auto b = static_cast<std::size_t>(lows[j]);
            if (dimension(b) <= static_cast<int>(max_dim) && keep(entries[b].value, entries[j].value)) {
                out.pairs.emplace_back(dimension(b), lows[j], static_cast<int>(j), entries[b].value, entries[j].value);
            }
        } else if (!killed && dimension(j) <= static_cast<int>(max_dim)) {
            out.pairs.emplace_back(dimension(j), static_cast<int>(j), -1, entries[j].value, INFINITY);
        }
    }
    std::sort(out.pairs.begin(), out.pairs.end());
    int top = 0;
    for (const ReferencePair& p : out.pairs) top = std::max(top, std::get<0>(p));
    out.betti.assign(static_cast<std::size_t>(top) + 1, 0);
    for (const ReferencePair& p : out.pairs) {
        if (std::get<2>(p) < 0) ++out.betti[static_cast<std::size_t>(std::get<0>(p))];
    }
    return out;
}

// An engine's pairs in the reference's form, sorted.
inline std::vector<ReferencePair> asReference(const std::vector<Pair>& pairs) {
    std::vector<ReferencePair> out;
    for (const Pair& p : pairs) out.emplace_back(p.dimension, p.birth_simplex, p.death_simplex, p.birth, p.death);
    std::sort(out.begin(), out.end());
    return out;
}

// (dimension, birth, death, birth_simplex, death_simplex) of each pair, in list order.
using PairFields = std::tuple<int, double, double, int, int>;
inline std::vector<PairFields> fields(const std::vector<Pair>& pairs) {
    std::vector<PairFields> out;
    for (const Pair& p : pairs) out.emplace_back(p.dimension, p.birth, p.death, p.birth_simplex, p.death_simplex);
    return out;
}

}  // namespace trelk::testing
