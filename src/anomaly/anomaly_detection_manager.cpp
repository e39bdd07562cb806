/*
 * Keeps one detector of each kind in a shared slot: setters swap a freshly built detector into its
 * slot, getters create one from the default configuration on first use, and detectAllAnomalies
 * checks its inputs, takes the run lock, fetches four detectors through the getters and folds
 * their events into one report. The slot lock is taken only inside replace and obtain, so a run
 * holds run_mutex_ and briefly takes slots_mutex_ four times; no path takes them in the other
 * order. The summary and alert methods only read a finished report, and sendAlerts prints the
 * alert lines to standard error.
 */
#include "anomaly/anomaly_detection_manager.hpp"

#include <cstdio>

#include "core/error/error_text.hpp"

namespace trelk::anomaly {

// A function-local static: built on the first call, with its initialisation synchronised by the
// language, and destroyed at program exit.
AnomalyDetectionManager& AnomalyDetectionManager::instance() {
    static AnomalyDetectionManager manager;
    return manager;
}

// The new detector is built before the slot changes, so a failed construction
// leaves the previous one in place; the previous owner is released under the
// lock (the old detector lives on while someone else holds it).
template <typename Detector, typename Config>
void AnomalyDetectionManager::replace(std::shared_ptr<Detector>& slot, const Config& config) {
    std::unique_lock lock(slots_mutex_);
    slot = std::make_shared<Detector>(config);
}

template <typename Config, typename Detector>
std::shared_ptr<Detector> AnomalyDetectionManager::obtain(std::shared_ptr<Detector>& slot) {
    std::unique_lock lock(slots_mutex_);
    // Lazy creation runs under the same exclusive lock as replace, so two first callers cannot
    // each build a detector; the returned copy keeps this detector alive even if a setter later
    // swaps the slot.
    if (!slot) slot = std::make_shared<Detector>(Config{});
    return slot;
}

void AnomalyDetectionManager::setBettiDetectorConfig(const BettiChangeDetector::ChangeConfig& config) {
    replace(betti_detector_, config);
}

void AnomalyDetectionManager::setDriftDetectorConfig(const LifetimeDriftDetector::DriftConfig& config) {
    replace(drift_detector_, config);
}

void AnomalyDetectionManager::setMarketDetectorConfig(const MarketAnomalyDetector::MarketConfig& config) {
    replace(market_detector_, config);
}

void AnomalyDetectionManager::setPvalueConfig(const OnlinePValueCalculator::PValueConfig& config) {
    replace(pvalue_calculator_, config);
}

void AnomalyDetectionManager::setRegimeConfig(const RegimeChangeDetector::RegimeConfig& config) {
    replace(regime_detector_, config);
}

// Each getter names the Config type explicitly because obtain cannot deduce it from the slot; only
// Detector is deduced.
std::shared_ptr<BettiChangeDetector> AnomalyDetectionManager::getBettiDetector() {
    return obtain<BettiChangeDetector::ChangeConfig>(betti_detector_);
}

std::shared_ptr<LifetimeDriftDetector> AnomalyDetectionManager::getDriftDetector() {
    return obtain<LifetimeDriftDetector::DriftConfig>(drift_detector_);
}

std::shared_ptr<MarketAnomalyDetector> AnomalyDetectionManager::getMarketDetector() {
    return obtain<MarketAnomalyDetector::MarketConfig>(market_detector_);
}

std::shared_ptr<OnlinePValueCalculator> AnomalyDetectionManager::getPvalueCalculator() {
    return obtain<OnlinePValueCalculator::PValueConfig>(pvalue_calculator_);
}

std::shared_ptr<RegimeChangeDetector> AnomalyDetectionManager::getRegimeDetector() {
    return obtain<RegimeChangeDetector::RegimeConfig>(regime_detector_);
}

AnomalyDetectionManager::AnomalyReport AnomalyDetectionManager::detectAllAnomalies(
    const std::vector<std::int64_t>& timestamps, const std::vector<double>& prices, const std::vector<float>& volumes,
    const std::vector<std::vector<double>>& betti_sequences, const std::vector<std::vector<float>>& lifetime_sequences,
    const std::vector<std::vector<float>>& topological_features) {
    // Refused inputs change no detector.
    checkMarketSeries(timestamps.size(), prices.size(), volumes.size(), topological_features.size());
    // Both checks run before run_mutex_ is taken, so a refused call never blocks behind a
    // concurrent run.
    checkRegimeSeries(topological_features.size(), timestamps.size());

    // Held until return, across all four detector calls and the summary text.
    const std::lock_guard run(run_mutex_);
    // The pointers are copied once here, so a setter called during the run swaps its slot while
    // this run finishes on the detectors it already fetched.
    const std::shared_ptr<BettiChangeDetector> betti = getBettiDetector();
    const std::shared_ptr<LifetimeDriftDetector> drift = getDriftDetector();
    const std::shared_ptr<MarketAnomalyDetector> market = getMarketDetector();
    const std::shared_ptr<RegimeChangeDetector> regime = getRegimeDetector();

    AnomalyReport report;
    // If any detector throws, the partly filled report is discarded and the exception reaches the
    // caller.
    report.betti_changes = betti->detectChanges(betti_sequences, timestamps);
    report.drift_points = drift->detectDrift(lifetime_sequences, timestamps);
    report.market_anomalies = market->detectAnomalies(timestamps, prices, volumes, topological_features);
    report.regime_changes = regime->detectRegimeChanges(topological_features, timestamps);

    // An unweighted mean over all events, mixing four different scores on their own scales: Betti
    // magnitudes 0.4 and 0.8 plus one regime confidence of 0.3 give (0.4 + 0.8 + 0.3) / 3 = 0.5.
    double total = 0.0;
    for (const auto& change : report.betti_changes) total += change.change_magnitude;
    for (const auto& point : report.drift_points) total += point.drift_score;
    for (const auto& event : report.market_anomalies) total += event.anomaly_score;
    for (const auto& change : report.regime_changes) total += change.change_confidence;
    const auto events = static_cast<std::int32_t>(report.betti_changes.size() + report.drift_points.size() +
                                                  report.market_anomalies.size() + report.regime_changes.size());
    // Without events the score is a finite 0 instead of 0/0.
    report.overall_anomaly_score = events == 0 ? 0.0 : total / static_cast<double>(events);
    report.summary_report = generateSummaryReport(report);
    return report;
}

std::string AnomalyDetectionManager::generateSummaryReport(const AnomalyReport& report) const {
    return "Anomaly Report\n  Betti changes: " + std::to_string(report.betti_changes.size()) +
           "\n  Drift points: " + std::to_string(report.drift_points.size()) +
           "\n  Market anomalies: " + std::to_string(report.market_anomalies.size()) +
           "\n  Regime changes: " + std::to_string(report.regime_changes.size()) +
           "\n  Overall score: " + error::text::formatFixed(report.overall_anomaly_score);
}

std::vector<std::string> AnomalyDetectionManager::generateAlerts(const AnomalyReport& report) const {
    std::vector<std::string> alerts;
    const double score = report.overall_anomaly_score;
    // Strict bounds; a NaN score gives no severity line.
    if (score > 0.5) {
        alerts.push_back("HIGH: Overall anomaly score " + error::text::formatFixed(score));
    } else if (score > 0.2) {
        alerts.push_back("MEDIUM: Overall anomaly score " + error::text::formatFixed(score));
    }
    // Lists without events add no line, so a report with no events and score 0 gives an empty
    // vector.
    const auto count = [&alerts](const char* text, std::size_t size) {
        if (size > 0) alerts.push_back(text + std::to_string(size));
    };
    count("Betti changes detected: ", report.betti_changes.size());
    count("Lifetime drift detected: ", report.drift_points.size());
    count("Market anomalies detected: ", report.market_anomalies.size());
    count("Regime changes detected: ", report.regime_changes.size());
    return alerts;
}

bool AnomalyDetectionManager::sendAlerts(const std::vector<std::string>& alerts) const {
    for (const std::string& alert : alerts) {
        // One write per line, so lines of concurrent callers do not interleave.
        const std::string line = "[trelk::anomaly] " + alert + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    return !alerts.empty();
}

}  // namespace trelk::anomaly
