/*
 * Detects changes in Betti-number vectors by comparing the per-component means of two adjacent
 * windows of equal size with a Kolmogorov-Smirnov statistic and a chi-squared sum, keeping the
 * larger of the two as the change magnitude. detectChanges is const and slides a fixed window of
 * min_window_size over a whole batch. updateAndDetect appends to history_, lets updateWindowSize
 * set the window from the history length within the configured bounds, and compares the two newest
 * windows. Both paths build their change points through detectSingleChange, which also attaches a
 * p-value from the same KS statistic. analyzeTrend stands apart: a least-squares slope and
 * correlation of a series against its index.
 */
#include "anomaly/betti_change_detector.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "anomaly/sample_order.hpp"
#include "anomaly/sample_statistics.hpp"

namespace trelk::anomaly {

namespace {

using Sequences = std::vector<std::vector<double>>;

}  // namespace

// window_size_ starts at the minimum and only updateWindowSize changes it.
BettiChangeDetector::BettiChangeDetector(const ChangeConfig& config)
    : config_(config), window_size_(config.min_window_size) {}

std::vector<BettiChangeDetector::ChangePoint> BettiChangeDetector::detectChanges(
    const Sequences& betti_sequences, const std::vector<std::int64_t>& timestamps) const {
    std::vector<ChangePoint> changes;
    const std::size_t count = betti_sequences.size();
    const std::uint64_t window = config_.min_window_size;
    // count < 2 * window, written without the product's overflow.
    if (count / 2 < window || timestamps.size() < 2) return changes;
    // The mean vectors (divided by the window size, not by the number of
    // sequences that had the component) take the length of their window's
    // first sequence.
    const auto mean = [&](std::size_t first) {
        const std::size_t length = window == 0 ? 0 : betti_sequences[first].size();
        return columnMeans(betti_sequences, first, window, length);
    };
    // A window of 0 still stops at the last sequence.
    for (std::size_t i = window; i + window <= count && i < count; ++i) {
        // When there are fewer timestamps than sequences, the index stands in as the timestamp.
        const std::int64_t timestamp = i < timestamps.size() ? timestamps[i] : static_cast<std::int64_t>(i);
        ChangePoint change = detectSingleChange(mean(i - window), mean(i), timestamp);
        // The test is >=, so a threshold of 0 keeps every finite magnitude, while a NaN magnitude
        // is never kept.
        if (change.change_magnitude >= config_.min_change_threshold) changes.push_back(std::move(change));
    }
    return changes;
}

BettiChangeDetector::ChangePoint BettiChangeDetector::detectSingleChange(const std::vector<double>& before,
                                                                         const std::vector<double>& after,
                                                                         std::int64_t timestamp_ns) const {
    ChangePoint change;
    change.timestamp_ns = timestamp_ns;
    // window_index stays 0 on both paths; only the timestamp tells where the change lies.
    change.window_index = 0;
    change.betti_before = before;
    change.betti_after = after;
    change.change_magnitude = computeStatisticalDistance(before, after);
    change.p_value = computePValue(before, after);
    change.change_type = "statistical";
    return change;
}

double BettiChangeDetector::computeStatisticalDistance(const std::vector<double>& a,
                                                       const std::vector<double>& b) const {
    const double ks = computeKolmogorovSmirnovStatistic(a, b);
    const double chi_squared = computeChiSquaredStatistic(a, b);
    // If the chi-squared sum is NaN the comparison is false and ks is returned.
    return ks < chi_squared ? chi_squared : ks;
}

double BettiChangeDetector::computePValue(const std::vector<double>& a, const std::vector<double>& b) const {
    if (a.empty() || b.empty()) return 1.0;
    const double d = computeKolmogorovSmirnovStatistic(a, b);
    const double na = static_cast<double>(a.size());
    const double nb = static_cast<double>(b.size());
    // na and nb are the vector lengths, not window sizes; d 0.5 with four components each gives
    // lambda = 0.5 * sqrt(16 / 8) ≈ 0.707 and 2 * exp(-1) ≈ 0.736.
    const double lambda = d * std::sqrt(na * nb / (na + nb));
    // Only the first term of the Kolmogorov series and never clamped, so a small lambda gives
    // values above 1: d = 0 gives 2.
    return 2.0 * std::exp(-2.0 * lambda * lambda);
}

double BettiChangeDetector::computeKolmogorovSmirnovStatistic(const std::vector<double>& a,
                                                              const std::vector<double>& b) const {
    if (a.empty() || b.empty()) return 0.0;
    const std::vector<double> sa = sortedNanLast(a);
    const std::vector<double> sb = sortedNanLast(b);
    const double step_a = 1.0 / static_cast<double>(sa.size());
    const double step_b = 1.0 / static_cast<double>(sb.size());
    double fa = 0.0;
    double fb = 0.0;
    double d = 0.0;
    std::size_t i = 0;
    std::size_t j = 0;
    // Each round consumes every value equal to the smallest current one (at
    // least that value itself), so the walk ends whatever the values are.
    while (i < sa.size() || j < sb.size()) {
        double v;
        if (i == sa.size()) {
            v = sb[j];
        } else if (j == sb.size()) {
            v = sa[i];
        } else {
            v = lessNanLast(sb[j], sa[i]) ? sb[j] : sa[i];
        }
        for (; i < sa.size() && equalNanLast(sa[i], v); ++i) fa += step_a;
        for (; j < sb.size() && equalNanLast(sb[j], v); ++j) fb += step_b;
        // Ties are consumed on both sides before the gap is measured: a = {1, 2}, b = {2, 3} gives
        // gaps 0.5 at 1, 0.5 at 2 and 0 at 3, so d = 0.5.
        d = std::max(d, std::abs(fa - fb));
    }
    return d;
}

double BettiChangeDetector::computeChiSquaredStatistic(const std::vector<double>& a,
                                                       const std::vector<double>& b) const {
    double sum = 0.0;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Components where b is zero or negative are skipped instead of dividing by them, and
        // components past the shorter vector are ignored: a = {3, 1}, b = {1, 0} gives (3 - 1)^2 /
        // 1 = 4.
        if (b[i] > 0.0) sum += (a[i] - b[i]) * (a[i] - b[i]) / b[i];
    }
    return sum;
}

