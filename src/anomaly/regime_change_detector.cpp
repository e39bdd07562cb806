#include "anomaly/regime_change_detector.hpp"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <stdexcept>

#include "anomaly/sample_statistics.hpp"

namespace trelk::anomaly {

namespace {

using FeatureRows = std::vector<std::vector<float>>;
using Regime = RegimeChangeDetector::Regime;
using RegimeChange = RegimeChangeDetector::RegimeChange;

constexpr int kClusterIterations = 10;
constexpr std::size_t kAllCoordinates = std::numeric_limits<std::size_t>::max();

struct Nearest {
    std::size_t index;
    double squared_distance;
};

// The centre nearest the observation, by the squared distance over the leading
// coordinates present in both (and at most `limit`), each value widened to
// double before subtracting. A sum replaces the best so far only when strictly
// smaller than it, starting from the largest finite double at index 0: ties go
// to the lowest index, and NaN or infinite sums never win.
template <std::floating_point C>
Nearest nearestCentre(const std::vector<float>& observation, const std::vector<std::vector<C>>& centres,
                      std::size_t limit) {
    Nearest best{0, std::numeric_limits<double>::max()};
    for (std::size_t c = 0; c < centres.size(); ++c) {
        const std::vector<C>& centre = centres[c];
        const std::size_t common = std::min({observation.size(), centre.size(), limit});
        double sum = 0.0;
        for (std::size_t i = 0; i < common; ++i) {
            const double d = static_cast<double>(observation[i]) - static_cast<double>(centre[i]);
            sum += d * d;
        }
        if (sum < best.squared_distance) best = {c, sum};
    }
    return best;
}

// Coordinate-wise mean of rows[first, first + count) over the length of the
// first of them (shorter rows count as zeros, longer ones are cut).
std::vector<double> meanVector(const FeatureRows& rows, std::size_t first, std::size_t count) {
    if (count == 0 || rows[first].empty()) return {};
    return columnMeans(rows, first, count, rows[first].size());
}

}  // namespace

void checkRegimeSeries(std::size_t observations, std::size_t timestamps) {
    if (timestamps < observations)
        throw std::invalid_argument("timestamps must have at least as many entries as topological_features");
}

RegimeChangeDetector::RegimeChangeDetector(const RegimeConfig& config) : config_(config) {}

std::vector<Regime> RegimeChangeDetector::detectRegimes(const FeatureRows& features,
                                                        const std::vector<std::int64_t>& timestamps) {
    checkRegimeSeries(features.size(), timestamps.size());
    std::vector<Regime> regimes;
    const std::size_t n = features.size();
    const std::uint64_t min_duration = config_.min_regime_duration;
    if (n < min_duration || timestamps.empty()) return regimes;
    const FeatureRows centres = clusterFeatures(features, config_.num_regimes);
    if (centres.size() < 2) return regimes;

    // The run [first, first + length) under `label`, ending at `end`.
    const auto add = [&](std::size_t label, std::size_t first, std::size_t length, double stability,
                         std::int64_t start, std::int64_t end) {
        Regime regime;
        regime.regime_id = static_cast<std::int32_t>(label);
        regime.characteristic_features = meanVector(features, first, length);
        regime.stability_score = stability;
        regime.start_timestamp_ns = start;
        regime.end_timestamp_ns = end;
        regime.duration_points = length;
        regime.description = characterizeRegime(regime.characteristic_features);
        regimes.push_back(std::move(regime));
    };

    // Observation 0 is not classified: it opens the first run under label 0.
    std::size_t label = 0;
    std::size_t length = 1;
    std::int64_t start = timestamps[0];
    for (std::size_t i = 1; i < n; ++i) {
        const Nearest nearest = nearestCentre(features[i], centres, kAllCoordinates);
        if (nearest.index == label) {
            ++length;
            continue;
        }
        // A run shorter than the minimum is dropped; its observations belong
        // to no regime. The stability of a run comes from the observation that
        // opens the next one.
        if (length >= min_duration) {
            const double spread = nearest.squared_distance / (static_cast<double>(features[i].size()) + 1e-10);
            add(label, i - length, length, 1.0 - std::min(spread, 1.0), start, timestamps[i - 1]);
        }
        label = nearest.index;
        length = 1;
        start = timestamps[i];
    }
    // The last regime ends at the last timestamp given.
    if (length >= min_duration) add(label, n - length, length, 1.0, start, timestamps.back());
    regimes_ = regimes;
    return regimes;
}

std::vector<RegimeChange> RegimeChangeDetector::detectRegimeChanges(const FeatureRows& features,
                                                                    const std::vector<std::int64_t>& timestamps) {
    const std::vector<Regime> regimes = detectRegimes(features, timestamps);
    std::vector<RegimeChange> changes;
    for (std::size_t r = 1; r < regimes.size(); ++r) {
        const Regime& from = regimes[r - 1];
        const Regime& to = regimes[r];
        RegimeChange change;
        change.timestamp_ns = to.start_timestamp_ns;
        change.from_regime_id = from.regime_id;
        change.to_regime_id = to.regime_id;
        change.change_confidence =
            1.0 - computeRegimeSimilarity(from.characteristic_features, to.characteristic_features);
        change.change_description =
            "Regime " + std::to_string(from.regime_id) + " -> " + std::to_string(to.regime_id);
        changes.push_back(std::move(change));
    }
    return changes;
}

bool RegimeChangeDetector::updateAndDetect(const std::vector<float>& new_features, std::int64_t timestamp_ns,
                                           RegimeChange& out) {
    feature_history_.push_back(new_features);
    timestamp_history_.push_back(timestamp_ns);
    // size < 2 * min_regime_duration, written without the product's overflow.
    if (feature_history_.size() / 2 < config_.min_regime_duration) return false;
    std::vector<RegimeChange> changes = detectRegimeChanges(feature_history_, timestamp_history_);
    if (changes.empty()) return false;
    out = std::move(changes.back());
    return out.change_confidence >= config_.regime_change_threshold;
}

FeatureRows RegimeChangeDetector::clusterFeatures(const FeatureRows& features, std::uint64_t k) const {
    FeatureRows centres;
    const std::size_t n = features.size();
    if (k == 0 || n == 0) return centres;
    k = std::min<std::uint64_t>(k, n);
    for (std::uint64_t i = 0; i < k; ++i) centres.push_back(features[i * n / k]);

    // Distances and sums run over the first observation's length d; with d = 0
    // every observation joins centre 0.
    const std::size_t d = features[0].size();
    for (int iteration = 0; iteration < kClusterIterations; ++iteration) {
        // Members add into their centre's sum in observation order, in single
        // precision, against the centres of the previous iteration.
        FeatureRows sums(k, std::vector<float>(d, 0.0f));
        std::vector<std::size_t> members(k, 0);
        for (const std::vector<float>& observation : features) {
            const std::size_t c = nearestCentre(observation, centres, d).index;
            ++members[c];
            const std::size_t common = std::min(observation.size(), d);
            for (std::size_t i = 0; i < common; ++i) sums[c][i] += observation[i];
        }
        // A centre without members keeps its previous value (and length).
        for (std::size_t c = 0; c < k; ++c) {
            if (members[c] == 0) continue;
            const float count = static_cast<float>(members[c]);
            for (float& coordinate : sums[c]) coordinate /= count;
            centres[c] = std::move(sums[c]);
        }
    }
    return centres;
}

std::vector<double> RegimeChangeDetector::extractRegimeFeatures(const FeatureRows& features) const {
    return meanVector(features, 0, features.size());
}

std::string RegimeChangeDetector::characterizeRegime(const std::vector<double>& features) const {
    if (features.empty()) return "unknown";
    double sum = 0.0;
    for (double v : features) sum += v;
    const double mean = sum / static_cast<double>(features.size());
    if (mean < 0.2) return "low-activity";
    if (mean < 0.5) return "moderate";
    if (mean < 0.8) return "high-activity";
    return "extreme";  // also for a NaN mean
}

double RegimeChangeDetector::computeRegimeSimilarity(const std::vector<double>& a,
                                                     const std::vector<double>& b) const {
    if (a.empty() || b.empty()) return 0.0;
    const std::size_t common = std::min(a.size(), b.size());
    double dot = 0.0;
    double na = 0.0;
    double nb = 0.0;
    for (std::size_t i = 0; i < common; ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    const double denominator = std::sqrt(na) * std::sqrt(nb);
    if (denominator <= 0.0) return 0.0;
    const double similarity = dot / denominator;
    return similarity > 0.0 ? similarity : 0.0;  // negative and NaN quotients give 0
}

RegimeChangeDetector::HMMModel RegimeChangeDetector::trainHmm(const FeatureRows& features,
                                                              const std::vector<std::int32_t>& labels) const {
    HMMModel model;
    const std::size_t n = features.size();
    const std::uint64_t k = config_.num_regimes;
    if (n == 0 || labels.size() != n || k == 0) return model;
    // -1 maps to (2^64 - 1) mod k, never to a negative index.
    const auto index = [k](std::int32_t label) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(label)) % k;
    };

