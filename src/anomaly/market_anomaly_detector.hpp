#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelk::anomaly {

// Throws std::invalid_argument unless prices, volumes and feature vectors each
// hold at least one entry per timestamp (a market series as detectAnomalies
// reads it; longer sequences are fine).
void checkMarketSeries(std::size_t timestamps, std::size_t prices, std::size_t volumes, std::size_t features);

// Scores market observations (timestamp, price, volume and a vector of
// topological features) against a rolling baseline of the most recent prices,
// volumes and feature vectors: a price z-score, a volume z-score and the
// distance of the features from the baseline mean each yield a scored event,
// and the events found are merged into one combined event. Works over a whole
// series (detectAnomalies, which seeds the baseline from the series' head) or
// one observation at a time (updateAndDetect). No lock: calls that change the
// baseline must be serialised with every other call on the detector.
class MarketAnomalyDetector {
public:
    struct MarketConfig {
        double price_change_threshold = 0.02;  // carried, consulted by no operation
        double volume_spike_threshold = 3.0;   // carried, consulted by no operation
        double topology_anomaly_threshold = 0.15;
        std::uint64_t lookback_window = 100;  // longest baseline history; seed of detectAnomalies
        bool enable_volume_analysis = true;
        bool enable_price_analysis = true;
        bool enable_topology_analysis = true;
    };

    struct AnomalyEvent {
        std::int64_t timestamp_ns = 0;
        std::string anomaly_type;  // "price", "volume", "topology", "combined" or "none"
        double anomaly_score = 0.0;  // an event counts when above 0
        double p_value = 0.0;
        std::string description;
        std::vector<double> contributing_factors;  // the statistics behind the event
        bool is_critical = false;
    };

    explicit MarketAnomalyDetector(const MarketConfig& config);

    // Seeds the baseline with the first min(n, lookback_window) observations of
    // the series (n = number of timestamps), then runs updateAndDetect on each
    // later one; returns the events found. Prices, volumes and feature vectors
    // need at least one entry per timestamp (std::invalid_argument otherwise);
    // entries beyond the timestamps are ignored.
    std::vector<AnomalyEvent> detectAnomalies(const std::vector<std::int64_t>& timestamps,
                                              const std::vector<double>& prices, const std::vector<float>& volumes,
                                              const std::vector<std::vector<float>>& topological_features);

    // `out` = the observation judged against the baseline as it was; then the
    // observation joins the baseline, whose histories are trimmed to
    // lookback_window from the oldest end. True when the score is above 0.
    bool updateAndDetect(std::int64_t timestamp_ns, double price, float volume,
                         const std::vector<float>& topological_features, AnomalyEvent& out);

    // The enabled tests whose history is not empty, in the order price, volume,
    // topology; the events that score above 0 are merged into a "combined"
    // event whose factors are the tests' own. "none" when no event counts.
    AnomalyEvent detectSingleAnomaly(std::int64_t timestamp_ns, double price, float volume,
                                     const std::vector<float>& topological_features) const;

    // Z-score tests: score (|z| - 2) / 4 when positive, two-sided normal tail
    // as p-value, critical above |z| = 3.
    AnomalyEvent detectPriceAnomaly(double current_price, const std::vector<double>& price_history) const;
    AnomalyEvent detectVolumeAnomaly(float current_volume, const std::vector<float>& volume_history) const;
    // Distance d from the history's mean vector against topology_anomaly_threshold t:
    // score (d - t) / (t + 1e-10) when positive, p-value exp(-d), critical above 1.5 t.
    AnomalyEvent detectTopologyAnomaly(const std::vector<float>& current_features,
                                       const std::vector<std::vector<float>>& feature_history) const;
    // Score (sum + max(largest, 0)) / 2 of the factor scores, p-value exp(-score),
    // critical when the largest exceeds 0.8. The names are not consulted.
    AnomalyEvent detectCombinedAnomaly(const std::vector<double>& factor_scores,
                                       const std::vector<std::string>& factor_names) const;

    // Each history becomes a copy of its sequence, trimmed to lookback_window
    // from the oldest end (the three lengths need not agree).
    void updateNormalBehavior(const std::vector<double>& prices, const std::vector<float>& volumes,
                              const std::vector<std::vector<float>>& topological_features);
    void resetNormalBehavior();

    // Against the detector's own histories: z-scores (0 for an empty or
    // constant history) and the topology distance.
    double computePriceZscore(double price) const;
    double computeVolumeZscore(float volume) const;
    double computeTopologyAnomalyScore(const std::vector<float>& features) const;

    // Each value divided by the sum; a copy when the sum is 0 or less.
    std::vector<double> normalizeFeatures(const std::vector<double>& values) const;

private:
    void trimHistories();

    MarketConfig config_;
    std::vector<double> price_history_;
    std::vector<float> volume_history_;
    std::vector<std::vector<float>> feature_history_;
};

}  // namespace trelk::anomaly
