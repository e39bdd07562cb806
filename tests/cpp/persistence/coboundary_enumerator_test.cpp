#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "persistence/cohomology/binomial_table.hpp"
#include "persistence/cohomology/coboundary_enumerator.hpp"
#include "persistence/cohomology/distance_matrix.hpp"

namespace {

using namespace trelk::persistence::cohomology;

std::uint64_t indexOf(std::vector<int> vertices, const BinomialTable& binomials) {
    std::sort(vertices.rbegin(), vertices.rend());
    std::uint64_t index = 0;
    const int count = static_cast<int>(vertices.size());
    for (int i = 0; i < count; ++i) index += binomials(vertices[i], count - i);
    return index;
}

// The earliest cofacet within a rank (at least the simplex's diameter), on
// both representations, against a plain search: the largest vertex outside
// the simplex whose edges to all of its vertices are at most the rank. Ranks from a small range (many ties,
// many missing edges), sizes that put the answer in the scalar head, in
// blocks of lanes and in the tail, simplices whose vertices have too few
// neighbours within the rank.
TEST(CoboundaryEnumerator, EarliestCofacetWithinARank) {
    std::mt19937 rng(3);
    for (const int n : {5, 23, 40, 77}) {
        for (const int missing : {0, 3, 6}) {  // of 8 rank values, this many mean "no edge"
            DenseDistanceMatrix dense(n);
            std::vector<std::int64_t> degree(static_cast<std::size_t>(n), 0);
            std::vector<std::vector<Rank>> rank(n, std::vector<Rank>(n, kNoEdge));
            for (int i = 0; i < n; ++i) {
                for (int j = i + 1; j < n; ++j) {
                    const Rank r = static_cast<Rank>(rng() % 8);
                    if (static_cast<int>(r) < missing) continue;
                    rank[i][j] = rank[j][i] = r;
                    dense.set(i, j, r);
                    ++degree[i];
                    ++degree[j];
                }
            }
            SparseDistanceMatrix sparse(degree);
            for (int i = 0; i < n; ++i) {
                for (int j = i + 1; j < n; ++j) {
                    if (rank[i][j] == kNoEdge) continue;
                    sparse.append(i, j, rank[i][j]);
                    sparse.append(j, i, rank[i][j]);
                }
            }
            sparse.finish();
            dense.rankNearest(5);
            const BinomialTable binomials(n, 6);
            const CoboundaryEnumerator<DenseDistanceMatrix> denseCofacets(dense, binomials);
            const CoboundaryEnumerator<SparseDistanceMatrix> sparseCofacets(sparse, binomials);
            for (int trial = 0; trial < 2000; ++trial) {
                const int count = 1 + trial % std::min(5, n - 1);
                std::vector<int> w;
                while (static_cast<int>(w.size()) < count) {
                    const int x = static_cast<int>(rng() % static_cast<unsigned>(n));
                    if (std::find(w.begin(), w.end(), x) == w.end()) w.push_back(x);
                }
                std::sort(w.rbegin(), w.rend());
                // A simplex of the complex and a rank at least its diameter.
                Rank diameter = 0;
                for (const int x : w) {
                    for (const int y : w) diameter = x == y ? diameter : std::max(diameter, rank[x][y]);
                }
                if (diameter == kNoEdge) continue;
                const Rank within = std::min<Rank>(7, diameter + static_cast<Rank>(rng() % 3));
                int expected = -1;
                for (int v = n - 1; v >= 0 && expected < 0; --v) {
                    bool ok = std::find(w.begin(), w.end(), v) == w.end();
                    for (const int x : w) ok = ok && rank[v][x] <= within;
                    if (ok) expected = v;
                }
                const std::uint64_t index = indexOf(w, binomials);
                for (int which = 0; which < 2; ++which) {
                    Simplex out{};
                    int inserted = -1;
                    Rank toV[8];
                    const bool found =
                        which == 0 ? denseCofacets.earliestCofacetWithin(w.data(), count, index, within, out, inserted, toV)
                                   : sparseCofacets.earliestCofacetWithin(w.data(), count, index, within, out, inserted, toV);
                    SCOPED_TRACE(testing::Message() << (which == 0 ? "dense" : "sparse") << " n " << n << " trial "
                                                    << trial);
                    ASSERT_EQ(found, expected >= 0);
                    if (!found) continue;
                    EXPECT_EQ(inserted, expected);
                    std::vector<int> tau = w;
                    tau.push_back(expected);
                    EXPECT_EQ(out.index, indexOf(tau, binomials));
                    EXPECT_EQ(out.rank, within);
                    for (int i = 0; i < count; ++i) EXPECT_EQ(toV[i], rank[expected][w[i]]);
                }
            }
        }
    }
}

}  // namespace
