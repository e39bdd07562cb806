#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelk::anomaly {

// Throws std::invalid_argument when there are fewer timestamps than
// observations (a feature series as detectRegimes reads it; more timestamps are
// fine).
void checkRegimeSeries(std::size_t observations, std::size_t timestamps);

// Splits a series of topological feature vectors into regimes: runs of
// consecutive observations nearest the same centre of a k-means clustering of
// the whole series. Each regime is described by its mean vector, a stability
// score and an activity label; a change is reported between every two
// consecutive regimes, with a confidence taken from the cosine similarity of
// their mean vectors. updateAndDetect keeps the whole history and re-runs the
// batch detection on each new observation. Beside that it trains a labelled-
// state model (label means, label transition and label frequencies) and labels
// observations by their nearest label mean. No lock: calls that change the
// detector must be serialised with every other call on it.
class RegimeChangeDetector {
public:
    struct RegimeConfig {
        double regime_change_threshold = 0.2;  // updateAndDetect: least confidence of a reported change
        std::uint64_t min_regime_duration = 50;  // shortest run that counts as a regime
        bool enable_hmm_detection = true;  // carried, consulted by no operation
        std::uint64_t num_regimes = 3;     // cluster centres; labels of trainHmm
        double transition_probability = 0.01;  // carried, consulted by no operation
    };

    struct Regime {
        std::int32_t regime_id = 0;  // cluster centre of the run
        std::vector<double> characteristic_features;  // mean vector of the run
        double stability_score = 0.0;
        std::int64_t start_timestamp_ns = 0;
        std::int64_t end_timestamp_ns = 0;
        std::uint64_t duration_points = 0;
        std::string description;  // activity label of the mean vector
    };

    struct RegimeChange {
        std::int64_t timestamp_ns = 0;  // start of the later regime
        std::int32_t from_regime_id = 0;
        std::int32_t to_regime_id = 0;
        double change_confidence = 0.0;  // 1 - similarity of the two mean vectors
        std::vector<double> transition_features;  // left empty
        std::string change_description;
    };

    struct HMMModel {
        std::vector<std::vector<double>> emission_means;        // one mean vector per label
        std::vector<std::vector<double>> emission_covariances;  // left empty by trainHmm
        std::vector<std::vector<double>> transition_matrix;     // row a: frequencies of the label after a
        std::vector<double> initial_probabilities;              // label frequencies
    };

    explicit RegimeChangeDetector(const RegimeConfig& config);

    // Regimes in time order: runs of at least min_regime_duration observations
    // under the same nearest centre (observation 0 always opens a run under
    // centre 0). Empty with fewer than min_regime_duration observations, no
    // timestamps or fewer than two centres; otherwise the result also becomes
    // the stored regime list. Fewer timestamps than observations:
    // std::invalid_argument.
    std::vector<Regime> detectRegimes(const std::vector<std::vector<float>>& features,
                                      const std::vector<std::int64_t>& timestamps);

    // One change between every two consecutive regimes of detectRegimes.
    std::vector<RegimeChange> detectRegimeChanges(const std::vector<std::vector<float>>& features,
                                                  const std::vector<std::int64_t>& timestamps);

    // Appends the observation to the history; from 2 * min_regime_duration
    // observations on, scans the whole history and, when it yields a change,
    // replaces `out` by the newest one and returns whether its confidence
    // reaches regime_change_threshold. `out` is untouched otherwise.
    bool updateAndDetect(const std::vector<float>& new_features, std::int64_t timestamp_ns, RegimeChange& out);

    // k centres after exactly 10 Lloyd iterations seeded with the observations
    // floor(i * n / k) (k lowered to n), over the first observation's length;
    // a centre without members keeps its value. Empty for k = 0 or no
    // observations.
    std::vector<std::vector<float>> clusterFeatures(const std::vector<std::vector<float>>& features,
                                                    std::uint64_t k) const;

    // Coordinate-wise mean over the first observation's length (shorter
    // observations count as zeros); empty when the first observation is.
    std::vector<double> extractRegimeFeatures(const std::vector<std::vector<float>>& features) const;
    // "unknown" for no values, else by the mean: "low-activity" below 0.2,
    // "moderate" below 0.5, "high-activity" below 0.8, else "extreme".
    std::string characterizeRegime(const std::vector<double>& features) const;
    // Cosine similarity over the common positions, negative or undefined
    // values taken as 0.
    double computeRegimeSimilarity(const std::vector<double>& a, const std::vector<double>& b) const;

    // Label means, transition frequencies and label frequencies over
    // num_regimes labels (a label's index is its 64-bit two's complement form
    // modulo num_regimes). Empty when the counts differ or either is empty.
    HMMModel trainHmm(const std::vector<std::vector<float>>& features, const std::vector<std::int32_t>& labels) const;
    // The nearest emission mean of each observation.
    std::vector<std::int32_t> predictRegimesHmm(const HMMModel& model,
                                                const std::vector<std::vector<float>>& features) const;

private:
    RegimeConfig config_;
    std::vector<Regime> regimes_;  // last completed scan; read by no operation
    std::vector<std::vector<float>> feature_history_;
    std::vector<std::int64_t> timestamp_history_;
};

}  // namespace trelk::anomaly
