/*
 * Scores each market observation (price, volume and a topological feature row) against rolling
 * histories of the observations before it. detectSingleAnomaly runs the enabled price and volume
 * z-score tests and the topology distance test. It keeps only those with a positive score and
 * folds them into one "combined" event. updateAndDetect then appends the observation and trims
 * each history to its lookback_window newest entries, so an observation is never part of its own
 * baseline. detectAnomalies replaces any earlier state by seeding the histories from the first
 * observations of a series and streaming the rest through updateAndDetect. No lock guards the
 * histories.
 */
#include "anomaly/market_anomaly_detector.hpp"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <stdexcept>

#include "anomaly/sample_statistics.hpp"
#include "core/error/error_text.hpp"

namespace trelk::anomaly {

namespace {

using AnomalyEvent = MarketAnomalyDetector::AnomalyEvent;
using FeatureRows = std::vector<std::vector<float>>;

// (value - mean) / standard deviation of the history, in double precision with
// the population variance; 0 for an empty or constant history.
template <std::floating_point T>
double zScore(double value, const std::vector<T>& history) {
    if (history.empty()) return 0.0;
    const auto [mean, variance] = meanAndVariance(history);
    // History {1, 2, 3} has mean 2 and population variance 2/3, so a value of 5 gives z = 3 /
    // 0.816, about 3.67.
    return variance > 0.0 ? (value - mean) / std::sqrt(variance) : 0.0;
}

// Fixed wording of one z-score test, so price and volume share zScoreEvent and differ only in
// text.
struct ZScoreTexts {
    const char* type;
    const char* none;
    const char* event;     // followed by z and ")"
    const char* critical;  // followed by z and ")"
};

constexpr ZScoreTexts kPriceTexts{"price", "No price anomaly", "Price anomaly detected (z=",
                                  "Critical price spike (z="};
constexpr ZScoreTexts kVolumeTexts{"volume", "No volume anomaly", "Volume anomaly detected (z=",
                                   "Critical volume spike (z="};

// |z| up to 2 is normal and |z| = 6 scores 1; the p-value is the two-sided
// normal tail of |z|.
AnomalyEvent zScoreEvent(double z, const ZScoreTexts& texts) {
    AnomalyEvent event;
    event.anomaly_type = texts.type;
    const double a = std::abs(z);
    // The score grows linearly from 0 at |z| = 2. With z = 3.67 the score is about 0.42, the
    // p-value about 0.0002, and the event is critical because |z| > 3.
    const double score = (a - 2.0) / 4.0;
    event.anomaly_score = score > 0.0 ? score : 0.0;
    // erf(a / sqrt 2) is the normal mass within a of 0, so z = 2 gives 1 - 0.9545, about 0.0455.
    event.p_value = 2.0 * (1.0 - (1.0 + std::erf(a / std::sqrt(2.0))) / 2.0);
    event.is_critical = a > 3.0;
    if (event.anomaly_score > 0.0) {
        event.description = std::string(event.is_critical ? texts.critical : texts.event) +
                            error::text::formatFixed(z) + ")";
        // The only factor is |z|, which detectSingleAnomaly gathers into the combined event.
        event.contributing_factors = {a};
    } else {
        event.description = texts.none;
    }
    return event;
}

// Distance of the features from the mean of the history rows over the
// features' length n (shorter rows count as zeros, longer rows are cut),
// divided by sqrt(n); 0 for an empty history or no features.
double topologyDistance(const std::vector<float>& current, const FeatureRows& history) {
    const std::size_t n = current.size();
    if (history.empty() || n == 0) return 0.0;
    const std::vector<double> mean = columnMeans(history, 0, history.size(), n);
    double squares = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
        const double d = static_cast<double>(current[c]) - mean[c];
        squares += d * d;
    }
    // Dividing by sqrt(n) gives a root-mean-square deviation per feature, so the threshold does
    // not grow with row length: current {3, 4} against a mean of {0, 0} gives 5 / sqrt(2), about
    // 3.54.
    return std::sqrt(squares) / std::sqrt(static_cast<double>(n) + 1e-10);
}

template <typename T>
void keepNewest(std::vector<T>& history, std::uint64_t limit) {
    // Erases from the front so the last `limit` entries remain; a limit of 0 empties the history.
    if (history.size() > limit) history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(limit));
}

}  // namespace