    const std::size_t d = features[0].size();
    model.emission_means.assign(k, std::vector<double>(d, 0.0));
    std::vector<std::uint64_t> counts(k, 0);
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint64_t c = index(labels[t]);
        ++counts[c];
        const std::size_t common = std::min(features[t].size(), d);
        for (std::size_t i = 0; i < common; ++i) model.emission_means[c][i] += static_cast<double>(features[t][i]);
    }
    for (std::uint64_t c = 0; c < k; ++c) {
        if (counts[c] == 0) continue;
        for (double& m : model.emission_means[c]) m /= static_cast<double>(counts[c]);
    }

    model.transition_matrix.assign(k, std::vector<double>(k, 0.0));
    for (std::size_t t = 0; t + 1 < n; ++t) model.transition_matrix[index(labels[t])][index(labels[t + 1])] += 1.0;
    for (std::vector<double>& row : model.transition_matrix) {
        double sum = 0.0;
        for (double v : row) sum += v;
        if (sum > 0.0) {
            for (double& v : row) v /= sum;
        } else {
            std::fill(row.begin(), row.end(), 1.0 / static_cast<double>(k));
        }
    }

    model.initial_probabilities.reserve(k);
    for (std::uint64_t c = 0; c < k; ++c)
        model.initial_probabilities.push_back(static_cast<double>(counts[c]) / static_cast<double>(n));
    return model;
}

std::vector<std::int32_t> RegimeChangeDetector::predictRegimesHmm(const HMMModel& model,
                                                                  const FeatureRows& features) const {
    std::vector<std::int32_t> labels;
    if (model.emission_means.empty()) return labels;
    labels.reserve(features.size());
    for (const std::vector<float>& observation : features)
        labels.push_back(static_cast<std::int32_t>(nearestCentre(observation, model.emission_means, kAllCoordinates).index));
    return labels;
}

}  // namespace trelk::anomaly
