// Double- and single-precision kernels against plain loops in the element
// type's own arithmetic (and the C library's exp/log/tanh), bit for bit; the
// special rules in all three families; the byte kernels and the quantiser.
// The half-precision results are checked against numpy in
// scalar_kernels_f16_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "core/simd/kernel_families.hpp"

namespace {

using namespace trelk_test;

// Variable templates, so that a NaN or an infinity can be a scalar argument (scale factor, clamp
// bound, beta) for both double and float.
template <typename T>
constexpr T kNaN = std::numeric_limits<T>::quiet_NaN();
template <typename T>
constexpr T kInf = std::numeric_limits<T>::infinity();

// Special values, random bit patterns (NaNs, subnormals, infinities) and values
// of similar magnitude, so that roundings and special cases both occur.
template <typename T>
std::vector<T> mixed_values(std::uint64_t seed) {
    using L = std::numeric_limits<T>;
    // Twenty-two fixed values come first and keep the same positions for every seed: index 0 is
    // +0, 5 is max, 10 is +infinity, 12 and 13 are NaNs of both signs; the rotations in the binary
    // tests depend on these positions.
    std::vector<T> v = {T(0),        -T(0),          T(1),           T(-1),      T(0.5),
                        L::max(),    -L::max(),      L::min(),       L::denorm_min(),
                        -L::min(),   L::infinity(),  -L::infinity(), L::quiet_NaN(),
                        -L::quiet_NaN(), T(3),       T(0.1),         T(-2.5),    T(1e-3),
                        T(88.7),     T(709.8),       T(-750),        T(1) + L::epsilon()};
    // Each call builds 22 + 300 + 300 = 622 values, and each seed gives the same sequence every
    // run.
    std::mt19937_64 rng(seed);
    // std::bit_cast only compiles when bits_of<T> has T's size, so for float the static_cast keeps
    // the low 32 bits of each draw; every bit pattern can occur, NaN payloads and subnormals
    // included.
    for (int i = 0; i < 300; ++i) v.push_back(std::bit_cast<T>(static_cast<bits_of<T>>(rng())));
    // A value in [-8, 8) times 2^e for e in [-12, 12] stays finite and within about 2^15 in size,
    // so sums and products of these round but never overflow.
    std::uniform_real_distribution<T> unit(-8, 8);
    std::uniform_int_distribution<int> exponent(-12, 12);
    for (int i = 0; i < 300; ++i) v.push_back(std::ldexp(unit(rng), exponent(rng)));
    return v;
}

// Finite values of moderate size for sums: every addition rounds.
template <typename T>
std::vector<T> moderate_values(std::uint64_t seed, std::size_t n) {
    // Values in [-2, 2) with no specials, so every reduction result is finite and any difference
    // in order or rounding shows in the last bits.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<T> unit(-2, 2);
    std::vector<T> v(n);
    for (auto& x : v) x = unit(rng);
    return v;
}

// An empty fixture: the typed suite runs each test once for double and once for float.
template <typename T>
class PlainArithmetic : public ::testing::Test {};
using RealTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(PlainArithmetic, RealTypes);

// Each kernel works in place on a copy of the input, and the reference applies the lambda one
// element at a time in T's own arithmetic.
TYPED_TEST(PlainArithmetic, UnaryKernels) {
    using T = TypeParam;
    using K = Family<T>;
    struct Case {
        const char* name;
        void (*kernel)(T*, std::size_t);
        T (*ref)(T);
        bool exact;  // sign and selection kernels keep NaN payloads
    };
    // Table of kernel, scalar reference and exactness flag; sigmoid's reference spells out three
    // separately rounded steps, so a kernel that fuses or reorders them fails.
    const Case cases[] = {
        {"abs", K::abs, [](T v) { return std::fabs(v); }, true},
        {"neg", K::neg, [](T v) { return -v; }, true},
        {"sqrt", K::sqrt, [](T v) { return std::sqrt(v); }, false},
        {"exp", K::exp, [](T v) { return std::exp(v); }, false},
        {"log", K::log, [](T v) { return std::log(v); }, false},
        {"tanh", K::tanh, [](T v) { return std::tanh(v); }, false},
        {"relu", K::relu, [](T v) { return v < 0 ? T(0) : v; }, true},
        {"sigmoid", K::sigmoid,
         [](T v) {
             // For v = -infinity, t and d are +infinity and the result is +0; for v = +infinity, t
             // is 0 and the result is 1.
             const T t = std::exp(-v);
             const T d = T(1) + t;
             return T(1) / d;
         },
         false},
    };
    // Seed 1 for the input; the other tests use their own seeds, so their data differ.
    const auto input = mixed_values<T>(1);
    for (const auto& c : cases) {
        auto got = input;
        c.kernel(got.data(), got.size());
        std::vector<T> want(input.size());
        std::transform(input.begin(), input.end(), want.begin(), c.ref);
        expect_same(got, want, c.name, c.exact, &input);
    }
}

// Binary kernels write into their first operand, and the min and max references return q whenever
// the comparison fails, so a NaN on either side or equal values give the second operand.
TYPED_TEST(PlainArithmetic, BinaryKernels) {
    using T = TypeParam;
    using K = Family<T>;
    struct Case {
        const char* name;
        void (*kernel)(T*, const T*, std::size_t);
        T (*ref)(T, T);
        bool exact;
    };
    const Case cases[] = {
        {"add", K::add, [](T p, T q) { return p + q; }, false},
        {"sub", K::sub, [](T p, T q) { return p - q; }, false},
        {"mul", K::mul, [](T p, T q) { return p * q; }, false},
        {"min", K::min, [](T p, T q) { return p < q ? p : q; }, true},
        {"max", K::max, [](T p, T q) { return p > q ? p : q; }, true},
    };
    const auto a = mixed_values<T>(2);
    auto b = mixed_values<T>(3);
    // After the rotation b[i] holds b's old element i + 5, so a[5] = max meets +infinity, a[6] =
    // -max meets -infinity, a[7] = min meets a NaN and a[8] = denorm_min meets -NaN, instead of
    // each special meeting its twin.
    std::rotate(b.begin(), b.begin() + 5, b.end());  // specials meet other specials
    for (const auto& c : cases) {
        auto got = a;
        c.kernel(got.data(), b.data(), got.size());
        std::vector<T> want(a.size());
        std::transform(a.begin(), a.end(), b.begin(), want.begin(), c.ref);
        expect_same(got, want, c.name, c.exact, &a);
    }
}

// Scale, axpy, fmad and clamp take a scalar or a third array; each reference below fixes the
// roundings the kernel must reproduce.
TYPED_TEST(PlainArithmetic, KernelsWithScalarArguments) {
    using T = TypeParam;
    using K = Family<T>;
    const auto x = mixed_values<T>(4);
    auto y = mixed_values<T>(5);
    // A shift of 3 pairs x's specials with other specials of y than the shift of 5 used for the
    // binary kernels.
    std::rotate(y.begin(), y.begin() + 3, y.end());
    // z supplies finite accumulators for fmad, one per element of x.
    const auto z = moderate_values<T>(6, x.size());
    const std::size_t n = x.size();

    // The factors 0 and NaN cover 0 * infinity, which is NaN, and a NaN that spreads to every
    // element.
    for (const T s : {T(0.3), T(-2.5), T(0), kNaN<T>}) {
        auto got = x;
        K::scale(got.data(), s, n);
        std::vector<T> want(n);
        for (std::size_t i = 0; i < n; ++i) want[i] = x[i] * s;
        expect_same(got, want, "scale");
    }
    for (const T alpha : {T(0.3), T(-1.7)}) {
        auto got = y;
        K::axpy(alpha, x.data(), got.data(), n);
        std::vector<T> want(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The product is rounded to T before the addition, so a fused multiply-add would give
            // other bits.
            const T p = alpha * x[i];
            want[i] = y[i] + p;
        }
        expect_same(got, want, "axpy");
    }
    {
        auto got = z;
        // fmad adds x[i] * y[i] into z[i], again rounding the product before the sum.
        K::fmad(x.data(), y.data(), got.data(), n);
        std::vector<T> want(n);
        for (std::size_t i = 0; i < n; ++i) {
            const T p = x[i] * y[i];
            want[i] = z[i] + p;
        }
        expect_same(got, want, "fmad");
    }
    // Bounds in order, reversed bounds, a NaN low bound, and -infinity with a NaN high bound; the
    // reference tests low first, then high, and a comparison with NaN is false, so a NaN bound
    // never replaces a value. With lo = 2 and hi = 1, the value 0 becomes 2 and then 1.
    for (const auto& [lo, hi] : {std::pair{T(-0.75), T(1.25)}, std::pair{T(2), T(1)},
                                 std::pair{kNaN<T>, T(1)}, std::pair{-kInf<T>, kNaN<T>}}) {
        auto got = x;
        K::clamp(got.data(), lo, hi, n);
        std::vector<T> want(n);
        for (std::size_t i = 0; i < n; ++i) {
            const T v = x[i] < lo ? lo : x[i];
            want[i] = v > hi ? hi : v;
        }
        // Exact comparison, since values passed through unchanged must keep their NaN payloads.
        expect_same(got, want, "clamp", /*exact=*/true, &x);
    }
}

// Each reduction must add strictly from the first element to the last, rounding after every
// product and every sum.
TYPED_TEST(PlainArithmetic, ReductionsAddInAscendingOrder) {
    using T = TypeParam;
    using K = Family<T>;
    const auto a = moderate_values<T>(7, 1000);
    const auto b = moderate_values<T>(8, 1000);
    const std::size_t n = a.size();

    // rev and fused are not expected results; they show that the inputs separate the required
    // result from a reversed order and from a fused product.
    T sum = 0, rev = 0, dot = 0, fused = 0, sq = 0, sd = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum = sum + a[i];
        rev = rev + a[n - 1 - i];
        const T p = a[i] * b[i];
        dot = dot + p;
        fused = std::fma(a[i], b[i], fused);
        const T q = a[i] * a[i];
        sq = sq + q;
        const T d = a[i] - b[i];
        const T dd = d * d;
        sd = sd + dd;
    }
    // The inputs tell the required order and roundings from the alternatives.
    ASSERT_NE(bits(sum), bits(rev));
    // If these seeds made the alternatives agree, the equalities below would not pin the order or
    // the separate rounding, so the test stops here.
    ASSERT_NE(bits(dot), bits(fused));

