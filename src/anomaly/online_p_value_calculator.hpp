#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace trelk::anomaly {

// Statistics for the detectors' outputs: empirical p-values, multiple-testing
// corrections, significance decisions, an effect size and a confidence
// half-width. It also keeps a null window and a sample window of at most 10000
// values each; only their updates change the calculator, and only they lock.
class OnlinePValueCalculator {
public:
    struct PValueConfig {
        double significance_level = 0.05;  // a p-value below it is significant
        std::uint64_t min_samples = 30;    // carried, consulted by no operation
        bool enable_fdr_control = true;    // Benjamini-Hochberg, else Bonferroni
        double fdr_rate = 0.1;             // carried, consulted by no operation
    };

    static constexpr std::size_t kWindowCapacity = 10000;

    explicit OnlinePValueCalculator(const PValueConfig& config);

    // The share of the distribution's values v with |v| >= |test_statistic|
    // (two-sided, no +1 correction, NaN never counts); 1 for an empty one.
    double computePValue(double test_statistic, const std::vector<double>& null_distribution) const;
    double computeTwoSidedPValue(double test_statistic, const std::vector<double>& null_distribution) const;
    double computeEmpiricalPValue(double test_statistic, const std::vector<double>& sample_distribution) const;

    // min(p m, 1) for each of the m p-values, in input order.
    std::vector<double> bonferroniCorrection(const std::vector<double>& p_values) const;
    // Ascending p-values (NaN last, ties by index) at ranks r = 1..m take
    // min(p m / r, 1), then the running maximum from the smallest p-value up;
    // results in input order, a NaN p-value stays NaN.
    std::vector<double> benjaminiHochbergFdr(const std::vector<double>& p_values) const;
    // Adjusted (Benjamini-Hochberg when FDR control is on, else Bonferroni)
    // value below the significance level, per input.
    std::vector<bool> multipleTestingSignificance(const std::vector<double>& p_values) const;
    bool isSignificant(double p_value) const;

    // Append to a window, dropping its oldest value beyond kWindowCapacity.
    void updateNullDistribution(double new_sample);
    void updateSampleDistribution(double new_sample);

    // (sample_mean - null_mean) / sqrt((sample_std^2 + null_std^2) / 2); 0 when
    // that pooled deviation is 0 or less.
    double computeEffectSize(double sample_mean, double null_mean, double sample_std, double null_std) const;
    // z times the standard error from the population variance; z is 2.576 above
    // a level of 0.98, 2.326 above 0.97, else 1.96. 0 for no samples.
    double computeConfidenceInterval(const std::vector<double>& samples, double confidence_level) const;

private:
    PValueConfig config_;
    std::vector<double> null_window_;
    std::vector<double> sample_window_;
    std::shared_mutex mutex_;  // taken exclusively by the window updates
};

}  // namespace trelk::anomaly