bool BettiChangeDetector::updateAndDetect(const std::vector<double>& new_betti, std::int64_t timestamp_ns,
                                          ChangePoint& out) {
    // Every vector is kept in history_, which nothing in this file trims.
    history_.push_back(new_betti);
    // The window is updated before the readiness check, so it may widen as the history grows, up
    // to max_window_size.
    updateWindowSize();
    const std::size_t count = history_.size();
    const std::uint64_t window = window_size_;
    if (count / 2 < window) return false;  // count < 2 * window

    // The mean vectors take the length of their window's first non-empty vector.
    const auto length = [&](std::size_t first) -> std::size_t {
        // Skips empty vectors, unlike detectChanges, which takes its first sequence's length even
        // when empty.
        for (std::size_t s = first; s < first + window; ++s) {
            if (!history_[s].empty()) return history_[s].size();
        }
        return 0;
    };
    // The two newest windows: with count 10 and window 4, before = 2 and after = 6, comparing [2,
    // 6) with [6, 10).
    const std::size_t before = count - 2 * window;
    const std::size_t after = count - window;
    out = detectSingleChange(columnMeans(history_, before, window, length(before)),
                             columnMeans(history_, after, window, length(after)), timestamp_ns);
    return out.change_magnitude >= config_.min_change_threshold;
}

void BettiChangeDetector::updateWindowSize() {
    // For 10 entries, half is 5; with bounds 3 and 4 the window becomes 4, and with 1 entry it
    // stays at the minimum.
    const std::uint64_t half = history_.size() / 2;
    window_size_ = half < config_.min_window_size ? config_.min_window_size
                                                  : std::min(half, config_.max_window_size);
}

BettiChangeDetector::TrendInfo BettiChangeDetector::analyzeTrend(const std::vector<double>& series) const {
    TrendInfo trend;
    trend.trend_direction = "stable";
    const std::size_t m = series.size();
    if (m < 2) return trend;

    double sum = 0.0;
    for (double y : series) sum += y;
    const double mean = sum / static_cast<double>(m);
    const double centre = static_cast<double>(m - 1) / 2.0;
    double sxy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double dx = static_cast<double>(i) - centre;
        const double dy = series[i] - mean;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // With m >= 2 sxx is always positive, so this returns early only when every value equals the
    // mean, leaving the direction "stable".
    if (sxx <= 0.0 || syy <= 0.0) return trend;  // a constant series

    trend.trend_slope = sxy / sxx;
    // The absolute Pearson correlation of index and value, so it is scale-free: {1, 2, 4} gives
    // sxy 3, sxx 2, slope 1.5 and strength ≈ 0.98, hence "increasing".
    trend.trend_strength = std::abs(sxy / std::sqrt(sxx * syy));
    // Strictly above 0.5, so a correlation of exactly 0.5 stays "stable" with its slope still set.
    if (trend.trend_strength > 0.5) {
        trend.is_trending = true;
        trend.trend_direction = trend.trend_slope > 0.0 ? "increasing" : "decreasing";
    }
    return trend;
}

}  // namespace trelk::anomaly
