#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelk::anomaly {

// Finds change points in a stream of Betti-number vectors: the component-wise
// mean of a window is compared with the mean of the following window, the
// change magnitude being the larger of a two-sample Kolmogorov-Smirnov
// statistic (components taken as samples) and a chi-squared statistic. Works
// over a whole series (detectChanges) or one vector at a time
// (updateAndDetect, which keeps every vector it was given). No lock: calls
// that change the detector must be serialised with every other call on it.
class BettiChangeDetector {
public:
    struct ChangeConfig {
        double significance_level = 0.05;  // carried, consulted by no operation
        std::uint64_t min_window_size = 100;
        std::uint64_t max_window_size = 1000;
        bool enable_trend_detection = true;  // carried, consulted by no operation
        double min_change_threshold = 0.1;   // a change has at least this magnitude
    };

    struct ChangePoint {
        std::int64_t timestamp_ns = 0;  // first observation of the later window
        std::uint64_t window_index = 0;
        std::vector<double> betti_before;  // mean vector of the earlier window
        std::vector<double> betti_after;   // mean vector of the later window
        double change_magnitude = 0.0;
        double p_value = 0.0;  // asymptotic Kolmogorov-Smirnov value, not capped at 1
        std::string change_type;
    };

    struct TrendInfo {
        bool is_trending = false;  // correlation strength above 0.5
        double trend_slope = 0.0;  // least-squares slope per observation
        double trend_strength = 0.0;  // |Pearson correlation of value and index|
        std::string trend_direction;  // "increasing", "decreasing" or "stable"
    };

    explicit BettiChangeDetector(const ChangeConfig& config);

    // Change points at every position i (ascending) with min_window_size
    // sequences before and from it whose magnitude reaches the threshold. The
    // timestamp is timestamps[i], or i past their end. Empty with fewer than
    // two timestamps or two windows of sequences.
    std::vector<ChangePoint> detectChanges(const std::vector<std::vector<double>>& betti_sequences,
                                           const std::vector<std::int64_t>& timestamps) const;

    // The change between two mean vectors, whatever its magnitude.
    ChangePoint detectSingleChange(const std::vector<double>& before, const std::vector<double>& after,
                                   std::int64_t timestamp_ns) const;

    // Chi-squared if the Kolmogorov-Smirnov statistic is smaller, else the latter.
    double computeStatisticalDistance(const std::vector<double>& a, const std::vector<double>& b) const;
    // 2 exp(-2 lambda^2), lambda = D sqrt(|a||b| / (|a| + |b|)); 1 for an empty side.
    double computePValue(const std::vector<double>& a, const std::vector<double>& b) const;
    // The largest gap of the two empirical distribution functions; 0 for an
    // empty side. NaN components sort after every number, equal among themselves.
    double computeKolmogorovSmirnovStatistic(const std::vector<double>& a, const std::vector<double>& b) const;
    // Sum over common positions with b[i] > 0 of (a[i] - b[i])^2 / b[i].
    double computeChiSquaredStatistic(const std::vector<double>& a, const std::vector<double>& b) const;

    // Appends the vector to the history, then compares the last two windows of
    // the current size; `out` is replaced only when the history holds both.
    // True when the magnitude reaches the threshold.
    bool updateAndDetect(const std::vector<double>& new_betti, std::int64_t timestamp_ns, ChangePoint& out);

    // Window size from the history: min_window_size while half the history is
    // below it, else the smaller of that half and max_window_size.
    void updateWindowSize();

    // Least-squares line of the values against their index.
    TrendInfo analyzeTrend(const std::vector<double>& series) const;

private:
    ChangeConfig config_;
    std::vector<std::vector<double>> history_;
    std::uint64_t window_size_;
};

}  // namespace trelk::anomaly
