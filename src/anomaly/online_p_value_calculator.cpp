/*
 * Computes empirical p-values, multiple-testing adjustments, significance decisions, an effect
 * size and a confidence half-width from the arguments and config_ alone. All three p-value methods
 * share one empirical count. Only the two window updates change the object: each takes the mutex
 * exclusively and appends to a window capped at kWindowCapacity. Every other method reads only
 * config_ and its arguments and takes no lock.
 */
#include "anomaly/online_p_value_calculator.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <numeric>

#include "anomaly/sample_order.hpp"
#include "anomaly/sample_statistics.hpp"

namespace trelk::anomaly {

namespace {

// Comparing absolute values makes the test two-sided. For example, -2 against {1, -3, 2, 0.5}
// counts -3 and 2, giving 2/4 = 0.5. A NaN statistic makes every comparison false, so a non-empty
// distribution then gives 0.
double empiricalPValue(double test_statistic, const std::vector<double>& distribution) {
    if (distribution.empty()) return 1.0;
    const double threshold = std::abs(test_statistic);
    std::size_t extreme = 0;
    for (double v : distribution) {
        if (std::abs(v) >= threshold) ++extreme;
    }
    return static_cast<double>(extreme) / static_cast<double>(distribution.size());
}

// min(x, 1) that keeps NaN.
double capAtOne(double x) { return x > 1.0 ? 1.0 : x; }

// Only one value is added per call, so a single erase keeps the window at most kWindowCapacity
// long. Erasing the front shifts every remaining value, which costs time linear in the window
// size.
void appendBounded(std::vector<double>& window, double value) {
    window.push_back(value);
    if (window.size() > OnlinePValueCalculator::kWindowCapacity) window.erase(window.begin());
}

}  // namespace

OnlinePValueCalculator::OnlinePValueCalculator(const PValueConfig& config) : config_(config) {}

double OnlinePValueCalculator::computePValue(double test_statistic,
                                             const std::vector<double>& null_distribution) const {
    return empiricalPValue(test_statistic, null_distribution);
}

double OnlinePValueCalculator::computeTwoSidedPValue(double test_statistic,
                                                     const std::vector<double>& null_distribution) const {
    return empiricalPValue(test_statistic, null_distribution);
}

double OnlinePValueCalculator::computeEmpiricalPValue(double test_statistic,
                                                      const std::vector<double>& sample_distribution) const {
    return empiricalPValue(test_statistic, sample_distribution);
}

std::vector<double> OnlinePValueCalculator::bonferroniCorrection(const std::vector<double>& p_values) const {
    // An empty input gives an empty output. With m = 3, a p-value of 0.02 becomes 0.06 and one of
    // 0.5 becomes 1.5, which is capped to 1.
    const double m = static_cast<double>(p_values.size());
    std::vector<double> adjusted;
    adjusted.reserve(p_values.size());
    for (double p : p_values) adjusted.push_back(capAtOne(p * m));
    return adjusted;
}

std::vector<double> OnlinePValueCalculator::benjaminiHochbergFdr(const std::vector<double>& p_values) const {
    const std::size_t m = p_values.size();
    std::vector<double> adjusted(m);
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Breaking ties by index gives a strict, repeatable order, so equal p-values are ranked in
    // input order.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (lessNanLast(p_values[a], p_values[b])) return true;
        if (lessNanLast(p_values[b], p_values[a])) return false;
        return a < b;
    });
    // Worked example: for {0.04, 0.01, 0.03}, the ranks give 0.01*3/1 = 0.03, 0.03*3/2 = 0.045 and
    // 0.04*3/3 = 0.04. The running maximum yields {0.045, 0.03, 0.045} in input order.
    double running = 0.0;
    for (std::size_t r = 0; r < m; ++r) {
        const std::size_t index = order[r];
        const double d = capAtOne(p_values[index] * static_cast<double>(m) / static_cast<double>(r + 1));
        // The skip is needed because std::max(running, NaN) returns running, which would replace
        // the NaN in the output.
        if (std::isnan(d)) {
            adjusted[index] = d;  // NaNs come last: the running value is final
            continue;
        }
        running = std::max(running, d);
        adjusted[index] = running;
    }
    return adjusted;
}

std::vector<bool> OnlinePValueCalculator::multipleTestingSignificance(const std::vector<double>& p_values) const {
    const std::vector<double> adjusted =
        config_.enable_fdr_control ? benjaminiHochbergFdr(p_values) : bonferroniCorrection(p_values);
    std::vector<bool> significant;
    significant.reserve(adjusted.size());
    // A NaN adjusted value compares false here, so it is never significant.
    for (double p : adjusted) significant.push_back(p < config_.significance_level);
    return significant;
}

bool OnlinePValueCalculator::isSignificant(double p_value) const { return p_value < config_.significance_level; }

void OnlinePValueCalculator::updateNullDistribution(double new_sample) {
    std::unique_lock lock(mutex_);
    appendBounded(null_window_, new_sample);
}

void OnlinePValueCalculator::updateSampleDistribution(double new_sample) {
    std::unique_lock lock(mutex_);
    appendBounded(sample_window_, new_sample);
}

double OnlinePValueCalculator::computeEffectSize(double sample_mean, double null_mean, double sample_std,
                                                 double null_std) const {
    // Example: means 5 and 3 with both deviations 1 give a pooled value of 1 and an effect of 2. A
    // NaN pooled value passes the guard, so NaN is returned.
    const double pooled = std::sqrt((sample_std * sample_std + null_std * null_std) / 2.0);
    if (pooled <= 0.0) return 0.0;
    return (sample_mean - null_mean) / pooled;
}

double OnlinePValueCalculator::computeConfidenceInterval(const std::vector<double>& samples,
                                                         double confidence_level) const {
    if (samples.empty()) return 0.0;
    const double variance = meanAndVariance(samples).variance;
    // Levels 0.99, 0.975 and 0.95 pick 2.576, 2.326 and 1.96. A level of exactly 0.98 picks 2.326.
    const double z = confidence_level > 0.98 ? 2.576 : confidence_level > 0.97 ? 2.326 : 1.96;
    // Example: {1, 3} has a variance of 1, so at level 0.95 the result is 1.96 * sqrt(1/2), about
    // 1.386.
    return z * std::sqrt(variance / static_cast<double>(samples.size()));
}

}  // namespace trelk::anomaly
