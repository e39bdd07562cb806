#include "anomaly/betti_change_detector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace trelk::anomaly {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Position in the order numbers ascending, then NaN (NaNs equal).
bool atMost(double x, double y) {
    if (std::isnan(y)) return true;
    if (std::isnan(x)) return false;
    return x <= y;
}

// Two-sample statistic by brute force: the largest gap of the empirical
// distribution functions over every value of either sample.
double bruteForceKs(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty()) return 0.0;
    const auto cdf = [](const std::vector<double>& s, double x) {
        return static_cast<double>(std::count_if(s.begin(), s.end(), [x](double v) { return atMost(v, x); })) /
               static_cast<double>(s.size());
    };
    double d = 0.0;
    for (const auto* sample : {&a, &b}) {
        for (double x : *sample) d = std::max(d, std::abs(cdf(a, x) - cdf(b, x)));
    }
    return d;
}

BettiChangeDetector detectorWith(std::uint64_t min_window, double threshold) {
    BettiChangeDetector::ChangeConfig config;
    config.min_window_size = min_window;
    config.min_change_threshold = threshold;
    return BettiChangeDetector(config);
}

// Samples drawn from few values (ties within and across samples), with
// infinities and NaNs mixed in: the merge walk must end and agree with the
// brute-force statistic.
TEST(BettiChangeDetector, KolmogorovSmirnovMatchesBruteForceWithTiesAndNonFiniteValues) {
    const BettiChangeDetector detector(BettiChangeDetector::ChangeConfig{});
    const double pool[] = {-kInf, -1.0, 0.0, 0.0, 1.5, 2.0, kInf, kNaN};
    std::mt19937 rng(29);
    std::uniform_int_distribution<std::size_t> size(1, 12);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<double> a(size(rng));
        std::vector<double> b(size(rng));
        for (double& v : a) v = pool[pick(rng)];
        for (double& v : b) v = pool[pick(rng)];
        EXPECT_NEAR(detector.computeKolmogorovSmirnovStatistic(a, b), bruteForceKs(a, b), 1e-12) << trial;
    }
    EXPECT_EQ(detector.computeKolmogorovSmirnovStatistic({kNaN, kNaN}, {kNaN}), 0.0);
    EXPECT_EQ(detector.computeKolmogorovSmirnovStatistic({1.0}, {}), 0.0);
}

TEST(BettiChangeDetector, ChiSquaredSkipsPositionsWithoutPositiveExpectation) {
    const BettiChangeDetector detector(BettiChangeDetector::ChangeConfig{});
    struct Case {
        std::vector<double> a, b;
        double expected;
    };
    const Case cases[] = {
        {{3.0, 1.0}, {1.0, 2.0}, 4.0 + 0.5},
        {{100.0, 1.0}, {0.0, 2.0}, 0.5},       // expected 0: nothing, however large a is
        {{5.0, 1.0, 9.0}, {-1.0, 2.0}, 0.5},   // negative expectation; surplus of a dropped
        {{5.0, 1.0}, {kNaN, 2.0, 7.0}, 0.5},   // NaN expectation is not positive
        {{}, {1.0}, 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(detector.computeChiSquaredStatistic(c.a, c.b), c.expected);
}

// With a window of 0 the scan visits every sequence once and stops at the last
// one (never one past it); the empty windows compare as equal.
TEST(BettiChangeDetector, ZeroWindowScanStopsAtTheLastSequence) {
    const auto detector = detectorWith(0, 0.0);
    const std::vector<std::vector<double>> sequences = {{1.0}, {2.0, 3.0}, {4.0}};
    const auto changes = detector.detectChanges(sequences, {10, 20});
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].timestamp_ns, 10);
    EXPECT_EQ(changes[2].timestamp_ns, 2);
    for (const auto& change : changes) {
        EXPECT_TRUE(change.betti_before.empty());
        EXPECT_TRUE(change.betti_after.empty());
        EXPECT_EQ(change.p_value, 1.0);
    }
}

TEST(BettiChangeDetector, ZeroWindowIncrementalComparesEmptyWindows) {
    auto detector = detectorWith(0, 0.0);
    BettiChangeDetector::ChangePoint out;
    EXPECT_TRUE(detector.updateAndDetect({1.0, 2.0}, 5, out));
    EXPECT_TRUE(out.betti_before.empty());
    EXPECT_EQ(out.timestamp_ns, 5);
}

TEST(BettiChangeDetector, WindowRule) {
    struct Case {
        std::uint64_t min_window, max_window, history, window;
    };
    // Observed through the mean of scalar observations 0, 1, ..., H-1: the
    // later window's mean is H - (w + 1) / 2.
    const Case cases[] = {{2, 3, 4, 2}, {2, 3, 6, 3}, {2, 3, 9, 3}, {3, 100, 11, 5}, {5, 2, 10, 2}};
    for (const Case& c : cases) {
        BettiChangeDetector::ChangeConfig config;
        config.min_window_size = c.min_window;
        config.max_window_size = c.max_window;
        BettiChangeDetector detector(config);
        BettiChangeDetector::ChangePoint out;
        for (std::uint64_t i = 0; i < c.history; ++i) detector.updateAndDetect({static_cast<double>(i)}, 0, out);
        ASSERT_EQ(out.betti_after.size(), 1u) << c.history;
        const double w = static_cast<double>(c.window);
        EXPECT_DOUBLE_EQ(out.betti_after[0], static_cast<double>(c.history) - (w + 1.0) / 2.0) << c.history;
        EXPECT_DOUBLE_EQ(out.betti_before[0], static_cast<double>(c.history) - w - (w + 1.0) / 2.0);
    }
}

}  // namespace
}  // namespace trelk::anomaly
