#include "anomaly/lifetime_drift_detector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace trelk::anomaly {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Detector = LifetimeDriftDetector;

Detector detectorWith(bool adaptive) {
    Detector::DriftConfig config;
    config.enable_adaptive_threshold = adaptive;
    return Detector(config);
}

TEST(LifetimeDriftDetector, HistogramBins) {
    const Detector detector = detectorWith(true);
    struct Case {
        const char* name;
        std::vector<float> values;
        std::uint64_t bins;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"two values", {0.0f, 1.0f}, 2, {1.0f, 1.0f}},
        {"constant", {3.0f, 3.0f, 3.0f}, 3, {3.0f, 0.0f, 0.0f}},
        {"maximum in the last bin", {-2.0f, 0.0f, 1.0f, 2.0f}, 4, {1.0f, 0.0f, 1.0f, 2.0f}},
        {"empty", {}, 3, {0.0f, 0.0f, 0.0f}},
        {"no bins", {1.0f, 2.0f}, 0, {}},
        // NaN takes no part in the range and counts in bin 0.
        {"nan", {kNaN, 0.0f, 1.0f}, 2, {2.0f, 1.0f}},
        {"only nan", {kNaN, kNaN}, 2, {2.0f, 0.0f}},
        // An infinite value makes the range infinite: positions are 0 or NaN.
        {"infinity", {0.0f, 1.0f, kInf}, 2, {3.0f, 0.0f}},
    };
    for (const Case& c : cases) EXPECT_EQ(detector.computeHistogram(c.values, c.bins), c.expected) << c.name;
}

// Neither distance may stall on infinite or NaN values (the merge walk once
// waited forever for a sample that was used up).
TEST(LifetimeDriftDetector, DistancesEndOnNonFiniteValues) {
    const Detector detector = detectorWith(true);
    struct Case {
        std::vector<float> a, b;
        double emd;
    };
    const Case cases[] = {
        {{1.0f}, {kInf}, 1.0},
        {{kInf}, {1.0f}, 1.0},
        {{kInf}, {kInf}, 0.0},
        {{kNaN}, {kNaN}, 0.0},
        {{1.0f, kNaN}, {kNaN, 2.0f}, 0.5},
        {{-kInf, 0.0f}, {kNaN}, 1.5},
        {{}, {kNaN, kInf, 1.0f}, 2.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(detector.computeEmdDistance(c.a, c.b), c.emd);
        detector.computeSlicedWassersteinDistance(c.a, c.b, 100);
        detector.computeKlDivergence(c.a, c.b);
    }
}

// Samples whose i-th values differ for `shifted` of the 20 positions, without
// changing the order: the merge walk opens a gap of 1/20 at each, so the score
// is shifted / 20 (the sorted-sample distance is smaller).
Detector::DriftPoint probe(const Detector& detector, int shifted) {
    std::vector<float> reference(20);
    std::iota(reference.begin(), reference.end(), 0.0f);
    std::vector<float> current = reference;
    for (int i = 0; i < shifted; ++i) current[static_cast<std::size_t>(i)] += 0.25f;
    return detector.detectSingleDrift(reference, current, 0);
}

TEST(LifetimeDriftDetector, ScoreStrictlyAboveTheAdaptiveThresholdIsDrift) {
    Detector detector = detectorWith(true);
    EXPECT_DOUBLE_EQ(probe(detector, 2).drift_score, 0.1);
    EXPECT_FALSE(probe(detector, 2).is_drift_detected);  // equal to the initial 0.1
    EXPECT_TRUE(probe(detector, 3).is_drift_detected);

    detector.updateAdaptiveThreshold(1.0);  // 0.5 * 0.1 + 0.5 * 1.0 * 0.1 = 0.1
    EXPECT_FALSE(probe(detector, 2).is_drift_detected);
    EXPECT_TRUE(probe(detector, 3).is_drift_detected);

    detector.updateAdaptiveThreshold(0.5);  // 0.075
    EXPECT_FALSE(probe(detector, 1).is_drift_detected);
    EXPECT_TRUE(probe(detector, 2).is_drift_detected);

    Detector fixed = detectorWith(false);
    fixed.updateAdaptiveThreshold(0.0);
    EXPECT_FALSE(probe(fixed, 2).is_drift_detected);
    EXPECT_TRUE(probe(fixed, 3).is_drift_detected);
}

}  // namespace
}  // namespace trelk::anomaly
