/*
 * Checks DistanceMatrixComputer for float, double and long double against two references. The
 * first is a per-pair textbook Euclidean formula that every Euclidean path must match bit for bit.
 * The second is the scipy fixture distances for all four metrics, which full, chunked, packed and
 * single-pair results must meet within tolerance while matching each other exactly. The remaining
 * cases pin known small matrices, empty, single-point and zero-dimension input, and the exact
 * error messages for short spans, non-finite values and size overflows. computer() builds every
 * instance, so only that helper follows the configuration struct's field order.
 */
#include "algorithms/distance_matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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
using Computer = ta::DistanceMatrixComputer<T>;

template <typename T>
Computer<T> computer(MetricType metric, bool use_simd = true, std::size_t block_size = 64) {
    // The braced config lists metric, SIMD switch, a flag that is always true here, and block
    // size, in that order.
    return Computer<T>({metric, use_simd, true, block_size});
}

template <typename T>
std::vector<T> referenceEuclidean(const std::vector<T>& p, std::size_t n, std::size_t dim) {
    std::vector<T> m(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // The diagonal comes out as sqrt(0) = 0 in T, so the reference covers all n·n cells.
            m[i * n + j] = trelk::testing::formulaEuclidean(p.data() + i * dim, p.data() + j * dim, dim);
        }
    }
    return m;
}

// Besides value equality the sign bit is compared, so a -0 where the reference has +0 fails.
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // long double carries padding bytes: compare values (no NaN can occur).
        if (!(a[i] == b[i]) || std::signbit(a[i]) != std::signbit(b[i])) return false;
    }
    return true;
}

template <typename T>
class DenseMatrices : public ::testing::Test {};
TYPED_TEST_SUITE(DenseMatrices, trelk::testing::DistanceTypes);

// Point counts around the vector widths and dimensions around the kernel
// chunks: every Euclidean strategy gives the textbook formula's bits.
TYPED_TEST(DenseMatrices, EuclideanStrategiesGiveTheFormulasBits) {
    using T = TypeParam;
    // Seeds are fixed per case, for example n 7 and dim 3 give seed 220, so a failure reproduces
    // with the same cloud.
    for (const std::size_t n : {1, 2, 7, 16, 17, 33, 70}) {
        for (const std::size_t dim : {0, 1, 3, 8, 17}) {
            const auto p = trelk::testing::randomCloud<T>(n, dim, 3.0, static_cast<unsigned>(n * 31 + dim));
            const auto want = referenceEuclidean(p, n, dim);
            const auto fast = computer<T>(MetricType::EUCLIDEAN);
            // With SIMD disabled and a block size of 4, compute and compute_chunked must still
            // reproduce the formula's bits.
            const auto blocked = computer<T>(MetricType::EUCLIDEAN, false, 4);
            const std::string where = "n " + std::to_string(n) + " dim " + std::to_string(dim);
            EXPECT_TRUE(sameBits(fast.compute(p, n, dim), want)) << where;
            EXPECT_TRUE(sameBits(fast.compute_euclidean_simd(p, n, dim), want)) << where;
            EXPECT_TRUE(sameBits(blocked.compute(p, n, dim), want)) << where;
            EXPECT_TRUE(sameBits(fast.compute_blocked(p, n, dim, 0), want)) << where;
            EXPECT_TRUE(sameBits(fast.compute_blocked(p, n, dim, 5), want)) << where;
            EXPECT_TRUE(sameBits(blocked.compute_chunked(p, n, dim, 3), want)) << where;
            // A metric value outside the named enumerators is expected to give the Euclidean
            // matrix.
            EXPECT_TRUE(sameBits(computer<T>(MetricType{7}).compute(p, n, dim), want)) << where;
        }
    }
}

