/*
 * Keeps error-event counts behind one shared mutex and renders them on demand. logErrorEvent bumps
 * the atomic total outside the lock, then under an exclusive lock bumps the per-code and
 * per-operation counters and appends the duration. The histogram and correlation entry points only
 * append to that same per-operation list. Readers take a shared lock and copy or format the maps,
 * and resetStats zeroes the total and clears them. The configuration is copied at construction and
 * only read afterwards, so it is read without the lock.
 */
#include "core/error/observability.hpp"

#include <chrono>
#include <mutex>

#include "core/error/error_text.hpp"
#include "core/steady_clock.hpp"

namespace trelk::error {

using optimization::ErrorCode;

ErrorObservability::ErrorObservability(const ObservabilityConfig& config) : config_(config) {}

void ErrorObservability::logErrorEvent(const ErrorEvent& event) {
    // The total is bumped before the lock is taken, so a concurrent reader can see a total one
    // ahead of the per-code sums.
    total_error_events_.fetch_add(1);
    {
        std::unique_lock lock(mutex_);
        // operator[] inserts a zero counter for a new code or operation, so an exclusive lock is
        // needed even though the counters are atomic.
        error_code_counts_[event.error_code].fetch_add(1);
        operation_error_counts_[event.operation_name].fetch_add(1);
        duration_histograms_[event.operation_name].push_back(event.duration_ms);
    }
    if (config_.enable_structured_logging) writeStructuredLog(event);
}

void ErrorObservability::logErrorEvent(const std::string& operation, ErrorCode error_code,
                                       const optimization::CallContract& contract,
                                       const std::string& error_message) {
    ErrorEvent event;
    event.error_code = error_code;
    event.operation_name = operation;
    event.params_hash = contract.params_hash;
    event.window_start_ns = contract.window_start_ns;
    event.window_end_ns = contract.window_end_ns;
    // A built event carries no duration, so it appends 0.0 to the operation's duration list.
    event.duration_ms = 0.0;
    event.error_message = error_message;
    event.timestamp_ns = core::steadyNowNs();
    logErrorEvent(event);
}

std::string ErrorObservability::writeStructuredLog(const ErrorEvent& event) const {
    // Any other format string, "JSON" included, selects toStructuredLog.
    return config_.log_format == "json" ? event.toJson() : event.toStructuredLog();
}

void ErrorObservability::incrementMetric(const std::string& metric_name, const Labels& labels) {
    // With metric increments disabled, the name is never formatted; either way nothing is counted.
    if (config_.enable_metric_increment) writeMetricIncrement(metric_name, labels);
}

std::string ErrorObservability::writeMetricIncrement(const std::string& metric_name, const Labels& labels) const {
    return formatMetricName(metric_name, labels);
}

void ErrorObservability::appendDuration(const std::string& operation, double value) {
    std::unique_lock lock(mutex_);
    // Every value is kept, so the list grows until resetStats clears it.
    duration_histograms_[operation].push_back(value);
}

void ErrorObservability::updateErrorHistogram(const std::string& operation, ErrorCode /*error_code*/,
                                              double duration_ms) {
    appendDuration(operation, duration_ms);
}

void ErrorObservability::correlatePerformanceWithErrors(const std::string& operation, double performance_metric,
                                                        ErrorCode error_code) {
    // performance_metric lands in the same per-operation list as durations, so getStats cannot
    // tell the two apart.
    if (config_.enable_performance_correlation)
        updatePerformanceCorrelation(operation, performance_metric, error_code);
}

void ErrorObservability::updatePerformanceCorrelation(const std::string& operation, double performance_metric,
                                                      ErrorCode /*error_code*/) {
    appendDuration(operation, performance_metric);
}

std::string ErrorObservability::exportErrorReport(const std::string& /*time_range*/) const {
    // The total is read before the lock, so it may not match the sum of the maps read after it.
    const std::uint64_t total = total_error_events_.load();
    std::string by_code, by_operation;
    {
        std::shared_lock lock(mutex_);
        // Each map is rendered into its own string as a nested object and then spliced in with
        // raw. Codes become decimal keys, so GPU_OOM (0x200) gives "512":count. Key order follows
        // the unordered_map iteration order.
        text::JsonObject codes(by_code);
        for (const auto& [code, count] : error_code_counts_)
            codes.raw(text::formatCode(code), std::to_string(count.load()));
        codes.close();
        text::JsonObject operations(by_operation);
        for (const auto& [operation, count] : operation_error_counts_)
            operations.raw(operation, std::to_string(count.load()));
        operations.close();
    }
    std::string out;
    text::JsonObject report(out);
    // With nothing recorded, the report is
    // {"total_error_events":0,"error_code_counts":{},"operation_error_counts":{}}.
    report.raw("total_error_events", std::to_string(total));
    report.raw("error_code_counts", by_code);
    report.raw("operation_error_counts", by_operation);
    report.close();
    return out;
}

std::string ErrorObservability::prometheusText() const {
    std::shared_lock lock(mutex_);
    std::string out;
    // Each family is one counter: a HELP line, a TYPE line, then one sample line with no labels.
    const auto family = [&out](const std::string& name, const char* help, std::uint64_t value) {
        out += "# HELP " + name + ' ' + help + '\n';
        out += "# TYPE " + name + " counter\n";
        out += name + ' ' + std::to_string(value) + '\n';
    };
    // The exposition format allows no dots in names, the default prefix has one.
    const std::string prefix = config_.metric_prefix;
    // With the default prefix, the names are trelk_tda_total_error_events and, for GPU_OOM,
    // trelk_tda_error_code_512. Per-operation counts get no family here.
    family(text::sanitizeMetricName(prefix + "_total_error_events"), "Total error events",
           total_error_events_.load());
    for (const auto& [code, count] : error_code_counts_)
        family(text::sanitizeMetricName(prefix + "_error_code_" + text::formatCode(code)), "Error count by code",
               count.load());
    return out;
}

std::string ErrorObservability::exportMetrics(const std::string& format) const {
    return format == "prometheus" ? prometheusText() : exportErrorReport(format);
}

ErrorObservability::ObservabilityStats ErrorObservability::getStats() const {
    ObservabilityStats stats;
    stats.total_error_events = total_error_events_.load();
    std::shared_lock lock(mutex_);
    // The atomic counters are loaded into plain integers, and the histogram map is copied whole,
    // so a long duration history makes this call costly.
    for (const auto& [code, count] : error_code_counts_) stats.error_code_counts.emplace(code, count.load());
    for (const auto& [operation, count] : operation_error_counts_)
        stats.operation_error_counts.emplace(operation, count.load());
    stats.duration_histograms = duration_histograms_;
    return stats;
}

void ErrorObservability::resetStats() {
    // The total is zeroed before the lock is taken, so an event logged in between can leave a
    // non-zero total beside empty maps.
    total_error_events_.store(0);
    std::unique_lock lock(mutex_);
    error_code_counts_.clear();
    operation_error_counts_.clear();
    duration_histograms_.clear();
}

std::string ErrorObservability::formatMetricName(const std::string& metric_name, const Labels& labels) const {
    // The dot separator is kept, unlike prometheusText, which sanitizes. With metric "retries" and
    // labels {op: x}, the result is trelk.tda.retries{op="x"}. Label values are not escaped, and
    // label order follows the map.
    std::string out = config_.metric_prefix + '.' + metric_name;
    if (labels.empty()) return out;
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : labels) {
        if (!first) out.push_back(',');
        first = false;
        out += key + "=\"" + value + '"';
    }
    out.push_back('}');
    return out;
}

}  // namespace trelk::error