    // bits() compares representations, so a result one ulp off fails even though it would pass a
    // tolerance.
    EXPECT_EQ(bits(K::reduce_sum(a.data(), n)), bits(sum));
    EXPECT_EQ(bits(K::dot(a.data(), b.data(), n)), bits(dot));
    // norm2 must be the square root of exactly the ascending sum of rounded squares.
    EXPECT_EQ(bits(K::norm2(a.data(), n)), bits(std::sqrt(sq)));
    EXPECT_EQ(bits(K::sqdiff_sum(a.data(), b.data(), n)), bits(sd));

    // Extremes over values with NaNs (not first) and infinities.
    const auto w = mixed_values<T>(9);
    // Both start at w[0], which is +0; a comparison with NaN is false, so the reference skips
    // every NaN, and the fixed infinities make the expected results +infinity and -infinity.
    T mx = w[0], mn = w[0];
    for (const T v : w) {
        if (v > mx) mx = v;
        if (v < mn) mn = v;
    }
    EXPECT_EQ(bits(K::reduce_max(w.data(), w.size())), bits(mx));
    EXPECT_EQ(bits(K::reduce_min(w.data(), w.size())), bits(mn));
}

// gemv is y = alpha * A x + beta * y over a row-major m by n matrix; ger adds alpha * x y^T into a
// row-major matrix.
TYPED_TEST(PlainArithmetic, GemvAndGer) {
    using T = TypeParam;
    using K = Family<T>;
    // A has m rows of n columns, and element (r, c) sits at r * n + c.
    const std::size_t m = 7, n = 150;
    const auto A = moderate_values<T>(10, m * n);
    const auto x = moderate_values<T>(11, n);
    const auto y0 = moderate_values<T>(12, m);
    const T alpha = T(-1.3);

    // beta 1 must skip the scaling; a NaN beta is not equal to 1, so it scales and turns every y
    // into NaN.
    for (const T beta : {T(1), T(0.75), T(0), T(-1.5), kNaN<T>}) {
        auto want = y0;
        bool fma_differs = false;
        // Written as !(beta == 1) so that a NaN beta also takes the scaling branch.
        if (!(beta == T(1))) {
            for (auto& v : want) v = v * beta;
        }
        for (std::size_t r = 0; r < m; ++r) {
            // s is the row sum the kernel must reproduce; f, the fused version, only proves that
            // the data separate the two.
            T s = 0, f = 0;
            for (std::size_t c = 0; c < n; ++c) {
                const T p = A[r * n + c] * x[c];
                s = s + p;
                f = std::fma(A[r * n + c], x[c], f);
            }
            fma_differs = fma_differs || bits(s) != bits(f);
            // Each y[r] becomes round(round(beta * y[r]) + round(alpha * s)), with the beta step
            // left out when beta is 1.
            const T q = alpha * s;
            want[r] = want[r] + q;
        }
        // Stops the test when no row shows a difference, because then gemv could fuse without
        // being noticed.
        ASSERT_TRUE(fma_differs);
        auto got = y0;
        K::gemv(alpha, A.data(), x.data(), beta, got.data(), m, n);
        // The failure label carries beta, so the failing branch is visible.
        expect_same(got, want, "gemv beta " + std::to_string(static_cast<double>(beta)));
    }

    // ger rounds alpha * x[r] before multiplying by y[c].
    const std::size_t gm = 9, gn = 13;
    const auto gx = moderate_values<T>(13, gm);
    const auto gy = moderate_values<T>(14, gn);
    const auto A0 = moderate_values<T>(15, gm * gn);
    const T galpha = T(0.1);
    auto want = A0;
    // Set when some (alpha * x[r]) * y[c] differs from alpha * (x[r] * y[c]), so the check below
    // can tell the two groupings apart.
    bool grouping_matters = false;
    for (std::size_t r = 0; r < gm; ++r) {
        // Computed once per row and reused for every column.
        const T ax = galpha * gx[r];
        for (std::size_t c = 0; c < gn; ++c) {
            const T p = ax * gy[c];
            const T xy = gx[r] * gy[c];
            const T other = galpha * xy;
            grouping_matters = grouping_matters || bits(p) != bits(other);
            want[r * gn + c] = want[r * gn + c] + p;
        }
    }
    // Stops the test when alpha = 0.1 and these seeds cannot separate the two groupings.
    ASSERT_TRUE(grouping_matters);
    auto got = A0;
    K::ger(galpha, gx.data(), gy.data(), got.data(), gm, gn);
    expect_same(got, want, "ger");
}

