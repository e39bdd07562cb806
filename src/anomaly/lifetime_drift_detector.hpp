#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelk::anomaly {

// Detects drift in the distribution of persistence lifetimes (or any stream of
// single-precision values arriving in batches): the pool of the first
// reference_window_size batches is compared with the pool of the latest
// detection_window_size batches by two sorted-sample distances, and drift is
// declared when the larger one exceeds a threshold that can adapt after each
// detection. A histogram KL divergence supplies the p-value. No lock: calls
// that change the detector must be serialised with every other call on it.
class LifetimeDriftDetector {
public:
    struct DriftConfig {
        double drift_threshold = 0.1;  // initial threshold; factor of the adaptive update
        std::uint64_t reference_window_size = 500;  // batches pooled into the reference
        std::uint64_t detection_window_size = 100;  // batches pooled into the current window
        bool enable_adaptive_threshold = true;
        std::string distance_metric = "wasserstein";  // carried, consulted by no operation
        double wasserstein_order = 2.0;               // carried, consulted by no operation
    };

    struct DriftPoint {
        std::int64_t timestamp_ns = 0;  // first batch of the current window
        double drift_score = 0.0;       // max(sorted-sample distance, EMD)
        double p_value = 0.0;           // 2 exp(-KL divergence), not capped at 1
        std::vector<float> reference_lifetimes;
        std::vector<float> current_lifetimes;
        double distance_value = 0.0;  // the same value as drift_score
        bool is_drift_detected = false;
    };

    explicit LifetimeDriftDetector(const DriftConfig& config);

    // Drift points at every position p (ascending) whose window of
    // detection_window_size batches drifts from the pool of the first
    // reference_window_size batches; the timestamp is timestamps[p], or p past
    // their end. Each detected point updates the adaptive threshold, which
    // carries over to later calls.
    std::vector<DriftPoint> detectDrift(const std::vector<std::vector<float>>& lifetime_sequences,
                                        const std::vector<std::int64_t>& timestamps);

    // One comparison, judged against the adaptive threshold in force.
    DriftPoint detectSingleDrift(const std::vector<float>& reference, const std::vector<float>& current,
                                 std::int64_t timestamp_ns) const;

    // Appends the batch to the history; once it holds both windows, compares the
    // stored reference (built from the oldest batches when empty) with the
    // latest batches, replaces `out` and returns whether drift was found. The
    // adaptive threshold is not updated here.
    bool updateAndDetect(const std::vector<float>& new_lifetimes, std::int64_t timestamp_ns, DriftPoint& out);

    // Mean |a(i) - b(i)| of the i-th smallest values over the shorter sample's
    // length (the surplus largest values are ignored); 0 for an empty side.
    // `num_projections` is accepted and not used.
    double computeSlicedWassersteinDistance(const std::vector<float>& a, const std::vector<float>& b,
                                            std::uint64_t num_projections) const;
    // Sum, over the steps of a merge walk of both sorted samples, of the gap
    // between their empirical distribution functions; (n + 1) / 2 when exactly
    // one side is empty.
    double computeEmdDistance(const std::vector<float>& a, const std::vector<float>& b) const;
    // Divergence of a's 50-bin histogram from b's, each over its own range, with
    // 1e-10 added to every share; 0 for an empty side.
    double computeKlDivergence(const std::vector<float>& a, const std::vector<float>& b) const;
    // num_bins counts over [min, max] of the values, in single precision; empty
    // for num_bins 0.
    std::vector<float> computeHistogram(const std::vector<float>& values, std::uint64_t num_bins) const;

    // threshold = threshold / 2 + score * drift_threshold / 2, when adaptive.
    void updateAdaptiveThreshold(double score);
    void updateReferenceDistribution(const std::vector<float>& new_reference);
    void resetReference();

private:
    // detectSingleDrift with the reference also given sorted NaN-last.
    DriftPoint judgeDrift(const std::vector<float>& reference, const std::vector<float>& sorted_reference,
                          const std::vector<float>& current, std::int64_t timestamp_ns) const;

    DriftConfig config_;
    std::vector<float> reference_;
    std::vector<std::vector<float>> history_;
    double adaptive_threshold_;
};

}  // namespace trelk::anomaly
