#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error/call_contract.hpp"
#include "core/error/error_event.hpp"
#include "core/error_code.hpp"

namespace trelk::error {

// Counts error events (total, per code, per operation, reported durations per
// operation) and renders the counts as a JSON report or Prometheus text.
class ErrorObservability {
public:
    struct ObservabilityConfig {
        bool enable_structured_logging = true;
        bool enable_metric_increment = true;
        std::string log_format = "json";  // exactly "json" selects the JSON line
        std::string metric_prefix = "trelk.tda";
        bool enable_performance_correlation = true;
    };

    struct ObservabilityStats {
        std::uint64_t total_error_events = 0;
        std::unordered_map<optimization::ErrorCode, std::uint64_t> error_code_counts;
        std::unordered_map<std::string, std::uint64_t> operation_error_counts;
        std::unordered_map<std::string, std::vector<double>> duration_histograms;
        std::unordered_map<std::string, double> performance_correlations;  // never filled
    };

    using Labels = std::unordered_map<std::string, std::string>;

    explicit ErrorObservability(const ObservabilityConfig& config);

    void logErrorEvent(const ErrorEvent& event);
    // Logs an event built from the parts: duration 0, time stamp now.
    void logErrorEvent(const std::string& operation, optimization::ErrorCode error_code,
                       const optimization::CallContract& contract, const std::string& error_message);

    // Renders the event's log line in the configured form. The line goes to no
    // sink; it is returned for native callers.
    std::string writeStructuredLog(const ErrorEvent& event) const;

    // Both form the full metric name and keep no counter under it.
    void incrementMetric(const std::string& metric_name, const Labels& labels);
    std::string writeMetricIncrement(const std::string& metric_name, const Labels& labels) const;

    void updateErrorHistogram(const std::string& operation, optimization::ErrorCode error_code, double duration_ms);
    void correlatePerformanceWithErrors(const std::string& operation, double performance_metric,
                                        optimization::ErrorCode error_code);
    void updatePerformanceCorrelation(const std::string& operation, double performance_metric,
                                      optimization::ErrorCode error_code);

    // The JSON report of every count since construction or resetStats;
    // time_range is accepted and not consulted.
    std::string exportErrorReport(const std::string& time_range) const;
    // Prometheus text for exactly "prometheus", the JSON report otherwise.
    std::string exportMetrics(const std::string& format) const;

    ObservabilityStats getStats() const;
    void resetStats();

    // prefix + "." + name, then {k="v",...} when labels are given.
    std::string formatMetricName(const std::string& metric_name, const Labels& labels) const;

private:
    void appendDuration(const std::string& operation, double value);
    std::string prometheusText() const;

    ObservabilityConfig config_;
    std::unordered_map<std::string, std::vector<double>> duration_histograms_;
    mutable std::shared_mutex mutex_;
    std::atomic<std::uint64_t> total_error_events_{0};
    std::unordered_map<optimization::ErrorCode, std::atomic<std::uint64_t>> error_code_counts_;
    std::unordered_map<std::string, std::atomic<std::uint64_t>> operation_error_counts_;
};

}  // namespace trelk::error
