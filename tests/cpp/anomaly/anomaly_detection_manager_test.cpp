#include "anomaly/anomaly_detection_manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace trelk::anomaly {
namespace {

using Report = AnomalyDetectionManager::AnomalyReport;

// A replaced detector lives on, with its history, for whoever still holds it.
TEST(AnomalyManager, ReplacedDetectorStaysUsableForItsHolder) {
    AnomalyDetectionManager& manager = AnomalyDetectionManager::instance();
    MarketAnomalyDetector::MarketConfig config;
    manager.setMarketDetectorConfig(config);
    const std::shared_ptr<MarketAnomalyDetector> old = manager.getMarketDetector();
    EXPECT_EQ(manager.getMarketDetector(), old);
    old->updateNormalBehavior({1.0, 2.0, 3.0}, {}, {});

    manager.setMarketDetectorConfig(config);
    const std::shared_ptr<MarketAnomalyDetector> fresh = manager.getMarketDetector();
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->computePriceZscore(4.2), 0.0);  // empty history
    EXPECT_DOUBLE_EQ(old->computePriceZscore(4.2), 2.2 / std::sqrt(2.0 / 3.0));
}

struct Series {
    std::vector<std::int64_t> timestamps;
    std::vector<double> prices;
    std::vector<float> volumes;
    std::vector<std::vector<double>> betti;
    std::vector<std::vector<float>> features;
};

// 120 observations in two halves of different level: Betti changes, market
// anomalies and one regime change. No lifetimes: the drift detector, whose
// threshold carries over from call to call, finds nothing.
Series twoLevelSeries() {
    Series s;
    for (int i = 0; i < 120; ++i) {
        const bool high = i >= 60;
        s.timestamps.push_back(1000 + i);
        s.prices.push_back((high ? 20.0 : 10.0) + 0.1 * (i % 7));
        s.volumes.push_back(static_cast<float>(100 + i % 5));
        s.betti.push_back({high ? 4.0 : 1.0, static_cast<double>(i % 3)});
        s.features.push_back({high ? 0.9f : 0.1f, 0.05f * static_cast<float>(i % 4)});
    }
    return s;
}

void configure(AnomalyDetectionManager& manager) {
    BettiChangeDetector::ChangeConfig betti;
    betti.min_window_size = 10;
    manager.setBettiDetectorConfig(betti);
    MarketAnomalyDetector::MarketConfig market;
    market.lookback_window = 20;
    manager.setMarketDetectorConfig(market);
    RegimeChangeDetector::RegimeConfig regime;
    regime.min_regime_duration = 20;
    regime.num_regimes = 2;
    manager.setRegimeConfig(regime);
}

// Concurrent runs are serialised: each gives the report of a run alone. (Run
// under the thread sanitizer as well: the detectors have no locks of their own.)
TEST(AnomalyManager, ConcurrentRunsGiveTheReportOfASingleRun) {
    AnomalyDetectionManager& manager = AnomalyDetectionManager::instance();
    configure(manager);
    const Series s = twoLevelSeries();
    const auto run = [&] { return manager.detectAllAnomalies(s.timestamps, s.prices, s.volumes, s.betti, {}, s.features); };
    const Report alone = run();
    ASSERT_FALSE(alone.betti_changes.empty());
    ASSERT_FALSE(alone.market_anomalies.empty());
    ASSERT_EQ(alone.regime_changes.size(), 1u);

    std::vector<Report> reports(4);
    std::vector<std::thread> threads;
    for (Report& report : reports) threads.emplace_back([&] { report = run(); });
    for (std::thread& t : threads) t.join();
    for (const Report& report : reports) {
        EXPECT_EQ(report.summary_report, alone.summary_report);
        EXPECT_EQ(report.overall_anomaly_score, alone.overall_anomaly_score);
    }
}

// Inputs the market or regime detector refuses change no detector: the refusal
// comes before any of them runs.
TEST(AnomalyManager, RefusedInputsChangeNoDetector) {
    AnomalyDetectionManager& manager = AnomalyDetectionManager::instance();
    configure(manager);
    const std::shared_ptr<MarketAnomalyDetector> market = manager.getMarketDetector();
    market->updateNormalBehavior({1.0, 2.0, 3.0}, {}, {});
    const Series s = twoLevelSeries();
    std::vector<double> short_prices(s.prices.begin(), s.prices.end() - 1);
    std::vector<std::int64_t> short_timestamps(s.timestamps.begin(), s.timestamps.end() - 1);
    EXPECT_THROW(manager.detectAllAnomalies(s.timestamps, short_prices, s.volumes, s.betti, {}, s.features),
                 std::invalid_argument);
    // Fewer timestamps than feature vectors (prices and volumes are longer,
    // which the market detector accepts).
    EXPECT_THROW(manager.detectAllAnomalies(short_timestamps, s.prices, s.volumes, s.betti, {}, s.features),
                 std::invalid_argument);
    EXPECT_DOUBLE_EQ(market->computePriceZscore(4.2), 2.2 / std::sqrt(2.0 / 3.0));
}

}  // namespace
}  // namespace trelk::anomaly