// ---- rules that hold in every family ---------------------------------------

// The element type wrapped in a class: the C++ runtime has no type_info for
// _Float16, which GoogleTest's typed tests ask for.
template <typename T>
struct Elem {
    using type = T;
};
// Empty fixture for the rules that must hold for double, float and half alike.
template <typename E>
class SpecialRules : public ::testing::Test {};
using AllTypes = ::testing::Types<Elem<double>, Elem<float>, Elem<half>>;
TYPED_TEST_SUITE(SpecialRules, AllTypes);

// Builds test arrays from float literals; for half each value is rounded to the nearest half, so
// 0.2f turns into the half nearest 0.2, and NaNs stay NaN.
template <typename T>
std::vector<T> vals(std::initializer_list<float> v) {
    std::vector<T> out;
    for (const float f : v) out.push_back(static_cast<T>(f));
    return out;
}

// With n = 0 every reduction must return +0 of its result type R, compared bitwise so that -0
// fails; reduce_max and reduce_min give +0 as well, not an infinity or a NaN.
TYPED_TEST(SpecialRules, EmptyArraysReduceToPositiveZeroAndAreNotRead) {
    using T = typename TypeParam::type;
    using K = Family<T>;
    using R = acc_t<T>;
    const T* none = nullptr;
    for (const R r : {K::reduce_sum(none, 0), K::reduce_max(none, 0), K::reduce_min(none, 0),
                      K::dot(none, none, 0), K::norm2(none, 0), K::sqdiff_sum(none, none, 0)}) {
        EXPECT_EQ(bits(r), bits(R(0)));
    }
    T* out = nullptr;
    // Null pointers with length 0: these calls pass only if the kernels touch no memory when there
    // is nothing to do.
    K::add(out, none, 0);
    K::exp(out, 0);
    K::clamp(out, T(0), T(1), 0);
}