void checkMarketSeries(std::size_t timestamps, std::size_t prices, std::size_t volumes, std::size_t features) {
    // Only lower bounds: longer prices, volumes or feature lists are accepted, and entries past
    // the timestamps' count are ignored.
    if (prices < timestamps || volumes < timestamps || features < timestamps)
        throw std::invalid_argument(
            "prices, volumes and topological_features must have at least as many entries as timestamps");
}

MarketAnomalyDetector::MarketAnomalyDetector(const MarketConfig& config) : config_(config) {}

std::vector<AnomalyEvent> MarketAnomalyDetector::detectAnomalies(const std::vector<std::int64_t>& timestamps,
                                                                 const std::vector<double>& prices,
                                                                 const std::vector<float>& volumes,
                                                                 const FeatureRows& topological_features) {
    checkMarketSeries(timestamps.size(), prices.size(), volumes.size(), topological_features.size());
    const std::size_t n = timestamps.size();
    // The first min(n, lookback_window) observations only seed the histories and are never scored,
    // so a series no longer than lookback_window yields no events.
    const auto seed = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(n, config_.lookback_window));
    price_history_.assign(prices.begin(), prices.begin() + seed);
    volume_history_.assign(volumes.begin(), volumes.begin() + seed);
    feature_history_.assign(topological_features.begin(), topological_features.begin() + seed);

    std::vector<AnomalyEvent> events;
    for (std::size_t i = static_cast<std::size_t>(seed); i < n; ++i) {
        AnomalyEvent event;
        if (updateAndDetect(timestamps[i], prices[i], volumes[i], topological_features[i], event))
            events.push_back(std::move(event));
    }
    return events;
}

bool MarketAnomalyDetector::updateAndDetect(std::int64_t timestamp_ns, double price, float volume,
                                            const std::vector<float>& topological_features, AnomalyEvent& out) {
    // Scoring comes before appending, so the observation is not in its own baseline; it joins the
    // histories even when anomalous.
    out = detectSingleAnomaly(timestamp_ns, price, volume, topological_features);
    price_history_.push_back(price);
    volume_history_.push_back(volume);
    feature_history_.push_back(topological_features);
    trimHistories();
    // The combined score is positive exactly when at least one test kept an event, so this matches
    // whether the result is "none".
    return out.anomaly_score > 0.0;
}

AnomalyEvent MarketAnomalyDetector::detectSingleAnomaly(std::int64_t timestamp_ns, double price, float volume,
                                                        const std::vector<float>& topological_features) const {
    std::vector<AnomalyEvent> kept;
    const auto keep = [&kept](AnomalyEvent event) {
        // Tests scoring 0 are dropped, so their texts and factors never reach the result.
        if (event.anomaly_score > 0.0) kept.push_back(std::move(event));
    };
    // With every history empty, as after resetNormalBehavior, no test runs and the result is
    // "none" with p-value 1.
    if (config_.enable_price_analysis && !price_history_.empty()) keep(detectPriceAnomaly(price, price_history_));
    if (config_.enable_volume_analysis && !volume_history_.empty())
        keep(detectVolumeAnomaly(volume, volume_history_));
    if (config_.enable_topology_analysis && !feature_history_.empty())
        keep(detectTopologyAnomaly(topological_features, feature_history_));

    AnomalyEvent result;
    result.timestamp_ns = timestamp_ns;
    if (kept.empty()) {
        result.anomaly_type = "none";
        result.p_value = 1.0;
        result.description = "No anomaly detected";
        return result;
    }
    // Even a single kept event comes back as "combined", judged by the
    // combined rule; the factors are the tests' own statistics.
    std::vector<double> scores;
    std::vector<std::string> names;
    for (AnomalyEvent& event : kept) {
        scores.push_back(event.anomaly_score);
        names.push_back(event.anomaly_type);
        result.contributing_factors.insert(result.contributing_factors.end(), event.contributing_factors.begin(),
                                           event.contributing_factors.end());
    }
    AnomalyEvent combined = detectCombinedAnomaly(scores, names);
    result.anomaly_type = std::move(combined.anomaly_type);
    result.anomaly_score = combined.anomaly_score;
    result.p_value = combined.p_value;
    result.description = std::move(combined.description);
    // is_critical comes from the combined rule alone, so a price event that is critical by |z| > 3
    // with score 0.42 comes back non-critical.
    result.is_critical = combined.is_critical;
    return result;
}