TYPED_TEST(DenseMatrices, MetricsMatchScipy) {
    using T = TypeParam;
    const std::pair<MetricType, const char*> metrics[] = {{MetricType::EUCLIDEAN, "euclidean"},
                                                          {MetricType::MANHATTAN, "cityblock"},
                                                          {MetricType::CHEBYSHEV, "chebyshev"},
                                                          {MetricType::COSINE, "cosine"},
                                                          {MetricType{200}, "euclidean"}};
    for (const auto& c : trelk::testing::scipyCases("cloud")) {
        const auto p = trelk::testing::asElements<T>(c.points);
        for (const auto& [metric, name] : metrics) {
            const auto dense = computer<T>(metric);
            const auto& want = c.metric(name);
            const std::string where = std::string(name) + " dim " + std::to_string(c.dim);
            // Packed results follow scipy's condensed order: for n = 3 the pairs (0,1), (0,2) and
            // (1,2) sit at indices 0, 1 and 2, which the nested loop below walks with the pair
            // counter.
            const auto packed = dense.compute_symmetric(p, c.n, c.dim);
            ASSERT_EQ(packed.size(), want.size()) << where;
            const auto full = dense.compute(p, c.n, c.dim);
            const auto chunked = dense.compute_chunked(p, c.n, c.dim, 2);
            std::size_t pair = 0;
            for (std::size_t i = 0; i < c.n; ++i) {
                for (std::size_t j = i + 1; j < c.n; ++j, ++pair) {
                    // Only the packed value is compared with scipy under tolerance; the other
                    // layouts must then equal it exactly, in both triangles.
                    trelk::testing::expectNear(packed[pair], want[pair], where);
                    EXPECT_EQ(full[i * c.n + j], packed[pair]) << where;
                    EXPECT_EQ(full[j * c.n + i], packed[pair]) << where;
                    EXPECT_EQ(chunked[i * c.n + j], packed[pair]) << where;
                    EXPECT_EQ(chunked[j * c.n + i], packed[pair]) << where;
                    EXPECT_EQ(dense.compute_single(&p[i * c.dim], &p[j * c.dim], c.dim), packed[pair]) << where;
                }
            }
        }
    }
    for (const auto& c : trelk::testing::scipyCases("sets")) {
        const auto all = trelk::testing::asElements<T>(c.points);
        // The fixture stores A then B in one list, which is split after the first n·dim values.
        const std::vector<T> a(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.n * c.dim));
        const std::vector<T> b(all.begin() + static_cast<std::ptrdiff_t>(c.n * c.dim), all.end());
        for (const auto& [metric, name] : metrics) {
            // The result is the row-major n × n_b matrix, compared element by element in fixture
            // order.
            const auto cross = computer<T>(metric).compute_pairwise(a, c.n, b, c.n_b, c.dim);
            const auto& want = c.metric(name);
            ASSERT_EQ(cross.size(), want.size());
            for (std::size_t e = 0; e < want.size(); ++e) trelk::testing::expectNear(cross[e], want[e], name);
        }
    }
}

TYPED_TEST(DenseMatrices, ManhattanAndChebyshevOfKnownPairs) {
    using T = TypeParam;
    // Points (0,0), (3,-4) and (1,2): the Chebyshev distance of the first two is max(3, 4) = 4,
    // and the Manhattan distances are 7, 3 and 8 for the pairs 0-1, 0-2 and 1-2.
    const std::vector<T> p{0, 0, 3, -4, 1, 2};
    EXPECT_EQ(computer<T>(MetricType::CHEBYSHEV).compute_single(&p[0], &p[2], 2), T(4));
    EXPECT_EQ(computer<T>(MetricType::CHEBYSHEV).compute_single(&p[4], &p[4], 2), T(0));
    // The Manhattan matrix ignores the configured metric.
    EXPECT_EQ(computer<T>(MetricType::COSINE).compute_manhattan(p, 3, 2),
              (std::vector<T>{0, 7, 3, 7, 0, 8, 3, 8, 0}));
}

// Three points without coordinates: the cosine diagonal is left 0 by compute
// but computed by the tiled chunks, where float and double give 1 for a zero
// row; long double counts zero rows as identical.
TYPED_TEST(DenseMatrices, DimensionlessPoints) {
    using T = TypeParam;
    // Long double is detected by size, so where it has double's size the double expectation
    // applies.
    constexpr bool kLong = sizeof(T) > sizeof(double);
    const std::vector<T> none;
    const T c = kLong ? T(0) : T(1);
    for (const MetricType metric : {MetricType::EUCLIDEAN, MetricType::MANHATTAN, MetricType::CHEBYSHEV}) {
        EXPECT_EQ(computer<T>(metric).compute(none, 3, 0), std::vector<T>(9, T(0)));
        EXPECT_EQ(computer<T>(metric).compute_chunked(none, 3, 0, 1), std::vector<T>(9, T(0)));
    }
    const auto cosine = computer<T>(MetricType::COSINE);
    EXPECT_EQ(cosine.compute(none, 3, 0), (std::vector<T>{0, c, c, c, 0, c, c, c, 0}));
    EXPECT_EQ(cosine.compute_chunked(none, 3, 0, 3), cosine.compute(none, 3, 0));
    // A chunk argument of 1 fills the cosine diagonal with c as well, while 3 reproduces compute's
    // zero diagonal.
    EXPECT_EQ(cosine.compute_chunked(none, 3, 0, 1), std::vector<T>(9, c));
    // Three points give three packed pairs, each equal to c.
    EXPECT_EQ(cosine.compute_symmetric(none, 3, 0), std::vector<T>(3, c));
}