// A NaN at index 0 becomes the extreme; later NaNs are skipped, so {1, NaN, 3, -2, NaN} gives 3
// and -2.
TYPED_TEST(SpecialRules, NaNInExtremes) {
    using T = typename TypeParam::type;
    using K = Family<T>;
    const float nan = kNaN<float>;
    const auto first = vals<T>({nan, 1, 5, -5});
    EXPECT_TRUE(std::isnan(K::reduce_max(first.data(), first.size())));
    EXPECT_TRUE(std::isnan(K::reduce_min(first.data(), first.size())));
    const auto later = vals<T>({1, nan, 3, -2, nan});
    EXPECT_EQ(K::reduce_max(later.data(), later.size()), 3);
    EXPECT_EQ(K::reduce_min(later.data(), later.size()), -2);
}

// min keeps a[i] only when a[i] < b[i] holds, and max only when a[i] > b[i]; (NaN, 1) gives 1 and
// (1, NaN) gives NaN.
TYPED_TEST(SpecialRules, MinMaxTakeTheSecondOperandUnlessTheComparisonHolds) {
    using T = typename TypeParam::type;
    using K = Family<T>;
    const float nan = kNaN<float>;
    for (const auto kernel : {K::min, K::max}) {
        auto a = vals<T>({nan, 1});
        const auto b = vals<T>({1, nan});
        kernel(a.data(), b.data(), 2);
        EXPECT_EQ(static_cast<float>(a[0]), 1.0f);
        EXPECT_TRUE(is_nan(a[1]));
    }
    // Equal values: the second operand, so -0 vs +0 picks b.
    auto a = vals<T>({-0.0f, 0.0f});
    const auto b = vals<T>({0.0f, -0.0f});
    K::min(a.data(), b.data(), 2);
    EXPECT_EQ(bits(a[0]), bits(T(0)));
    EXPECT_EQ(bits(a[1]), bits(-T(0)));
}