AnomalyEvent MarketAnomalyDetector::detectPriceAnomaly(double current_price,
                                                       const std::vector<double>& price_history) const {
    return zScoreEvent(zScore(current_price, price_history), kPriceTexts);
}

AnomalyEvent MarketAnomalyDetector::detectVolumeAnomaly(float current_volume,
                                                        const std::vector<float>& volume_history) const {
    return zScoreEvent(zScore(static_cast<double>(current_volume), volume_history), kVolumeTexts);
}

AnomalyEvent MarketAnomalyDetector::detectTopologyAnomaly(const std::vector<float>& current_features,
                                                          const FeatureRows& feature_history) const {
    const double d = topologyDistance(current_features, feature_history);
    const double t = config_.topology_anomaly_threshold;
    AnomalyEvent event;
    event.anomaly_type = "topology";
    // Relative excess over the threshold: with t = 0.5 and d = 1 the score is 1, the p-value
    // exp(-1) is about 0.37, and the event is critical because 1 > 0.75.
    const double score = (d - t) / (t + 1e-10);
    event.anomaly_score = score > 0.0 ? score : 0.0;
    event.p_value = std::exp(-d);
    event.is_critical = d > 1.5 * t;
    if (event.anomaly_score > 0.0) {
        event.description = event.is_critical ? "Critical topological anomaly" : "Topological anomaly detected";
        event.contributing_factors = {d};
    } else {
        event.description = "No topology anomaly";
    }
    return event;
}

AnomalyEvent MarketAnomalyDetector::detectCombinedAnomaly(const std::vector<double>& factor_scores,
                                                          const std::vector<std::string>& /*factor_names*/) const {
    AnomalyEvent event;
    event.anomaly_type = "combined";
    if (factor_scores.empty()) {
        event.p_value = 1.0;
        event.description = "No anomaly factors";
        return event;
    }
    double sum = 0.0;
    double largest = 0.0;  // the largest score, but at least 0; the sum is not floored
    for (double s : factor_scores) {
        sum += s;
        if (s > largest) largest = s;
    }
    // Mean of the sum and the maximum: scores 0.42 and 1 give (1.42 + 1) / 2 = 1.21, a p-value of
    // about 0.30, and critical since 1 > 0.8; a single score s stays s.
    event.anomaly_score = (sum + largest) / 2.0;
    event.p_value = std::exp(-event.anomaly_score);
    event.is_critical = largest > 0.8;
    event.description = "Combined anomaly (factors: " + std::to_string(factor_scores.size()) + ")";
    event.contributing_factors = factor_scores;
    return event;
}

void MarketAnomalyDetector::updateNormalBehavior(const std::vector<double>& prices, const std::vector<float>& volumes,
                                                 const FeatureRows& topological_features) {
    // Replaces rather than appends, and the three lengths are not checked against each other; only
    // the newest lookback_window entries of each are kept.
    price_history_ = prices;
    volume_history_ = volumes;
    feature_history_ = topological_features;
    trimHistories();
}

// Empty histories switch every test off until new observations arrive.
void MarketAnomalyDetector::resetNormalBehavior() {
    price_history_.clear();
    volume_history_.clear();
    feature_history_.clear();
}

// The statistic the price test uses, against the current history, which stays unchanged.
double MarketAnomalyDetector::computePriceZscore(double price) const { return zScore(price, price_history_); }

double MarketAnomalyDetector::computeVolumeZscore(float volume) const {
    return zScore(static_cast<double>(volume), volume_history_);
}

double MarketAnomalyDetector::computeTopologyAnomalyScore(const std::vector<float>& features) const {
    return topologyDistance(features, feature_history_);
}

std::vector<double> MarketAnomalyDetector::normalizeFeatures(const std::vector<double>& values) const {
    double sum = 0.0;
    for (double v : values) sum += v;
    // A zero or negative total returns the values unchanged instead of dividing; {1, 3} gives
    // {0.25, 0.75}.
    if (sum <= 0.0) return values;
    std::vector<double> normalized;
    normalized.reserve(values.size());
    for (double v : values) normalized.push_back(v / sum);
    return normalized;
}

void MarketAnomalyDetector::trimHistories() {
    // Called after every append and every replacement, so each history holds at most
    // lookback_window entries.
    keepNewest(price_history_, config_.lookback_window);
    keepNewest(volume_history_, config_.lookback_window);
    keepNewest(feature_history_, config_.lookback_window);
}

}  // namespace trelk::anomaly
