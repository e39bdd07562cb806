/*
 * Tests ErrorObservability, which counts error events by total, by code and by operation, and
 * keeps a list of recorded durations for each operation. The counts can be exported as a JSON
 * report or as Prometheus text. Both logErrorEvent overloads count the event and append one
 * duration. The histogram and correlation calls append durations only. resetStats clears
 * everything. A concurrent test checks that totals stay consistent while exports read the data at
 * the same time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/error/observability.hpp"

namespace {

using trelk::error::ErrorEvent;
using trelk::error::ErrorObservability;
using trelk::optimization::CallContract;
using trelk::optimization::ErrorCode;
using Config = ErrorObservability::ObservabilityConfig;

TEST(Observability, FreshInstanceReportsNothing) {
    ErrorObservability o{Config{}};
    // The window argument ("1h") does not change the report.
    EXPECT_EQ(o.exportErrorReport("1h"), "{\"total_error_events\":0,\"error_code_counts\":{},\"operation_error_counts\":{}}");
    EXPECT_EQ(o.exportMetrics("prometheus"),
              "# HELP trelk_tda_total_error_events Total error events\n"
              "# TYPE trelk_tda_total_error_events counter\n"
              "trelk_tda_total_error_events 0\n");
    // Only the exact string "prometheus" selects Prometheus text. Any other format string,
    // including other capitalisation, a trailing space, an empty string or "json", returns the
    // JSON report.
    for (const char* format : {"Prometheus", "json", "", "prometheus "})
        EXPECT_EQ(o.exportMetrics(format), o.exportErrorReport("")) << format;
}

TEST(Observability, LoggingCountsAndRecordsDurations) {
    ErrorObservability o{Config{}};
    ErrorEvent e;
    e.error_code = ErrorCode::GPU_OOM;
    e.operation_name = "knn";
    e.duration_ms = 7.5;
    o.logErrorEvent(e);
    CallContract contract;
    contract.params_hash = 99;
    // The contract overload counts as an event and records a duration of 0.0.
    o.logErrorEvent("knn", ErrorCode::IO_TIMEOUT, contract, "slow disk");
    o.updateErrorHistogram("knn", ErrorCode::GPU_OOM, 3.0);
    o.correlatePerformanceWithErrors("knn", 0.25, ErrorCode::GPU_OOM);
    // incrementMetric does not count as an error event.
    o.incrementMetric("calls", {{"op", "x"}});

    const auto s = o.getStats();
    EXPECT_EQ(s.total_error_events, 2u);
    EXPECT_EQ(s.error_code_counts.at(ErrorCode::GPU_OOM), 1u);
    EXPECT_EQ(s.error_code_counts.at(ErrorCode::IO_TIMEOUT), 1u);
    EXPECT_EQ(s.operation_error_counts.at("knn"), 2u);
    // Durations keep the order of the calls: the event's 7.5, the contract event's 0.0, the
    // histogram's 3.0, then the correlation's 0.25, all added to the same list.
    EXPECT_EQ(s.duration_histograms.at("knn"), (std::vector<double>{7.5, 0.0, 3.0, 0.25}));
    EXPECT_TRUE(s.performance_correlations.empty());

    const std::string prom = o.exportMetrics("prometheus");
    // Per-code metrics are named by the code's number: 512 for GPU_OOM and 256 for IO_TIMEOUT.
    EXPECT_NE(prom.find("# HELP trelk_tda_error_code_512 Error count by code\n"
                        "# TYPE trelk_tda_error_code_512 counter\n"
                        "trelk_tda_error_code_512 1\n"),
              std::string::npos);
    EXPECT_NE(prom.find("trelk_tda_error_code_256 1\n"), std::string::npos);
    EXPECT_EQ(o.exportErrorReport("1h"), o.exportErrorReport("24h"));

    o.resetStats();
    EXPECT_EQ(o.exportErrorReport("x"), "{\"total_error_events\":0,\"error_code_counts\":{},\"operation_error_counts\":{}}");
    EXPECT_TRUE(o.getStats().duration_histograms.empty());
}

// With correlation switched off, the call records nothing.
TEST(Observability, CorrelationCanBeSwitchedOff) {
    Config c;
    c.enable_performance_correlation = false;
    ErrorObservability o(c);
    o.correlatePerformanceWithErrors("op", 1.0, ErrorCode::NUM_NAN);
    EXPECT_TRUE(o.getStats().duration_histograms.empty());
}

TEST(Observability, LogLineFormFollowsLogFormatExactly) {
    ErrorEvent e;
    e.operation_name = "op";
    // Only the exact lowercase "json" selects the JSON form; every other value, empty included,
    // gives the key=value line.
    for (const char* format : {"json", "JSON", "Json", ""}) {
        Config c;
        c.log_format = format;
        ErrorObservability o(c);
        EXPECT_EQ(o.writeStructuredLog(e), std::string(format) == "json" ? e.toJson() : e.toStructuredLog());
    }
}

TEST(Observability, MetricNames) {
    ErrorObservability o{Config{}};
    // The name is the prefix, a dot, the name, and then any labels inside braces.
    EXPECT_EQ(o.formatMetricName("calls", {}), "trelk.tda.calls");
    EXPECT_EQ(o.formatMetricName("calls", {{"op", "x"}}), "trelk.tda.calls{op=\"x\"}");
    Config c;
    c.metric_prefix = "";
    ErrorObservability empty(c);
    // An empty prefix still leaves the dot. In the Prometheus export the dot is sanitized to an
    // underscore.
    EXPECT_EQ(empty.formatMetricName("calls", {}), ".calls");
    EXPECT_EQ(empty.exportMetrics("prometheus").rfind("# HELP _total_error_events Total error events\n", 0), 0u);
}

TEST(Observability, ConcurrentLoggingGivesConsistentTotals) {
    ErrorObservability o{Config{}};
    constexpr int kThreads = 8, kRounds = 1500;
    const ErrorCode codes[] = {ErrorCode::GPU_OOM, ErrorCode::IO_TIMEOUT, ErrorCode::NUM_NAN};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            (void)o.exportMetrics("prometheus");
            (void)o.exportErrorReport("1h");
            (void)o.getStats();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Each thread spreads its events over five operation names.
                const std::string op = "op" + std::to_string((t + i) % 5);
                if (i % 2) {
                    o.logErrorEvent(op, codes[i % 3], CallContract{}, "m");
                } else {
                    ErrorEvent e;
                    e.error_code = codes[i % 3];
                    e.operation_name = op;
                    e.duration_ms = 1.0;
                    o.logErrorEvent(e);
                }
                // This fires on i = 0, 100, … 1400, which is 15 extra durations per thread, or
                // (1500 + 99) / 100.
                if (i % 100 == 0) o.updateErrorHistogram(op, codes[0], 2.0);
            }
        });
    }
    for (auto& t : threads) t.join();
    stop = true;
    reader.join();

    const auto s = o.getStats();
    const std::uint64_t expected = std::uint64_t{kThreads} * kRounds;
    EXPECT_EQ(s.total_error_events, expected);
    std::uint64_t by_code = 0, by_op = 0, durations = 0;
    for (const auto& entry : s.error_code_counts) by_code += entry.second;
    for (const auto& entry : s.operation_error_counts) by_op += entry.second;
    for (const auto& entry : s.duration_histograms) durations += entry.second.size();
    EXPECT_EQ(by_code, expected);
    EXPECT_EQ(by_op, expected);
    // Each logged event adds exactly one duration, whichever overload is used, and the histogram
    // calls add the rest.
    EXPECT_EQ(durations, expected + kThreads * ((kRounds + 99) / 100));
    // GPU_OOM is chosen when i % 3 == 0, which is 500 times per thread.
    EXPECT_EQ(s.error_code_counts.at(ErrorCode::GPU_OOM), std::uint64_t{kThreads} * (kRounds / 3));
}

}  // namespace