// Low is tested first and high second, so every non-NaN value ends at hi = 1 when lo = 2 is
// greater than hi.
TYPED_TEST(SpecialRules, ClampTestsLowThenHigh) {
    using T = typename TypeParam::type;
    using K = Family<T>;
    const float nan = kNaN<float>;
    auto x = vals<T>({5, 0, 1.5f, -7, nan});
    K::clamp(x.data(), T(2), T(1), x.size());  // lo > hi: everything becomes hi
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<float>(x[i]), 1.0f);
    // A NaN fails both comparisons and stays as it was.
    EXPECT_TRUE(is_nan(x[4]));
}

// relu replaces a value only when v < 0 holds: -3 and -infinity become +0, while -0 and NaNs of
// either sign keep their exact bits.
TYPED_TEST(SpecialRules, ReluZeroesNegativesOnly) {
    using T = typename TypeParam::type;
    using K = Family<T>;
    auto x = vals<T>({-3, -0.0f, kNaN<float>, -kNaN<float>, 2, -kInf<float>});
    const auto before = x;
    K::relu(x.data(), x.size());
    EXPECT_EQ(bits(x[0]), bits(T(0)));
    for (const std::size_t i : {1, 2, 3, 4}) EXPECT_EQ(bits(x[i]), bits(before[i])) << i;
    EXPECT_EQ(bits(x[5]), bits(T(0)));
}

// abs must clear the top bit and neg flip it, leaving zeros, NaN payloads and infinities otherwise
// as they were.
TYPED_TEST(SpecialRules, SignKernelsTouchOnlyTheSignBit) {
    using T = typename TypeParam::type;
    using K = Family<T>;
    const auto input = vals<T>({-0.0f, 0.0f, kNaN<float>, -kNaN<float>, -kInf<float>, 2.5f});
    auto a = input, n = input;
    K::abs(a.data(), a.size());
    K::neg(n.data(), n.size());
    // The top bit of T's width; the cast back is needed for half, whose 16-bit pattern type is
    // promoted to int by the shift.
    const auto sign = static_cast<bits_of<T>>(bits_of<T>{1} << (8 * sizeof(T) - 1));
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(bits(a[i]), static_cast<bits_of<T>>(bits(input[i]) & ~sign)) << i;
        EXPECT_EQ(bits(n[i]), static_cast<bits_of<T>>(bits(input[i]) ^ sign)) << i;
    }
}

TYPED_TEST(SpecialRules, SigmoidOfZeroIsOneHalf) {
    using T = typename TypeParam::type;
    auto x = vals<T>({0.0f, -0.0f});
    Family<T>::sigmoid(x.data(), x.size());
    EXPECT_EQ(bits(x[0]), bits(T(0.5)));
    EXPECT_EQ(bits(x[1]), bits(T(0.5)));
}

