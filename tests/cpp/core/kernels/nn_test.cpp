// Neural-network kernels: results against direct formulas, and which of them
// go through the kernel table, a direct loop or libm.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "core/kernels/nn.hpp"
#include "core/simd/kernel_table.hpp"

namespace {

using trelk::simd::SIMD;
namespace nn = trelk::nn;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// True when both are NaN, or when they are equal with the same sign bit, so +0.0 and -0.0 count as
// different while any two NaNs match.
bool sameBits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

void expectSameBits(const std::vector<double>& got, const std::vector<double>& want) {
    // Asserting the size first stops the loop before it could index past the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(sameBits(got[i], want[i])) << "element " << i << ": " << got[i] << " vs " << want[i];
    }
}

std::vector<double> randomValues(std::size_t n, double lo, double hi, unsigned seed) {
    // Seeded generator, so each seed gives the same values on every run.
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(n);
    for (double& x : v) x = dist(gen);
    return v;
}

TEST(NnKernels, ReluZeroesNegativesOnly) {
    // Only values below zero become +0.0: -1e-300 is zeroed, -0.0 keeps its sign, and NaN and
    // infinity pass through.
    std::vector<double> x{-1.0, 0.0, 2.0, -0.0, kNaN, -1e-300, std::numeric_limits<double>::infinity()};
    nn::simdReLU(x.data(), x.size());
    expectSameBits(x, {0.0, 0.0, 2.0, -0.0, kNaN, 0.0, std::numeric_limits<double>::infinity()});
}

TEST(NnKernels, SigmoidAndTanhMatchLibmFormulas) {
    std::vector<double> x = randomValues(257, -40.0, 40.0, 7);
    x.push_back(0.0);
    // exp(745) overflows to infinity, so the expected sigmoid here is 1 / (1 + inf) = 0.
    x.push_back(-745.0);
    x.push_back(kNaN);
    std::vector<double> sig = x, th = x, want_sig(x.size()), want_th(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        want_sig[i] = 1.0 / (1.0 + std::exp(-x[i]));
        want_th[i] = std::tanh(x[i]);
    }
    nn::simdSigmoid(sig.data(), sig.size());
    nn::simdTanh(th.data(), th.size());
    expectSameBits(sig, want_sig);
    expectSameBits(th, want_th);
}

TEST(NnKernels, BatchNormIsSubtractThenMultiply) {
    std::vector<double> x{1.0, 2.0, 3.0};
    // (1 - 2) * 0.5 = -0.5, (2 - 2) * 0.5 = +0.0, (3 - 2) * 0.5 = 0.5.
    nn::simdBatchNorm(x.data(), x.size(), 2.0, 0.5);
    expectSameBits(x, {-0.5, 0.0, 0.5});

    // No epsilon, no variance: exactly (x - mean) * std_inv, rounded twice.
    std::vector<double> y = randomValues(100, -1e3, 1e3, 11), want(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) want[i] = (y[i] - 0.1) * 3.3;
    nn::simdBatchNorm(y.data(), y.size(), 0.1, 3.3);
    expectSameBits(y, want);
}

// Reference: max, libm exp, ascending sum, one reciprocal, multiply.
std::vector<double> softmaxReference(std::vector<double> x) {
    // Starting from x[0] needs a non-empty input, and with the v > m form a later NaN never
    // replaces the running maximum.
    double m = x[0];
    for (double v : x) m = v > m ? v : m;
    double s = 0.0;
    for (double& v : x) {
        // Subtracting the maximum keeps every exponent at or below 0, so exp cannot overflow.
        v = std::exp(v - m);
        s += v;
    }
    const double inv = 1.0 / s;
    for (double& v : x) v *= inv;
    return x;
}

TEST(NnKernels, SoftmaxMultipliesByOneReciprocal) {
    int differs_from_division = 0;
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::vector<double> x = randomValues(3 + seed, -5.0, 5.0, seed);
        const std::vector<double> want = softmaxReference(x);
        std::vector<double> got = x;
        nn::simdSoftmax(got.data(), got.size());
        expectSameBits(got, want);

        // Same maximum and sum as the reference, used to count where plain division e / s would
        // have given a different result.
        double m = x[0], s = 0.0;
        for (double v : x) m = v > m ? v : m;
        for (double v : x) s += std::exp(v - m);
        for (std::size_t i = 0; i < x.size(); ++i) differs_from_division += got[i] != std::exp(x[i] - m) / s;
    }
    // The inputs are varied enough that e * (1 / s) and e / s disagree somewhere,
    // so the comparison above tells the two forms apart.
    EXPECT_GT(differs_from_division, 0);
}

