#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "persistence/cohomology/binomial_table.hpp"

namespace {

using trelk::persistence::cohomology::BinomialTable;
using trelk::persistence::cohomology::WideBinomialTable;
using trelk::persistence::cohomology::WideIndex;

// Index of a simplex from its vertices (descending), by the definition:
// sum of binom(v_i, count - i), with binomials computed without the table
// (in 128 bits, for the counts and vertices used here).
WideIndex indexOf(const std::vector<int>& vertices) {
    WideIndex index = 0;
    const int count = static_cast<int>(vertices.size());
    for (int i = 0; i < count; ++i) {
        const int k = count - i;
        WideIndex b = 1;
        for (int j = 1; j <= k; ++j) b = b * static_cast<unsigned>(vertices[i] - k + j) / static_cast<unsigned>(j);
        if (vertices[i] < k) b = 0;
        index += b;
    }
    return index;
}

// Simplices of `count` vertices among n: the extremes of the index range and
// random ones, half of them near the top of the vertex range.
std::vector<std::vector<int>> sampleSimplices(int n, int count, std::mt19937& rng) {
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
            const int x = trial % 2 == 0 ? static_cast<int>(rng() % static_cast<unsigned>(n))
                                         : n - 1 - static_cast<int>(rng() % std::min(n, 40));
            bool fresh = true;
            for (const int y : v) fresh = fresh && y != x;
            if (fresh) v.push_back(x);
        }
        std::sort(v.rbegin(), v.rend());
        cases.push_back(v);
    }
    return cases;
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
            for (const auto& vertices : sampleSimplices(n, count, rng)) {
                std::vector<int> decoded(count);
                table.decode(static_cast<std::uint64_t>(indexOf(vertices)), count, n, decoded.data());
                ASSERT_EQ(decoded, vertices) << "n " << n << " count " << count;
            }
        }
    }
}

// The same with 128-bit indices, up to counts whose indices need more than
// 64 bits.
TEST(BinomialTable, WideTableDecodesIndicesBeyond64Bits) {
    std::mt19937 rng(6);
    for (const auto& [n, count] : {std::pair{3, 2}, std::pair{10, 5}, std::pair{1000, 3}, std::pair{1000, 8},
                                  std::pair{1000, 12}, std::pair{200000, 4}, std::pair{200000, 5}}) {
        const WideBinomialTable table(n, count);
        for (const auto& vertices : sampleSimplices(n, count, rng)) {
            std::vector<int> decoded(count);
            table.decode(indexOf(vertices), count, n, decoded.data());
            ASSERT_EQ(decoded, vertices) << "n " << n << " count " << count;
        }
    }
    // binom(200000, 5) is about 2.7e24.
    EXPECT_GT(WideBinomialTable(200000, 5)(200000, 5) >> 64, WideIndex{0});
}

// The most vertices whose binomials stay below the all-ones pattern of 64 and
// of 128 bits, as exact integer arithmetic gives them.
TEST(BinomialTable, IndexableVertices) {
    struct Case {
        int n;
        int narrow;
        int wide;
    };
    for (const Case c : {Case{1, 1, 1}, Case{10, 10, 10}, Case{67, 67, 67}, Case{68, 30, 68}, Case{100, 17, 100},
                         Case{131, 14, 131}, Case{132, 14, 63}, Case{1000, 7, 18}, Case{20000, 4, 10},
                         Case{500000, 3, 7}, Case{2147483647, 2, 4}}) {
        EXPECT_EQ(BinomialTable::maxIndexableVertices(c.n), c.narrow) << c.n;
        EXPECT_EQ(WideBinomialTable::maxIndexableVertices(c.n), c.wide) << c.n;
    }
    EXPECT_THROW(BinomialTable(68, 31), std::overflow_error);
    EXPECT_THROW(WideBinomialTable(132, 64), std::overflow_error);
}

}  // namespace
