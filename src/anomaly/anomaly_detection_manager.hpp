#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "anomaly/betti_change_detector.hpp"
#include "anomaly/lifetime_drift_detector.hpp"
#include "anomaly/market_anomaly_detector.hpp"
#include "anomaly/online_p_value_calculator.hpp"
#include "anomaly/regime_change_detector.hpp"

namespace trelk::anomaly {

// Process-wide owner of one detector of each kind. A detector is created with
// its default configuration on first use and replaced by a fresh one (empty
// history) when its configuration is set; a shared pointer handed out earlier
// keeps the old detector alive and usable. detectAllAnomalies runs the Betti,
// drift, market and regime detectors over one data set and combines their
// findings into a report; the report turns into alert lines, which sendAlerts
// writes to standard error.
//
// Threads: the slot lock guards only the five pointers and is never held while
// a detector runs. detectAllAnomalies calls are serialised among themselves by
// a lock of their own, held for the whole run (the detectors change their state
// while they run and have no locks of their own). A detector obtained from a
// getter is not covered by it: native callers that use such a detector
// directly while detectAllAnomalies may run must serialise those calls
// themselves. (From Python every call holds the interpreter lock throughout, so
// calls never overlap.)
class AnomalyDetectionManager {
public:
    struct AnomalyReport {
        std::vector<BettiChangeDetector::ChangePoint> betti_changes;
        std::vector<LifetimeDriftDetector::DriftPoint> drift_points;
        std::vector<MarketAnomalyDetector::AnomalyEvent> market_anomalies;
        std::vector<RegimeChangeDetector::RegimeChange> regime_changes;
        double overall_anomaly_score = 0.0;  // mean score of all events; 0 without events
        std::string summary_report;
    };

    static AnomalyDetectionManager& instance();

    AnomalyDetectionManager(const AnomalyDetectionManager&) = delete;
    AnomalyDetectionManager& operator=(const AnomalyDetectionManager&) = delete;

    void setBettiDetectorConfig(const BettiChangeDetector::ChangeConfig& config);
    void setDriftDetectorConfig(const LifetimeDriftDetector::DriftConfig& config);
    void setMarketDetectorConfig(const MarketAnomalyDetector::MarketConfig& config);
    void setPvalueConfig(const OnlinePValueCalculator::PValueConfig& config);
    void setRegimeConfig(const RegimeChangeDetector::RegimeConfig& config);

    std::shared_ptr<BettiChangeDetector> getBettiDetector();
    std::shared_ptr<LifetimeDriftDetector> getDriftDetector();
    std::shared_ptr<MarketAnomalyDetector> getMarketDetector();
    std::shared_ptr<OnlinePValueCalculator> getPvalueCalculator();
    std::shared_ptr<RegimeChangeDetector> getRegimeDetector();

    // Runs detectChanges, detectDrift, detectAnomalies and detectRegimeChanges
    // in that order (the p-value calculator takes no part) and fills the
    // report with their results, the mean event score and the summary text.
    // Inputs that the market or regime detector refuses (fewer prices, volumes
    // or feature vectors than timestamps, fewer timestamps than feature
    // vectors) raise std::invalid_argument before any detector runs.
    AnomalyReport detectAllAnomalies(const std::vector<std::int64_t>& timestamps, const std::vector<double>& prices,
                                     const std::vector<float>& volumes,
                                     const std::vector<std::vector<double>>& betti_sequences,
                                     const std::vector<std::vector<float>>& lifetime_sequences,
                                     const std::vector<std::vector<float>>& topological_features);

    // "Anomaly Report" and the four event counts and the score, one per line,
    // without a final newline.
    std::string generateSummaryReport(const AnomalyReport& report) const;
    // A severity line for a score above 0.5 (HIGH) or 0.2 (MEDIUM), then one
    // line per non-empty event list.
    std::vector<std::string> generateAlerts(const AnomalyReport& report) const;
    // Writes each alert as one line tagged "[trelk::anomaly] " to standard
    // error, flushed line by line; false for an empty list. Write failures are
    // ignored.
    bool sendAlerts(const std::vector<std::string>& alerts) const;

private:
    AnomalyDetectionManager() = default;
    ~AnomalyDetectionManager() = default;

    template <typename Detector, typename Config>
    void replace(std::shared_ptr<Detector>& slot, const Config& config);
    // The slot's detector, built from the default Config when the slot is empty.
    template <typename Config, typename Detector>
    std::shared_ptr<Detector> obtain(std::shared_ptr<Detector>& slot);

    std::shared_ptr<BettiChangeDetector> betti_detector_;
    std::shared_ptr<LifetimeDriftDetector> drift_detector_;
    std::shared_ptr<MarketAnomalyDetector> market_detector_;
    std::shared_ptr<OnlinePValueCalculator> pvalue_calculator_;
    std::shared_ptr<RegimeChangeDetector> regime_detector_;
    std::shared_mutex slots_mutex_;  // guards the five pointers; always taken exclusively
    std::mutex run_mutex_;           // serialises detectAllAnomalies calls
};

}  // namespace trelk::anomaly
