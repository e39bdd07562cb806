/*
 * Compares pooled batches of single-precision values with a reference pool. detectDrift slides a
 * detection window over a whole series against the pool of its first batches, while
 * updateAndDetect grows a history batch by batch and compares its latest window with a stored
 * reference. Both reach judgeDrift, which sorts the current pool NaN-last and takes the larger of
 * a rank-wise mean gap and a merge-walk EMD as the score. It then tests that score against
 * adaptive_threshold_. Only detectDrift feeds detected scores back into that threshold, so its
 * detections move the bar for every later comparison, including those of updateAndDetect and
 * detectSingleDrift.
 */
#include "anomaly/lifetime_drift_detector.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "anomaly/sample_order.hpp"

namespace trelk::anomaly {

namespace {

using Batches = std::vector<std::vector<float>>;

// Bin count of both histograms in computeKlDivergence; its loop reads bins 0 to kKlBins - 1 of
// each, so computeHistogram must be given this same count.
constexpr std::uint64_t kKlBins = 50;

// The batches[first, first + count) concatenated in order.
std::vector<float> pool(const Batches& batches, std::size_t first, std::size_t count) {
    // Precondition: first + count is at most batches.size(), as both callers check before pooling;
    // a count of 0 yields an empty pool.
    std::vector<float> values;
    for (std::size_t b = first; b < first + count; ++b) {
        values.insert(values.end(), batches[b].begin(), batches[b].end());
    }
    return values;
}

// computeSlicedWassersteinDistance over samples already sorted NaN-last.
double sortedSampleDistance(const std::vector<float>& sa, const std::vector<float>& sb) {
    if (sa.empty() || sb.empty()) return 0.0;
    // Pairs the i-th smallest values: sa = {1, 2, 3} and sb = {2, 5} give |1 - 2| + |2 - 5| = 4
    // over k = 2, so 2, and the value 3 is never paired.
    const std::size_t k = std::min(sa.size(), sb.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < k; ++i) sum += std::abs(static_cast<double>(sa[i]) - static_cast<double>(sb[i]));
    return sum / static_cast<double>(k);
}

// computeEmdDistance over samples already sorted NaN-last.
double sortedEmdDistance(const std::vector<float>& sa, const std::vector<float>& sb) {
    // Each advance adds 1/n to that side, so fa and fb trace the empirical distribution functions;
    // an empty side stays at 0.
    const double step_a = sa.empty() ? 0.0 : 1.0 / static_cast<double>(sa.size());
    const double step_b = sb.empty() ? 0.0 : 1.0 / static_cast<double>(sb.size());
    double fa = 0.0;
    double fb = 0.0;
    double total = 0.0;
    std::size_t i = 0;
    std::size_t j = 0;
    // The sample with the smaller current value advances, both on a tie; a used
    // up sample never advances again, so every step moves at least one sample
    // and the walk ends also on infinite and NaN values.
    while (i < sa.size() || j < sb.size()) {
        const bool a_left = i < sa.size();
        const bool b_left = j < sb.size();
        const bool advance_a = a_left && (!b_left || !lessNanLast(sb[j], sa[i]));
        const bool advance_b = b_left && (!a_left || !lessNanLast(sa[i], sb[j]));
        if (advance_a) {
            ++i;
            fa += step_a;
        }
        if (advance_b) {
            ++j;
            fb += step_b;
        }
        // The gap is added once per step, not weighted by how far apart the values are, so only
        // their order matters. With sa = {1} and sb = {2}: step one advances only a (1 < 2), fa =
        // 1, gap 1; step two advances b, gap 0; total 1. With sb empty and n values in sa the gaps
        // are 1/n, 2/n, ..., 1, summing to (n + 1) / 2.
        total += std::abs(fa - fb);
    }
    return total;
}

}  // namespace

LifetimeDriftDetector::LifetimeDriftDetector(const DriftConfig& config)
    : config_(config), adaptive_threshold_(config.drift_threshold) {}

std::vector<LifetimeDriftDetector::DriftPoint> LifetimeDriftDetector::detectDrift(
    const Batches& lifetime_sequences, const std::vector<std::int64_t>& timestamps) {
    std::vector<DriftPoint> points;
    const std::size_t count = lifetime_sequences.size();
    const std::uint64_t reference_size = config_.reference_window_size;
    const std::uint64_t window = config_.detection_window_size;
    // Returns empty before pooling when the series cannot even hold the reference batches.
    if (count < reference_size) return points;
    const std::vector<float> reference = pool(lifetime_sequences, 0, reference_size);
    if (window > count - reference_size) return points;  // reference + window > count
    // Every position compares with the same reference: sort it once.
    const std::vector<float> sorted_reference = sortedNanLast(reference);

    // p is the first batch of the window. Windows start right after the reference and slide one
    // batch at a time, so consecutive windows overlap.
    for (std::size_t p = reference_size; p + window <= count; ++p) {
        const std::int64_t timestamp = p < timestamps.size() ? timestamps[p] : static_cast<std::int64_t>(p);
        DriftPoint point = judgeDrift(reference, sorted_reference, pool(lifetime_sequences, p, window), timestamp);
        if (!point.is_drift_detected) continue;
        const double score = point.drift_score;
        points.push_back(std::move(point));
        // The score was copied before the move. The threshold changes as soon as a point is found,
        // so later positions of this same loop are judged against the new value.
        updateAdaptiveThreshold(score);
    }
    return points;
}

LifetimeDriftDetector::DriftPoint LifetimeDriftDetector::detectSingleDrift(const std::vector<float>& reference,
                                                                           const std::vector<float>& current,
                                                                           std::int64_t timestamp_ns) const {
    // Sorts the reference on every call; detectDrift avoids this by handing judgeDrift a presorted
    // copy.
    return judgeDrift(reference, sortedNanLast(reference), current, timestamp_ns);
}

LifetimeDriftDetector::DriftPoint LifetimeDriftDetector::judgeDrift(const std::vector<float>& reference,
                                                                    const std::vector<float>& sorted_reference,
                                                                    const std::vector<float>& current,
                                                                    std::int64_t timestamp_ns) const {
    DriftPoint point;
    point.timestamp_ns = timestamp_ns;
    // Both pools are stored unsorted; only local copies are sorted.
    point.reference_lifetimes = reference;
    point.current_lifetimes = current;
    // Both sample distances walk the sorted samples.
    const std::vector<float> sorted_current = sortedNanLast(current);
    const double sorted_distance = sortedSampleDistance(sorted_reference, sorted_current);
    const double emd = sortedEmdDistance(sorted_reference, sorted_current);
    // Reference {1, 2} against current {3, 4}: the rank-wise mean is (2 + 2) / 2 = 2 and the walk
    // gives 0.5 + 1 + 0.5 + 0 = 2, so the score is 2.
    point.drift_score = sorted_distance < emd ? emd : sorted_distance;
    point.distance_value = point.drift_score;
    // Each histogram spans its own range, so a shifted copy such as {1, 2} against {3, 4} has
    // divergence 0 and p-value 2.
    point.p_value = 2.0 * std::exp(-computeKlDivergence(reference, current));
    // Strictly greater: a score equal to the threshold is not drift.
    point.is_drift_detected = point.drift_score > adaptive_threshold_;
    return point;
}

bool LifetimeDriftDetector::updateAndDetect(const std::vector<float>& new_lifetimes, std::int64_t timestamp_ns,
                                            DriftPoint& out) {
    // history_ is never trimmed here, so it keeps every batch ever given.
    history_.push_back(new_lifetimes);
    const std::size_t count = history_.size();
    const std::uint64_t reference_size = config_.reference_window_size;
    const std::uint64_t window = config_.detection_window_size;
    // count < reference + window, written without the sum's overflow.
    if (count < reference_size || count - reference_size < window) return false;
    // Built once from the oldest batches and then kept as history grows. resetReference makes the
    // next call rebuild it, and updateReferenceDistribution replaces it directly.
    if (reference_.empty() && reference_size > 0) reference_ = pool(history_, 0, reference_size);
    out = detectSingleDrift(reference_, pool(history_, count - window, window), timestamp_ns);
    return out.is_drift_detected;
}

double LifetimeDriftDetector::computeSlicedWassersteinDistance(const std::vector<float>& a,
                                                               const std::vector<float>& b,
                                                               std::uint64_t /*num_projections*/) const {
    if (a.empty() || b.empty()) return 0.0;
    return sortedSampleDistance(sortedNanLast(a), sortedNanLast(b));
}

double LifetimeDriftDetector::computeEmdDistance(const std::vector<float>& a, const std::vector<float>& b) const {
    // Only both sides empty gives 0 here; one empty side still goes through the walk and yields (n
    // + 1) / 2.
    if (a.empty() && b.empty()) return 0.0;
    return sortedEmdDistance(sortedNanLast(a), sortedNanLast(b));
}

double LifetimeDriftDetector::computeKlDivergence(const std::vector<float>& a, const std::vector<float>& b) const {
    const std::vector<float> ha = computeHistogram(a, kKlBins);
    const std::vector<float> hb = computeHistogram(b, kKlBins);
    double total_a = 0.0;
    double total_b = 0.0;
    for (float c : ha) total_a += c;
    for (float c : hb) total_b += c;
    // A zero total comes from empty input, for which computeHistogram returns all zeros.
    if (total_a <= 0.0 || total_b <= 0.0) return 0.0;
    // The floor keeps q above zero, so log(p / q) stays finite where b has no values in a bin that
    // a fills.
    constexpr double kFloor = 1e-10;
    double divergence = 0.0;
    for (std::size_t i = 0; i < kKlBins; ++i) {
        const double p = static_cast<double>(ha[i]) / total_a + kFloor;
        const double q = static_cast<double>(hb[i]) / total_b + kFloor;
        divergence += p * std::log(p / q);
    }
    return divergence;
}

std::vector<float> LifetimeDriftDetector::computeHistogram(const std::vector<float>& values,
                                                           std::uint64_t num_bins) const {
    std::vector<float> histogram(num_bins, 0.0f);
    if (values.empty() || num_bins == 0) return histogram;
    // NaN values take no part in the range (and count in bin 0).
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (float v : values) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    float range = hi - lo;
    // Constant input gives range 0; using 1 places every value at position 0 instead of dividing
    // by zero.
    if (range <= 0.0f) range = 1.0f;
    const float bins = static_cast<float>(num_bins);
    // Positions run from 0 at lo to num_bins at hi: values {0, 5, 10} with 50 bins give 0, 25 and
    // 50 before binIndex maps them to bins.
    for (float v : values) histogram[binIndex((v - lo) / range * bins, num_bins)] += 1.0f;
    return histogram;
}

void LifetimeDriftDetector::updateAdaptiveThreshold(double score) {
    if (!config_.enable_adaptive_threshold) return;
    // With drift_threshold 0.1, threshold 0.1 and score 2 the new threshold is 0.05 + 0.1 = 0.15;
    // a score of 0.2 instead gives 0.06, so a detection can also lower the bar.
    adaptive_threshold_ = 0.5 * adaptive_threshold_ + 0.5 * score * config_.drift_threshold;
}

void LifetimeDriftDetector::updateReferenceDistribution(const std::vector<float>& new_reference) {
    // Used by the next updateAndDetect; detectDrift pools its own reference and ignores this one.
    reference_ = new_reference;
}

// The next updateAndDetect holding both windows rebuilds the reference from the oldest batches of
// history_.
void LifetimeDriftDetector::resetReference() { reference_.clear(); }

}  // namespace trelk::anomaly
