/*
 * Checks the KNN computer against a plain reference search for every DistanceTypes element type,
 * and compares whole results exactly. Each test builds a computer through the computer helper. The
 * reference helper measures every candidate with the shared formula functions, stable-sorts the
 * candidates and keeps the first k, so expected rows break ties by ascending index. Further tests
 * pin down tie order, row length for small inputs, the cosine small-norm rule, refused input with
 * its exact messages, and the static find_k_smallest selection.
 */
#include "algorithms/knn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/algorithms_support.hpp"
#include "core/test_support.hpp"

namespace {

namespace ta = trelk::algorithms;
using ta::MetricType;
using trelk::testing::errorText;

template <typename T>
using Knn = ta::KNNComputer<T>;

// Builds a computer whose Config sets only k and metric; every other setting keeps its default.
template <typename T>
Knn<T> computer(std::size_t k, MetricType metric = MetricType::EUCLIDEAN) {
    typename Knn<T>::Config config;
    config.k = k;
    config.metric = metric;
    return Knn<T>(config);
}

// Reference neighbours: every candidate's distance by the textbook loops in T,
// then a stable sort by distance, so equal distances keep ascending indices.
template <typename T>
typename Knn<T>::Result reference(const std::vector<T>& ref, std::size_t nRef, const std::vector<T>& queries,
                                  std::size_t nQueries, std::size_t dim, std::size_t k, MetricType metric,
                                  bool skipSelf) {
    typename Knn<T>::Result out;
    out.n_points = nQueries;
    out.k = k;
    for (std::size_t r = 0; r < nQueries; ++r) {
        std::vector<std::size_t> order;
        std::vector<T> d(nRef);
        for (std::size_t j = 0; j < nRef; ++j) {
            // With skipSelf the query's own row index is never a candidate, which only makes sense
            // when queries and ref are the same cloud; d[r] stays 0 but is never read because r is
            // not in order.
            if (skipSelf && j == r) continue;
            order.push_back(j);
            // Any metric other than Manhattan falls to the Euclidean formula; the callers here
            // pass only these two.
            d[j] = metric == MetricType::MANHATTAN
                       ? trelk::testing::formulaManhattan(queries.data() + r * dim, ref.data() + j * dim, dim)
                       : trelk::testing::formulaEuclidean(queries.data() + r * dim, ref.data() + j * dim, dim);
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d[a] < d[b]; });
        // k must not exceed the candidate count (nRef, or nRef - 1 with skipSelf) because order[c]
        // is read unchecked; both callers clamp k before calling.
        for (std::size_t c = 0; c < k; ++c) {
            out.indices.push_back(order[c]);
            out.distances.push_back(d[order[c]]);
        }
    }
    return out;
}

// Distances are compared with exact equality, not a tolerance, so the computer must produce the
// very values of the formula functions.
template <typename T>
void expectSameResult(const typename Knn<T>::Result& got, const typename Knn<T>::Result& want,
                      const std::string& where) {
    EXPECT_EQ(got.n_points, want.n_points) << where;
    EXPECT_EQ(got.k, want.k) << where;
    EXPECT_EQ(got.indices, want.indices) << where;
    EXPECT_EQ(got.distances, want.distances) << where;
}

// Points on a small integer lattice: many equal distances, decided by index.
template <typename T>
std::vector<T> lattice(std::size_t n, std::size_t dim) {
    std::vector<T> p(n * dim);
    // Values fall in 0..4; for i = 0..4 the formula gives 0, 2, 4, 2, 4, so coordinates repeat and
    // many pairs share a distance.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<T>((i * 7 + i / 3) % 5);
    return p;
}

template <typename T>
class NearestNeighbours : public ::testing::Test {};
TYPED_TEST_SUITE(NearestNeighbours, trelk::testing::DistanceTypes);

TYPED_TEST(NearestNeighbours, BruteForceMatchesStableSortReference) {
    using T = TypeParam;
    struct Cloud {
        std::vector<T> points;
        std::size_t n, dim;
        const char* name;
    };
    const Cloud clouds[] = {{trelk::testing::randomCloud<T>(300, 3, 1.0, 7), 300, 3, "random 300x3"},
                            {trelk::testing::randomCloud<T>(97, 17, 1.0, 8), 97, 17, "random 97x17"},
                            {lattice<T>(150, 2), 150, 2, "lattice 150x2"},
                            {lattice<T>(41, 5), 41, 5, "lattice 41x5"}};
    for (const auto& c : clouds) {
        // The list covers k below, at and above the n - 1 other points; for the 41-point lattice,
        // k = 44 is expected to shrink to 40.
        for (const std::size_t k : {std::size_t{1}, std::size_t{5}, std::size_t{40}, c.n - 2, c.n - 1, c.n + 3}) {
            for (const MetricType metric : {MetricType::EUCLIDEAN, MetricType::MANHATTAN, MetricType::CHEBYSHEV}) {
                const std::string where = std::string(c.name) + " k " + std::to_string(k) + " metric " +
                                          std::to_string(static_cast<int>(metric));
                // The metric byte of Chebyshev selects the Euclidean distance.
                const MetricType used = metric == MetricType::MANHATTAN ? metric : MetricType::EUCLIDEAN;
                // Queries are the cloud itself with self skipped, hence the clamp to n - 1 rather
                // than n.
                const auto want = reference(c.points, c.n, c.points, c.n, c.dim, std::min(k, c.n - 1), used, true);
                expectSameResult<T>(computer<T>(k, metric).compute_brute_force(c.points, c.n, c.dim), want, where);
            }
        }
    }
}