TYPED_TEST(SpecialRules, GemvScalesYUnlessBetaIsOne) {
    using T = typename TypeParam::type;
    using K = Family<T>;
    const float inf = kInf<float>, nan = kNaN<float>;
    const T* none = nullptr;
    // n = 0: the row sums are 0, so y[r] becomes beta-scaled y[r] + alpha * 0.
    auto y = vals<T>({1.5f, inf, -2, nan});
    // beta 1: every y[r] is only increased by 3 * 0, so 1.5, infinity, -2 and NaN come back
    // unchanged.
    K::gemv(T(3), none, none, T(1), y.data(), y.size(), 0);
    EXPECT_EQ(static_cast<float>(y[0]), 1.5f);
    EXPECT_EQ(static_cast<float>(y[1]), inf);
    EXPECT_EQ(static_cast<float>(y[2]), -2.0f);
    EXPECT_TRUE(is_nan(y[3]));

    y = vals<T>({1.5f, inf, -2, nan});
    // beta 0: 1.5 becomes +0; -2 * 0 is -0, and -0 + (+0) rounds to +0, so the bits at index 2 are
    // those of +0 as well.
    K::gemv(T(3), none, none, T(0), y.data(), y.size(), 0);
    EXPECT_EQ(bits(y[0]), bits(T(0)));
    EXPECT_TRUE(is_nan(y[1]));  // inf * 0
    EXPECT_EQ(bits(y[2]), bits(T(0)));
    EXPECT_TRUE(is_nan(y[3]));

    y = vals<T>({1.5f, -2});
    // A NaN beta scales both entries, giving NaN.
    K::gemv(T(3), none, none, static_cast<T>(nan), y.data(), y.size(), 0);
    EXPECT_TRUE(is_nan(y[0]) && is_nan(y[1]));  // a NaN beta is not 1

    // A 2 x 3 product: y = 2 * A x - 1 * y.
    const auto A = vals<T>({1, 2, 3, 4, 5, 6});
    const auto x = vals<T>({1, 0.5f, -1});
    y = vals<T>({10, 20});
    // Row 0: 1 + 1 - 3 = -1, times 2 is -2, minus 10 is -12; row 1: 4 + 2.5 - 6 = 0.5, times 2 is
    // 1, minus 20 is -19.
    K::gemv(T(2), A.data(), x.data(), T(-1), y.data(), 2, 3);
    EXPECT_EQ(static_cast<float>(y[0]), 2 * (1 + 1 - 3) - 10.0f);
    EXPECT_EQ(static_cast<float>(y[1]), 2 * (4 + 2.5f - 6) - 20.0f);
}

// With zero rows or zero columns ger must not read the null vector or change A.
TYPED_TEST(SpecialRules, GerWithAnEmptyDimensionTouchesNothing) {
    using T = typename TypeParam::type;
    using K = Family<T>;
    const T* none = nullptr;
    auto A = vals<T>({7, 8, 9});
    const auto v = vals<T>({1, 2, 3});
    K::ger(T(1), none, v.data(), A.data(), 0, 3);
    K::ger(T(1), v.data(), none, A.data(), 3, 0);
    EXPECT_EQ(A, vals<T>({7, 8, 9}));
    // A 2 x 2 update.
    A = vals<T>({1, 1, 1, 1});
    // The temporaries from vals live to the end of the full expression, so their data pointers
    // stay valid during the call; A[r][c] = 1 + 2 * x[r] * y[c] gives 7, 2, -5 and 0.
    K::ger(T(2), vals<T>({1, -1}).data(), vals<T>({3, 0.5f}).data(), A.data(), 2, 2);
    EXPECT_EQ(A, vals<T>({7, 2, -5, 0}));
}

// ---- one family only ---------------------------------------------------------

TEST(ScalarKernels, AxpyRoundsTheProductBeforeAdding) {
    // In double, 0.1 * 0.1 rounded and then added to -0.01 gives about 1.7347e-18, which differs
    // from the fused result.
    double y = -0.01;
    const double x = 0.1;
    scalar::axpy(0.1, &x, &y, 1);
    EXPECT_NE(y, std::fma(0.1, 0.1, -0.01));  // about 9.0206e-19
    EXPECT_NEAR(y, 1.7347e-18, 1e-22);

    // 1 + 2^-12 squared is 1 + 2^-11 + 2^-24; rounding drops the last term.
    const float a = 1.0f + 0x1p-12f;
    float yf = -(1.0f + 0x1p-11f);
    scalar::axpy_f32(a, &a, &yf, 1);
    // The rounded square is 1 + 2^-11, which cancels yf exactly; the fused form on the next line
    // keeps the 2^-24 term, so the two cases can be told apart.
    EXPECT_EQ(yf, 0.0f);
    EXPECT_EQ(std::fma(a, a, -(1.0f + 0x1p-11f)), 0x1p-24f);
}

