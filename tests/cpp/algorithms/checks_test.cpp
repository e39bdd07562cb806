/*
 * Pins the exact messages and exception types of the validation helpers used by the distance code.
 * These cover value finiteness and magnitude bounds that depend on element type and dimension,
 * shape checks on a span, 64-bit size multiplication, finiteness of a computed result, and the
 * scalar cosine distance with its near-zero norm rule. Each case goes through errorText, which
 * yields the thrown message or "<no exception>", so a reworded message breaks these tests.
 */
#include "algorithms/checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "algorithms/algorithms_support.hpp"
#include "core/test_support.hpp"

namespace {

namespace ta = trelk::algorithms;
using trelk::testing::errorText;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Converts the double literals to T first, so the float cases test the rounded float value rather
// than the literal.
template <typename T>
std::string valuesError(std::vector<double> values, std::size_t dim) {
    const std::vector<T> v(values.begin(), values.end());
    return errorText<std::invalid_argument>([&] { ta::validate_values<T>(v.data(), v.size(), dim, "label"); });
}

TEST(ValidateValues, BoundDependsOnTypeAndDimension) {
    const std::string pass = "<no exception>";
    const std::string finite = "label values must be finite";
    const std::string range = "label values exceed safe distance range";
    // float's bound for dim 1 lies between these two floats.
    EXPECT_EQ(valuesError<float>({2147483520.0, -2147483520.0}, 1), pass);
    EXPECT_EQ(valuesError<float>({2147483648.0}, 1), range);
    EXPECT_EQ(valuesError<float>({-2147483648.0}, 1), range);
    // The float bound shrinks with the dimension; double's is far larger.
    EXPECT_EQ(valuesError<float>({1.3e9}, 3), range);
    EXPECT_EQ(valuesError<float>({1.2e9}, 3), pass);
    EXPECT_EQ(valuesError<double>({2147483648.0}, 1), pass);
    EXPECT_EQ(valuesError<double>({5.7e76}, 1), pass);
    EXPECT_EQ(valuesError<double>({5.8e76}, 1), range);
    EXPECT_EQ(valuesError<double>({5.8e75}, 100), range);
    // long double is bounded by double's maximum too.
    EXPECT_EQ(valuesError<long double>({5.7e76}, 1), pass);
    EXPECT_EQ(valuesError<long double>({5.8e76}, 1), range);
    // The first offender decides.
    EXPECT_EQ(valuesError<double>({kNaN, 1e300}, 2), finite);
    EXPECT_EQ(valuesError<double>({1e300, kNaN}, 2), range);
    EXPECT_EQ(valuesError<float>({1.0, -kInf}, 2), finite);
    // Dimension 0 checks finiteness only.
    EXPECT_EQ(valuesError<double>({1e300, -1e308}, 0), pass);
    EXPECT_EQ(valuesError<double>({1e300, kInf}, 0), finite);
    EXPECT_EQ(valuesError<float>({3e38}, 0), pass);
}

TEST(ValidateValues, LongDoubleBeyondDoubleRangeIsOutOfRange) {
    // Four times double's maximum is finite only where long double is wider, which the assertion
    // checks. Even at dimension 0, where other values are checked for finiteness only, this value
    // is refused as out of range.
    const long double huge = static_cast<long double>(std::numeric_limits<double>::max()) * 4;
    ASSERT_TRUE(std::isfinite(huge));
    EXPECT_EQ(errorText<std::invalid_argument>([&] { ta::validate_values(&huge, 1, 0, "x"); }),
              "x values exceed safe distance range");
}

// With a count of zero the null pointer must never be dereferenced.
TEST(ValidateValues, EmptyBufferIsNotRead) {
    EXPECT_NO_THROW(ta::validate_values<double>(nullptr, 0, 3, "points"));
}

TEST(ValidateShape, OverflowShortSpanThenValues) {
    const std::vector<double> data{1.0, 2.0, 3.0, kNaN};
    const auto shapeError = [&](std::size_t size, std::size_t rows, std::size_t dim) {
        return errorText<std::invalid_argument>([&] { ta::validate_shape(data.data(), size, rows, dim, "set_a"); });
    };
    // 2^33 · 2^31 = 2^64 overflows, and that is reported before the span of 4 is compared.
    EXPECT_EQ(shapeError(4, std::size_t{1} << 33, std::size_t{1} << 31), "set_a shape overflows size_t");
    // A dimension of 0 makes the product 0, so even the largest row count needs no values.
    EXPECT_EQ(shapeError(0, std::numeric_limits<std::size_t>::max(), 0), "<no exception>");
    EXPECT_EQ(shapeError(3, 2, 2), "set_a span is smaller than rows * dim");
    // Values beyond rows * dim are neither required nor read.
    EXPECT_EQ(shapeError(4, 1, 3), "<no exception>");
    EXPECT_EQ(shapeError(4, 2, 2), "set_a values must be finite");
}

TEST(CheckedMultiply, RefusesProductsBeyond64Bits) {
    const std::size_t two32 = std::size_t{1} << 32;
    // 2^32 · (2^32 - 1) = 2^64 - 2^32 is the largest tested product that still fits.
    EXPECT_EQ(ta::checked_multiply(two32, two32 - 1, "m"), 18446744069414584320ULL);
    EXPECT_EQ(errorText<std::invalid_argument>([&] { ta::checked_multiply(two32, two32, "distance matrix"); }),
              "distance matrix size overflows size_t");
    EXPECT_EQ(ta::checked_multiply(std::numeric_limits<std::size_t>::max(), 0, "m"), 0u);
}

TEST(CheckFiniteResult, NonFiniteValuesOverflow) {
    EXPECT_EQ(ta::check_finite_result("euclidean distance", 2.5f), 2.5f);
    for (const double bad : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(errorText<std::overflow_error>([&] { ta::check_finite_result("chebyshev distance", bad); }),
                  "chebyshev distance overflowed");
    }
}

template <typename T>
class ScalarCosine : public ::testing::Test {};
TYPED_TEST_SUITE(ScalarCosine, trelk::testing::DistanceTypes);

TYPED_TEST(ScalarCosine, SmallSquaredNormsCountAsZero) {
    using T = TypeParam;
    // A squared norm of 3e-12 is treated as a zero vector: two such vectors are at distance 0, and
    // one against a unit vector is at distance 1.
    const T tiny[3] = {T(1e-6), T(1e-6), T(1e-6)};  // squared norm 3e-12
    const T unit[3] = {T(1), T(0), T(0)};
    const T opposite[3] = {T(-1), T(0), T(0)};
    const T zero[3] = {};
    EXPECT_EQ(ta::scalar_cosine_distance(tiny, tiny, 3), T(0));
    EXPECT_EQ(ta::scalar_cosine_distance(zero, zero, 3), T(0));
    EXPECT_EQ(ta::scalar_cosine_distance(tiny, unit, 3), T(1));
    EXPECT_EQ(ta::scalar_cosine_distance(unit, zero, 3), T(1));
    EXPECT_EQ(ta::scalar_cosine_distance(unit, opposite, 3), T(2));
    EXPECT_EQ(ta::scalar_cosine_distance(unit, unit, 3), T(0));
    // Zero dimension with null pointers reads nothing and returns 0.
    EXPECT_EQ(ta::scalar_cosine_distance<T>(nullptr, nullptr, 0), T(0));
}

TYPED_TEST(ScalarCosine, NonFiniteSumsOverflow) {
    using T = TypeParam;
    // Squaring the type's maximum overflows to infinity, which must surface as overflow_error
    // rather than as a non-finite distance.
    const T big[2] = {std::numeric_limits<T>::max(), T(1)};
    const T one[2] = {T(1), T(1)};
    EXPECT_EQ(errorText<std::overflow_error>([&] { ta::scalar_cosine_distance(big, one, 2); }),
              "cosine distance overflowed");
}

}  // namespace