TYPED_TEST(NearestNeighbours, QueriesAgainstAReferenceSet) {
    using T = TypeParam;
    const auto ref = trelk::testing::randomCloud<T>(120, 4, 1.0, 11);
    auto queries = trelk::testing::randomCloud<T>(30, 4, 1.0, 12);
    // Query 0 coincides with reference point 5.
    std::copy_n(ref.begin() + 20, 4, queries.begin());
    // Offset 20 with dim 4 is the start of reference row 5, so every k must list index 5 first at
    // distance exactly 0. k = 500 is expected to clamp to the 120 reference points, and nothing is
    // skipped because the queries are a separate set.
    for (const std::size_t k : {std::size_t{1}, std::size_t{8}, std::size_t{120}, std::size_t{500}}) {
        const auto got = computer<T>(k).compute_query(ref, 120, queries, 30, 4);
        expectSameResult<T>(got, reference(ref, 120, queries, 30, 4, std::min<std::size_t>(k, 120),
                                           MetricType::EUCLIDEAN, false),
                            "k " + std::to_string(k));
        EXPECT_EQ(got.indices[0], 5u);
        EXPECT_EQ(got.distances[0], T(0));
    }
    // An empty reference set gives a row length of 0, while n_points still reports the 30 queries.
    const auto none = computer<T>(3).compute_query({}, 0, queries, 30, 4);
    EXPECT_EQ(none.n_points, 30u);
    EXPECT_EQ(none.k, 0u);
    EXPECT_TRUE(none.indices.empty() && none.distances.empty());
}

// One-dimensional points 0, 1, -1.
TYPED_TEST(NearestNeighbours, EqualDistancesGoToTheSmallerIndex) {
    using T = TypeParam;
    // Point 0 is at distance 1 from both others and takes index 1; points 1 and 2 each have point
    // 0 at distance 1 and the other point at distance 2.
    const std::vector<T> line{0, 1, -1};
    const auto one = computer<T>(1).compute_brute_force(line, 3, 1);
    EXPECT_EQ(one.indices, (std::vector<std::size_t>{1, 0, 0}));
    EXPECT_EQ(one.distances, (std::vector<T>{1, 1, 1}));
    // compute gives the same tie order as brute force: row 0 lists 1 then 2, both at distance 1.
    const auto two = computer<T>(2).compute(line, 3, 1);
    EXPECT_EQ(two.indices, (std::vector<std::size_t>{1, 2, 0, 2, 0, 1}));
    EXPECT_EQ(two.distances, (std::vector<T>{1, 1, 1, 2, 1, 2}));
}

TYPED_TEST(NearestNeighbours, RowLengthFollowsThePointCount) {
    using T = TypeParam;
    const std::vector<T> three{0, 0, 1, 1, 3, 3};
    const struct {
        std::size_t n, k, rowLength;
    } cases[] = {{0, 4, 0}, {1, 4, 0}, {3, 0, 0}, {3, 5, 2}, {3, 2, 2}};
    for (const auto& c : cases) {
        const auto r = computer<T>(c.k).compute_brute_force(three, c.n, 2);
        EXPECT_EQ(r.n_points, c.n);
        EXPECT_EQ(r.k, c.rowLength);
        EXPECT_EQ(r.indices.size(), c.n * c.rowLength);
        EXPECT_EQ(r.distances.size(), c.n * c.rowLength);
    }
    // Without coordinates every distance is 0: the smallest other indices.
    const auto flat = computer<T>(2).compute_brute_force({}, 4, 0);
    // Row 0 gets 1 and 2, and rows 1 to 3 get the two smallest indices other than their own, since
    // ties go to the smaller index.
    EXPECT_EQ(flat.indices, (std::vector<std::size_t>{1, 2, 0, 2, 0, 1, 0, 1}));
    EXPECT_EQ(flat.distances, std::vector<T>(8, T(0)));
}