TEST(NnKernels, SoftmaxEdgeCases) {
    // exp(1000) alone would overflow. After subtracting the maximum, both terms are exp(0) = 1,
    // the sum is 2 and each weight is 1 * 0.5.
    std::vector<double> big{1000.0, 1000.0};
    nn::simdSoftmax(big.data(), big.size());
    expectSameBits(big, {0.5, 0.5});

    std::vector<double> one{-3.0};
    nn::simdSoftmax(one.data(), one.size());
    expectSameBits(one, {1.0});

    // An empty range touches nothing, also through a null pointer.
    nn::simdSoftmax(nullptr, 0);
    std::vector<double> untouched{kNaN};
    // Length zero with a real pointer must leave the element untouched.
    nn::simdSoftmax(untouched.data(), 0);
    EXPECT_TRUE(std::isnan(untouched[0]));

    // exp(-inf - m) is 0: a -inf entry gets weight 0.
    std::vector<double> with_inf{-std::numeric_limits<double>::infinity(), 0.0};
    nn::simdSoftmax(with_inf.data(), with_inf.size());
    // Here m = 0, the weights are 0 and 1, and their sum is 1.
    expectSameBits(with_inf, {0.0, 1.0});
}

// Counts calls to replaced table slots; restores the table afterwards.
struct TableSpy {
    // Static because the replacement lambdas capture nothing and can count only through static
    // members. These persist across tests, hence the reset in the constructor.
    static inline int relu = 0, sigmoid = 0, tanh = 0, reduce_max = 0, reduce_sum = 0, scale = 0, exp = 0;
    trelk::simd::SimdKernelTable saved;

    TableSpy() {
        // simd_init runs before the copy, so the saved table and the slots not replaced here hold
        // what it sets up.
        trelk::simd::simd_init();
        saved = SIMD;
        relu = sigmoid = tanh = reduce_max = reduce_sum = scale = exp = 0;
        // Each replacement counts the call and then forwards to the scalar kernel, so results stay
        // correct.
        SIMD.relu = [](double* x, std::size_t n) { ++relu; trelk::simd::scalar::relu(x, n); };
        SIMD.sigmoid = [](double* x, std::size_t n) { ++sigmoid; trelk::simd::scalar::sigmoid(x, n); };
        SIMD.tanh = [](double* x, std::size_t n) { ++tanh; trelk::simd::scalar::tanh(x, n); };
        SIMD.reduce_max = [](const double* x, std::size_t n) { ++reduce_max; return trelk::simd::scalar::reduce_max(x, n); };
        SIMD.reduce_sum = [](const double* x, std::size_t n) { ++reduce_sum; return trelk::simd::scalar::reduce_sum(x, n); };
        SIMD.scale = [](double* x, double s, std::size_t n) { ++scale; trelk::simd::scalar::scale(x, s, n); };
        SIMD.exp = [](double* x, std::size_t n) { ++exp; trelk::simd::scalar::exp(x, n); };
    }
    // Restoring the saved table keeps the spies out of later tests.
    ~TableSpy() { SIMD = saved; }
};

TEST(NnKernels, ActivationsAndSoftmaxReadTheTableBatchNormDoesNot) {
    TableSpy spy;
    std::vector<double> x{0.5, -0.5, 1.5};
    nn::simdReLU(x.data(), x.size());
    nn::simdSigmoid(x.data(), x.size());
    nn::simdTanh(x.data(), x.size());
    EXPECT_EQ(TableSpy::relu, 1);
    EXPECT_EQ(TableSpy::sigmoid, 1);
    EXPECT_EQ(TableSpy::tanh, 1);

    // Softmax makes one call each to reduce_max, reduce_sum and scale, and none to the table's
    // exp.
    nn::simdSoftmax(x.data(), x.size());
    EXPECT_EQ(TableSpy::reduce_max, 1);
    EXPECT_EQ(TableSpy::reduce_sum, 1);
    EXPECT_EQ(TableSpy::scale, 1);
    EXPECT_EQ(TableSpy::exp, 0);  // libm exp, called directly

    nn::simdBatchNorm(x.data(), x.size(), 1.0, 2.0);
    nn::simdSoftmax(x.data(), 0);
    // Batch norm and a zero-length softmax add no table calls, so the three softmax counters still
    // total 3.
    EXPECT_EQ(TableSpy::reduce_max + TableSpy::reduce_sum + TableSpy::scale, 3);
}

}  // namespace
