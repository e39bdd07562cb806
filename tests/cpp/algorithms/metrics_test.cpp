/*
 * Checks the Euclidean, Manhattan and cosine metrics for every DistanceTypes element type, both as
 * single-pair compute calls and as full n x n matrices from compute_matrix. Matrices are compared
 * with SciPy fixture values, single pairs with hand-worked cases, and invalid vectors with the
 * exact invalid_argument messages. The cosine tests branch on whether the type is wider than
 * double, since the two small-norm rules give different results for zero and tiny vectors.
 */
#include "algorithms/metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/algorithms_support.hpp"
#include "core/test_support.hpp"

namespace {

namespace ta = trelk::algorithms;
using trelk::testing::errorText;

template <typename T>
class Metrics : public ::testing::Test {};
TYPED_TEST_SUITE(Metrics, trelk::testing::DistanceTypes);

template <typename T>
T distance(const ta::DistanceMetric<T>& metric, std::vector<T> a, std::vector<T> b) {
    return metric.compute(a, b);
}

TYPED_TEST(Metrics, MatricesMatchScipy) {
    using T = TypeParam;
    const ta::EuclideanMetric<T> euclidean;
    const ta::ManhattanMetric<T> manhattan;
    const ta::CosineMetric<T> cosine;
    const std::pair<const ta::DistanceMetric<T>*, const char*> metrics[] = {
        {&euclidean, "euclidean"}, {&manhattan, "cityblock"}, {&cosine, "cosine"}};
    for (const auto& c : trelk::testing::scipyCases("cloud")) {
        const auto points = trelk::testing::asElements<T>(c.points);
        for (const auto& [metric, name] : metrics) {
            const std::vector<T> m = metric->compute_matrix(points, c.n, c.dim);
            ASSERT_EQ(m.size(), c.n * c.n);
            // The fixture holds each metric in condensed form, one value per pair i < j in row
            // order, which the pair counter walks.
            const auto& want = c.metric(name);
            std::size_t pair = 0;
            for (std::size_t i = 0; i < c.n; ++i) {
                // The diagonal must be exactly 0 and the matrix exactly symmetric, while
                // off-diagonal values only need to be near SciPy's.
                EXPECT_EQ(m[i * c.n + i], T(0));
                for (std::size_t j = i + 1; j < c.n; ++j, ++pair) {
                    const std::string where = std::string(name) + " dim " + std::to_string(c.dim) + " (" +
                                              std::to_string(i) + ", " + std::to_string(j) + ")";
                    trelk::testing::expectNear(m[i * c.n + j], want[pair], where);
                    EXPECT_EQ(m[j * c.n + i], m[i * c.n + j]) << where;
                }
            }
        }
    }
}

TYPED_TEST(Metrics, EuclideanSimdIsCompute) {
    using T = TypeParam;
    const auto a = trelk::testing::randomCloud<T>(1, 21, 5.0, 1);
    const auto b = trelk::testing::randomCloud<T>(1, 21, 5.0, 2);
    // Exact equality: the static SIMD entry point must return the very value of compute on these
    // 21-coordinate points.
    EXPECT_EQ(ta::EuclideanMetric<T>::compute_simd(a, b), ta::EuclideanMetric<T>().compute(a, b));
}

// The cosine of small vectors differs between the kernel rule of float and
// double (1 whenever a norm is exactly 0, the ratio otherwise) and the long
// double rule (squared norms of at most 1e-10 count as zero).
TYPED_TEST(Metrics, SmallAndDegenerateVectors) {
    using T = TypeParam;
    // The test is by size, so a long double no wider than double follows the float and double
    // rule.
    constexpr bool kLong = sizeof(T) > sizeof(double);
    const ta::EuclideanMetric<T> e;
    const ta::ManhattanMetric<T> m;
    const ta::CosineMetric<T> c;
    EXPECT_EQ(distance<T>(e, {}, {}), T(0));
    EXPECT_EQ(distance<T>(m, {}, {}), T(0));
    EXPECT_EQ(distance<T>(c, {}, {}), kLong ? T(0) : T(1));
    // Zero vectors have norm exactly 0: 1 under the float and double rule, while the long double
    // rule treats both as zero vectors and gives 0.
    EXPECT_EQ(distance<T>(c, {0, 0, 0}, {0, 0, 0}), kLong ? T(0) : T(1));
    // A zero vector against a nonzero one gives 1 under both rules.
    EXPECT_EQ(distance<T>(c, {0, 0, 0}, {1, 2, 3}), T(1));
    const std::vector<T> tiny(3, T(1e-6));
    const std::vector<T> tinier{T(2e-6), T(2e-6), T(2e-6)};
    // tiny has squared norm 3e-12 and tinier 1.2e-11, both at most 1e-10, so the long double rule
    // treats both as zero.
    const T tinyCos = distance<T>(c, tiny, tinier);
    const T tinyToUnit = distance<T>(c, tiny, {1, 0, 0});
    if (kLong) {
        EXPECT_EQ(tinyCos, T(0));
        EXPECT_EQ(tinyToUnit, T(1));
    } else {
        EXPECT_NEAR(static_cast<double>(tinyCos), 0.0, 1e-6);
        // Otherwise the ratio is used: tiny and (1, 0, 0) have cosine 1e-6 / (sqrt(3) * 1e-6) = 1
        // / sqrt(3), a distance of about 0.4226.
        EXPECT_NEAR(static_cast<double>(tinyToUnit), 1.0 - 1.0 / std::sqrt(3.0), 1e-6);
    }
    EXPECT_EQ(distance<T>(c, {1, 0}, {-1, 0}), T(2));
    const T parallel = distance<T>(c, {1, 2}, {2, 4});
    EXPECT_GE(parallel, T(0));
    EXPECT_LT(parallel, T(1e-6));
    // |1 - (-1)| + |-2 - 2| + 0 = 6, and the 3-4-5 triangle gives 5.
    EXPECT_EQ(distance<T>(m, {1, -2, 3}, {-1, 2, 3}), T(6));
    EXPECT_EQ(distance<T>(e, {0, 0}, {3, -4}), T(5));
}

TYPED_TEST(Metrics, RefusedVectors) {
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const ta::EuclideanMetric<T> e;
    const ta::ManhattanMetric<T> m;
    const ta::CosineMetric<T> c;
    for (const ta::DistanceMetric<T>* metric : {static_cast<const ta::DistanceMetric<T>*>(&e),
                                                static_cast<const ta::DistanceMetric<T>*>(&m),
                                                static_cast<const ta::DistanceMetric<T>*>(&c)}) {
        const auto error = [&](std::vector<T> a, std::vector<T> b) {
            return errorText<std::invalid_argument>([&] { metric->compute(a, b); });
        };
        // The length mismatch is reported even though a also holds NaN, so the dimension check
        // comes before the finiteness check.
        EXPECT_EQ(error({nan, 1, 2}, {1, 2, 3, 4}), "distance vectors must have matching dimensions");
        EXPECT_EQ(error({1, 2}, {1, nan}), "distance vector values must be finite");
        // A finite value per type that lies past the safe range: 3e9 for float, 1e77 for the wider
        // types.
        const T huge = sizeof(T) == sizeof(float) ? T(3e9) : T(1e77);
        EXPECT_EQ(error({huge}, {1}), "distance vector values exceed safe distance range");
        EXPECT_EQ(errorText<std::invalid_argument>([&] {
                      const std::vector<T> p{1, 2, 3};
                      // Two rows of dimension 2 need 4 values, but only 3 are given.
                      metric->compute_matrix(p, 2, 2);
                  }),
                  "points span is smaller than rows * dim");
        EXPECT_EQ(errorText<std::invalid_argument>([&] {
                      const std::vector<T> p{1, 2, nan, 4};
                      metric->compute_matrix(p, 2, 2);
                  }),
                  "points values must be finite");
    }
}

TYPED_TEST(Metrics, MatricesOfTinyAndDimensionlessSets) {
    using T = TypeParam;
    constexpr bool kLong = sizeof(T) > sizeof(double);
    const std::vector<T> none;
    EXPECT_TRUE(ta::EuclideanMetric<T>().compute_matrix(none, 0, 4).empty());
    // A single point gives the 1 x 1 matrix {0}, even under cosine.
    EXPECT_EQ(ta::CosineMetric<T>().compute_matrix(std::vector<T>{1, 2}, 1, 2), std::vector<T>{T(0)});
    // Three points without coordinates.
    EXPECT_EQ(ta::EuclideanMetric<T>().compute_matrix(none, 3, 0), std::vector<T>(9, T(0)));
    EXPECT_EQ(ta::ManhattanMetric<T>().compute_matrix(none, 3, 0), std::vector<T>(9, T(0)));
    // Off the diagonal, dimensionless cosine follows the same rule as empty vectors, yet the
    // diagonal stays 0 in every type.
    const T off = kLong ? T(0) : T(1);
    EXPECT_EQ(ta::CosineMetric<T>().compute_matrix(none, 3, 0),
              (std::vector<T>{0, off, off, off, 0, off, off, off, 0}));
}

}  // namespace