// The neighbour search's cosine follows the small-norm rule in every type.
TYPED_TEST(NearestNeighbours, CosineNeighbours) {
    using T = TypeParam;
    // s squared is 1e-11, so point 3 is nonzero but small enough to count as a zero vector.
    const T s = std::sqrt(T(1e-11));
    const std::vector<T> points{0, 0, 1, 0, -1, 0, s, 0, 2, 0};
    // Zero vectors are at cosine distance 0 from each other and 1 from any nonzero vector, so row
    // 0 starts with 3, then 1, 2 and 4 tied at 1 in index order.
    const auto r = computer<T>(4, MetricType::COSINE).compute_brute_force(points, 5, 2);
    // Point 0 is a zero vector, and so is point 3 (squared norm 1e-11).
    EXPECT_EQ(std::vector<std::size_t>(r.indices.begin(), r.indices.begin() + 4),
              (std::vector<std::size_t>{3, 1, 2, 4}));
    EXPECT_EQ(std::vector<T>(r.distances.begin(), r.distances.begin() + 4), (std::vector<T>{0, 1, 1, 1}));
    // Point 1 = (1, 0): point 4 is parallel, point 2 opposite.
    EXPECT_EQ(std::vector<std::size_t>(r.indices.begin() + 4, r.indices.begin() + 8),
              (std::vector<std::size_t>{4, 0, 3, 2}));
    // Row 1 ends with the opposite point 2 at cosine distance 2, after the zero vectors 0 and 3 at
    // distance 1.
    EXPECT_EQ(r.distances[4 + 3], T(2));
}

TYPED_TEST(NearestNeighbours, RefusedInput) {
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const auto knn = computer<T>(2);
    const auto error = [](auto&& f) { return errorText<std::invalid_argument>(f); };
    // Two rows of dimension 2 need 4 values, but only 3 are given.
    EXPECT_EQ(error([&] { knn.compute_brute_force(std::vector<T>{1, 2, 3}, 2, 2); }),
              "points span is smaller than rows * dim");
    EXPECT_EQ(error([&] { knn.compute(std::vector<T>{1, nan, 3, 4}, 2, 2); }), "points values must be finite");
    EXPECT_EQ(error([&] { knn.compute_query(std::vector<T>{1, 2}, 1, std::vector<T>{nan, 2}, 1, 2); }),
              "queries values must be finite");
    // One reference row of dimension 2 needs 2 values; the queries are valid, so the reference
    // span check is what fails.
    EXPECT_EQ(error([&] { knn.compute_query(std::vector<T>{1}, 1, std::vector<T>{1, 2}, 1, 2); }),
              "reference span is smaller than rows * dim");
    // With dim 0 an empty span is long enough, so only the result-size check can fail: 2^33 points
    // give rows of 2^33 - 1 entries, about 2^66 in all, past a 64-bit size_t.
    const auto wide = computer<T>(std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(error([&] { wide.compute_brute_force({}, std::size_t{1} << 33, 0); }),
              "KNN result size overflows size_t");
    // 2^33 queries, each with a row of 2^33 reference entries, likewise need about 2^66 entries.
    EXPECT_EQ(error([&] { wide.compute_query({}, std::size_t{1} << 33, {}, std::size_t{1} << 33, 0); }),
              "KNN query result size overflows size_t");
}

TEST(FindKSmallest, IndicesOfTheSmallestValues) {
    std::vector<double> values{3, 1, 2};
    std::vector<std::size_t> out(2, 99);
    // Entries written number the smallest of k, the value count and the output size: here 2,
    // though k is 5.
    ta::KNNComputer<double>::find_k_smallest(values, out, 5);
    EXPECT_EQ(out, (std::vector<std::size_t>{1, 2}));

    out.assign(2, 99);
    // k = 0 and an empty value list both write nothing, so the 99 markers survive.
    ta::KNNComputer<double>::find_k_smallest(values, out, 0);
    ta::KNNComputer<double>::find_k_smallest({}, out, 2);
    EXPECT_EQ(out, (std::vector<std::size_t>{99, 99}));

    // Only the first m entries are written; ties by index, NaN after numbers.
    std::vector<float> mixed{2, std::numeric_limits<float>::quiet_NaN(), 1, 2, -1, 1};
    std::vector<std::size_t> five(7, 99);
    ta::KNNComputer<float>::find_k_smallest(mixed, five, 6);
    // Sorted: -1 at index 4, the tied 1s at 2 and 5, the tied 2s at 0 and 3, then NaN at 1; the
    // seventh slot keeps 99.
    EXPECT_EQ(five, (std::vector<std::size_t>{4, 2, 5, 0, 3, 1, 99}));
}

}  // namespace