TYPED_TEST(DenseMatrices, EmptyAndSinglePointSets) {
    using T = TypeParam;
    const auto dense = computer<T>(MetricType::EUCLIDEAN);
    const std::vector<T> none;
    const std::vector<T> one{1, 2};
    EXPECT_TRUE(dense.compute(none, 0, 2).empty());
    EXPECT_TRUE(dense.compute_manhattan(none, 0, 2).empty());
    // One point has no pairs, so the packed form is empty, while compute still returns the single
    // 0 distance.
    EXPECT_TRUE(dense.compute_symmetric(one, 1, 2).empty());
    EXPECT_TRUE(dense.compute_pairwise(one, 1, none, 0, 2).empty());
    EXPECT_EQ(dense.compute(one, 1, 2), std::vector<T>{T(0)});
    EXPECT_EQ(dense.compute_chunked(one, 1, 2, 1), std::vector<T>{T(0)});
}

TYPED_TEST(DenseMatrices, RefusedSpans) {
    using T = TypeParam;
    const std::vector<T> shortOne{1, 2, 3};  // two points of dimension 2 need 4
    const std::vector<T> withNaN{1, 2, std::numeric_limits<T>::quiet_NaN(), 4};
    const std::vector<T> good{1, 2, 3, 4};
    const std::string shortText = "points span is smaller than rows * dim";
    // Both metrics must apply the same checks before any distance work.
    for (const MetricType metric : {MetricType::EUCLIDEAN, MetricType::COSINE}) {
        const auto dense = computer<T>(metric);
        const auto error = [](auto&& f) { return errorText<std::invalid_argument>(f); };
        EXPECT_EQ(error([&] { dense.compute(shortOne, 2, 2); }), shortText);
        EXPECT_EQ(error([&] { dense.compute_euclidean(shortOne, 2, 2); }), shortText);
        EXPECT_EQ(error([&] { dense.compute_manhattan(shortOne, 2, 2); }), shortText);
        EXPECT_EQ(error([&] { dense.compute_blocked(shortOne, 2, 2, 1); }), shortText);
        EXPECT_EQ(error([&] { dense.compute_chunked(shortOne, 2, 2, 1); }), shortText);
        EXPECT_EQ(error([&] { dense.compute_symmetric(shortOne, 2, 2); }), shortText);
        EXPECT_EQ(error([&] { dense.compute(withNaN, 2, 2); }), "points values must be finite");
        // The pairwise call labels its inputs set_a and set_b, so the message names which side
        // failed.
        EXPECT_EQ(error([&] { dense.compute_pairwise(shortOne, 2, good, 2, 2); }),
                  "set_a span is smaller than rows * dim");
        EXPECT_EQ(error([&] { dense.compute_pairwise(good, 2, withNaN, 2, 2); }), "set_b values must be finite");
        // Dimension 0 lets the four-value span pass the shape check, so only the matrix size can
        // fail: 2^32 · 2^32 = 2^64.
        EXPECT_EQ(error([&] { dense.compute(good, std::size_t{1} << 32, 0); }),
                  "distance matrix size overflows size_t");
        // 2^33 points overflow the packed pair count, which is reported with its own message.
        EXPECT_EQ(error([&] { dense.compute_symmetric(good, std::size_t{1} << 33, 0); }),
                  "packed distance matrix size overflows size_t");
        EXPECT_EQ(error([&] { dense.compute_pairwise(good, std::size_t{1} << 32, good, std::size_t{1} << 32, 0); }),
                  "pairwise distance matrix size overflows size_t");
    }
}

// The size helper is called directly, with no points and dimension 0, so only the n·n count is
// under test.
TEST(DenseMatrixSize, RefusedBeforeAnyWork) {
    const std::vector<double> none;
    // n * n fits in 64 bits but no vector of doubles can hold it.
    EXPECT_THROW(ta::detail::checked_euclidean_matrix_size<double>(none, std::size_t{1} << 31, 0),
                 std::length_error);
    // 1000 points give 1000 · 1000 = 1,000,000 cells.
    EXPECT_EQ(ta::detail::checked_euclidean_matrix_size<double>(none, 1000, 0), 1000000u);
}

}  // namespace