// euclidean_f32 must be the square root of the ascending float sum of rounded squared differences,
// with an empty input giving 0.
TEST(ScalarKernels, EuclideanIsTheRootOfTheSquaredDifferences) {
    const auto a = moderate_values<float>(16, 333);
    const auto b = moderate_values<float>(17, 333);
    float s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float d = a[i] - b[i];
        const float dd = d * d;
        s = s + dd;
    }
    EXPECT_EQ(bits(scalar::euclidean_f32(a.data(), b.data(), a.size())), bits(std::sqrt(s)));
    EXPECT_EQ(scalar::euclidean_f32(nullptr, nullptr, 0), 0.0f);
}

// Unclamped cosine from three passes, as a plain loop.
float raw_cosine(const std::vector<float>& a, const std::vector<float>& b) {
    // Three separate ascending passes, each product and sum rounded in float; the denominator is
    // the product of the two rounded roots, not the root of a product.
    float d = 0, p = 0, q = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float t = a[i] * b[i];
        d = d + t;
    }
    for (const float v : a) {
        const float t = v * v;
        p = p + t;
    }
    for (const float v : b) {
        const float t = v * v;
        q = q + t;
    }
    const float nn = std::sqrt(p) * std::sqrt(q);
    return d / nn;
}

// The kernel returns 1 minus the cosine: orthogonal vectors give 1, equal ones 0 and opposite ones
// 2; {3, 4} and {4, 3} give 1 - 24 / 25, and where the plain formula would divide 0 by 0 (a zero
// vector or no elements) the expected distance is 1.
TEST(ScalarKernels, CosineDistance) {
    struct Case {
        std::vector<float> a, b;
        float want;
    };
    const float nan = kNaN<float>;
    const Case cases[] = {
        {{1, 0}, {0, 1}, 1}, {{1, 0}, {1, 0}, 0}, {{1, 0}, {-1, 0}, 2},
        {{0, 0}, {3, 4}, 1}, {{3, 4}, {0, 0}, 1}, {{}, {}, 1},
        {{3, 4}, {4, 3}, 1 - 24.0f / 25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scalar::cosine_f32(c.a.data(), c.b.data(), c.a.size()), c.want);
    }
    const std::vector<float> with_nan = {1, nan};
    // A NaN element makes both the dot product and the norms NaN, and the distance must be NaN
    // too.
    EXPECT_TRUE(std::isnan(scalar::cosine_f32(with_nan.data(), with_nan.data(), 2)));

    const auto a = moderate_values<float>(18, 257);
    const auto b = moderate_values<float>(19, 257);
    // For ordinary data the kernel must match 1 minus the three-pass cosine bit for bit.
    EXPECT_EQ(bits(scalar::cosine_f32(a.data(), b.data(), a.size())), bits(1.0f - raw_cosine(a, b)));
}

// Rounding can push a vector's cosine with itself slightly past 1, or with its negation past -1;
// the kernel must then return exactly 0 and 2.
TEST(ScalarKernels, CosineClampsRoundingOutsideTheUnitInterval) {
    // Look for vectors whose unclamped cosine with themselves exceeds 1 and
    // with their negation falls below -1.
    std::mt19937 rng(20);
    std::uniform_real_distribution<float> u(-1, 1);
    bool above = false, below = false;
    for (int trial = 0; trial < 1000 && !(above && below); ++trial) {
        // Vector lengths cycle through 3 to 7, and the loop stops once both cases have been seen.
        std::vector<float> a(3 + trial % 5);
        for (auto& v : a) v = u(rng);
        std::vector<float> neg(a.size());
        std::transform(a.begin(), a.end(), neg.begin(), [](float v) { return -v; });
        if (raw_cosine(a, a) > 1.0f) {
            above = true;
            EXPECT_EQ(bits(scalar::cosine_f32(a.data(), a.data(), a.size())), bits(0.0f));
        }
        if (raw_cosine(a, neg) < -1.0f) {
            below = true;
            EXPECT_EQ(scalar::cosine_f32(a.data(), neg.data(), a.size()), 2.0f);
        }
    }
    // Seed 20 must produce both cases within 1000 trials, otherwise the clamping was never
    // exercised.
    EXPECT_TRUE(above && below);
}

