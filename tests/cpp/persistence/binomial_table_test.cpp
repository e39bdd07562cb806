#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "persistence/cohomology/binomial_table.hpp"

namespace {

using trelk::persistence::cohomology::BinomialTable;

// Index of a simplex from its vertices (descending), by the definition:
// sum of binom(v_i, count - i), with binomials computed without the table.
std::uint64_t indexOf(const std::vector<int>& vertices) {
    std::uint64_t index = 0;
    const int count = static_cast<int>(vertices.size());
    for (int i = 0; i < count; ++i) {
        const int k = count - i;
        unsigned __int128 b = 1;
        for (int j = 1; j <= k; ++j) b = b * static_cast<unsigned>(vertices[i] - k + j) / static_cast<unsigned>(j);
        if (vertices[i] < k) b = 0;
        index += static_cast<std::uint64_t>(b);
    }
    return index;
}

// Decoding recovers the vertices, in particular near the ends of the vertex
// range and for the largest indices, where the floating-point first guesses
// of the 2- and 3-vertex steps are least exact.
TEST(BinomialTable, DecodeInvertsTheIndex) {
    std::mt19937 rng(5);
    for (const int n : {3, 10, 1000, 200000, 500000}) {
        for (const int count : {1, 2, 3, 4, 5}) {
            if (count > n || count > BinomialTable::maxIndexableVertices(n)) continue;
            const BinomialTable table(n, count);
            std::vector<std::vector<int>> cases;
            std::vector<int> top(count), bottom(count);
            for (int i = 0; i < count; ++i) {
                top[i] = n - 1 - i;        // the largest index
                bottom[i] = count - 1 - i;  // index 0
            }
            cases.push_back(top);
            cases.push_back(bottom);
            for (int trial = 0; trial < 2000; ++trial) {
                std::vector<int> v;
                while (static_cast<int>(v.size()) < count) {
                    // Half the draws near the top of the range.
                    const int x = trial % 2 == 0 ? static_cast<int>(rng() % static_cast<unsigned>(n))
                                                 : n - 1 - static_cast<int>(rng() % std::min(n, 40));
                    bool fresh = true;
                    for (const int y : v) fresh = fresh && y != x;
                    if (fresh) v.push_back(x);
                }
                std::sort(v.rbegin(), v.rend());
                cases.push_back(v);
            }
            for (const auto& vertices : cases) {
                std::vector<int> decoded(count);
                table.decode(indexOf(vertices), count, n, decoded.data());
                ASSERT_EQ(decoded, vertices) << "n " << n << " count " << count;
            }
        }
    }
}

}  // namespace
