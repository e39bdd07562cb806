#include "anomaly/market_anomaly_detector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace trelk::anomaly {
namespace {

MarketAnomalyDetector detectorWithLookback(std::uint64_t lookback) {
    MarketAnomalyDetector::MarketConfig config;
    config.lookback_window = lookback;
    return MarketAnomalyDetector(config);
}

// The z-scores and the topology distance read the detector's own baseline,
// which keeps only the newest lookback_window entries of each history.
TEST(MarketBaseline, ScoresUseTheNewestEntriesOnly) {
    MarketAnomalyDetector det = detectorWithLookback(3);
    det.updateNormalBehavior({100.0, 1.0, 2.0, 3.0}, {50.0f, 10.0f, 20.0f, 30.0f}, {{9.0f}, {1.0f, 0.0f}, {3.0f}});
    EXPECT_DOUBLE_EQ(det.computePriceZscore(4.2), 2.2 / std::sqrt(2.0 / 3.0));
    EXPECT_DOUBLE_EQ(det.computeVolumeZscore(0.0f), -20.0 / std::sqrt(200.0 / 3.0));
    // Three rows (no row dropped); the shorter row counts as 0 in the second
    // coordinate: mean [13/3, 0].
    EXPECT_DOUBLE_EQ(det.computeTopologyAnomalyScore({1.0f, 3.0f}),
                     std::sqrt(100.0 / 9.0 + 9.0) / std::sqrt(2.0 + 1e-10));

    det.resetNormalBehavior();
    EXPECT_EQ(det.computePriceZscore(4.2), 0.0);
    EXPECT_EQ(det.computeVolumeZscore(4.2f), 0.0);
    EXPECT_EQ(det.computeTopologyAnomalyScore({1.0f}), 0.0);
}

TEST(MarketBaseline, ConstantHistoryGivesZeroZscore) {
    MarketAnomalyDetector det = detectorWithLookback(10);
    det.updateNormalBehavior({2.0, 2.0, 2.0}, {1.0f}, {});
    EXPECT_EQ(det.computePriceZscore(50.0), 0.0);
    EXPECT_EQ(det.computeVolumeZscore(50.0f), 0.0);
}

// A refused series leaves the baseline as it was.
TEST(MarketSeries, ShortSequencesAreRefusedBeforeTheBaselineChanges) {
    MarketAnomalyDetector det = detectorWithLookback(10);
    det.updateNormalBehavior({1.0, 2.0, 3.0}, {}, {});
    const std::vector<std::int64_t> timestamps = {1, 2, 3};
    const std::vector<double> prices = {1.0, 2.0, 3.0};
    const std::vector<float> volumes = {1.0f, 2.0f, 3.0f};
    const std::vector<std::vector<float>> features(3);
    EXPECT_THROW(det.detectAnomalies(timestamps, {1.0, 2.0}, volumes, features), std::invalid_argument);
    EXPECT_THROW(det.detectAnomalies(timestamps, prices, {1.0f}, features), std::invalid_argument);
    EXPECT_THROW(det.detectAnomalies(timestamps, prices, volumes, {{}}), std::invalid_argument);
    EXPECT_DOUBLE_EQ(det.computePriceZscore(4.2), 2.2 / std::sqrt(2.0 / 3.0));
    // Longer sequences are fine: the entries beyond the timestamps are ignored.
    EXPECT_TRUE(det.detectAnomalies({1, 2}, {5.0, 5.0, 900.0}, volumes, features).empty());
    EXPECT_EQ(det.computePriceZscore(5.0), 0.0);
}

TEST(MarketFeatures, NormalisedBySumWhenPositive) {
    const MarketAnomalyDetector det = detectorWithLookback(1);
    struct Case {
        std::vector<double> values, expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{1.0, 3.0}, {0.25, 0.75}},
        {{-1.0, 3.0}, {-0.5, 1.5}},
        {{0.0, 0.0}, {0.0, 0.0}},
        {{-2.0, 1.0}, {-2.0, 1.0}},  // sum below 0: a copy
    };
    for (const Case& c : cases) EXPECT_EQ(det.normalizeFeatures(c.values), c.expected);
}

}  // namespace
}  // namespace trelk::anomaly