// Every offset pair below 12 and every length up to 24 stays within the 48 bytes; the reference
// copies forward one byte at a time, so when dst is past src it reads bytes it has already
// written.
TEST(ScalarKernels, MemcpyEqualsAForwardByteCopy) {
    std::vector<unsigned char> base(48);
    // Bytes 1 to 48, so every byte is distinct and any misplaced byte shows.
    std::iota(base.begin(), base.end(), 1);
    for (std::size_t src = 0; src < 12; ++src) {
        for (std::size_t dst = 0; dst < 12; ++dst) {
            for (std::size_t n = 0; n <= 24; ++n) {
                auto want = base;
                for (std::size_t i = 0; i < n; ++i) want[dst + i] = want[src + i];
                auto got = base;
                scalar::memcpy(got.data() + dst, got.data() + src, n);
                ASSERT_EQ(got, want) << "src " << src << " dst " << dst << " n " << n;
            }
        }
    }
    // The destination one byte after the source repeats the first byte.
    unsigned char buf[5] = {9, 1, 2, 3, 4};
    scalar::memcpy(buf + 1, buf, 4);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 5), (std::vector<unsigned char>{9, 9, 9, 9, 9}));
    // Length 0 with null pointers must not touch memory.
    scalar::memcpy(nullptr, nullptr, 0);
}

// Only the low byte of the value is stored: 0x1AB gives 0xAB and -1 gives 0xFF; bytes outside the
// range and zero-length calls leave memory unchanged.
TEST(ScalarKernels, MemsetStoresTheValueAsAByte) {
    unsigned char buf[6] = {1, 2, 3, 4, 5, 6};
    scalar::memset(buf + 1, 0x1AB, 3);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 6),
              (std::vector<unsigned char>{1, 0xAB, 0xAB, 0xAB, 5, 6}));
    scalar::memset(buf, -1, 1);
    EXPECT_EQ(buf[0], 0xFF);
    scalar::memset(buf, 0, 0);
    EXPECT_EQ(buf[0], 0xFF);
    scalar::memset(nullptr, 7, 0);
}

// With 8 bits, the expected codes show values clamped to [0, 1] and scaled to 0..255: 0.5 gives
// 128 (0.5 * 255 = 127.5), 7 and +infinity give 255, while NaN, -0.5 and -infinity give 0.
TEST(ScalarKernels, QuantiserEdgeCases) {
    const auto in = vals<half>({-0.5f, 0.5f, 1.0f, 7.0f, kNaN<float>, 0.0f, -kInf<float>, kInf<float>});
    std::vector<std::uint8_t> codes(in.size());
    scalar::quantize_f16(in.data(), in.size(), 8, codes.data());
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{0, 128, 255, 255, 0, 0, 0, 255}));

    const std::uint8_t c[] = {255, 0, 51};
    half out[3];
    // Decoding divides by 255: code 255 gives 1, 0 gives 0, and 51 gives 51 / 255 = 0.2, rounded
    // to half.
    scalar::dequantize_f16(c, 3, 8, out);
    EXPECT_EQ(bits(out[0]), bits(half(1.0f)));
    EXPECT_EQ(bits(out[1]), bits(half(0.0f)));
    EXPECT_EQ(static_cast<float>(out[2]), static_cast<float>(half(0.2f)));
}

// Bit counts below 0 must act as 0 and those above 31 as 31, both when quantising and when
// decoding each of the 256 codes.
TEST(ScalarKernels, QuantiserBitsOutsideTheRangeCountAsTheNearestEnd) {
    std::vector<half> in;
    // i / 32 for i from -4 to 36 is exact in half and covers values just outside [0, 1].
    for (int i = -4; i <= 36; ++i) in.push_back(static_cast<half>(i / 32.0f));
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    const std::pair<int, int> pairs[] = {{-1, 0}, {-1000, 0}, {32, 31}, {64, 31}, {1000, 31}};
    for (const auto& [outside, inside] : pairs) {
        std::vector<std::uint8_t> q1(in.size()), q2(in.size());
        scalar::quantize_f16(in.data(), in.size(), outside, q1.data());
        scalar::quantize_f16(in.data(), in.size(), inside, q2.data());
        EXPECT_EQ(q1, q2) << outside;
        std::vector<half> d1(256), d2(256);
        scalar::dequantize_f16(all.data(), 256, outside, d1.data());
        scalar::dequantize_f16(all.data(), 256, inside, d2.data());
        expect_same(d1, d2, "dequantize bits " + std::to_string(outside), true);
    }
}

TEST(ScalarKernels, HalfSigmoidUnderflowsToZero) {
    half x = -20.0f;  // the float value, about 2.06e-9, is below half's range
    // The tiny result must round to exactly +0, the all-zero pattern, since it is less than half
    // of half's smallest subnormal.
    scalar::sigmoid_f16(&x, 1);
    EXPECT_EQ(bits(x), 0u);
}

}  // namespace
