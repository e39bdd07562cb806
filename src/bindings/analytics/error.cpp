// Submodule error: error codes, call contract, circuit breaker, retry backoff,
// observability and the process-wide error-handling manager. The breaker, retry
// manager and observability service are held by shared pointers (smart holder)
// so an object handed out by the manager stays usable after it is replaced.
// Every name, message and label these objects keep must be UTF-8 (str, or bytes
// that decode as UTF-8): text fields and the methods that keep text refuse
// anything else with TypeError, so reports and statistics always convert back.
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/enum_binding.hpp"
#include "bindings/common/record_binding.hpp"
#include "bindings/common/shared_binding.hpp"
#include "bindings/common/singleton_binding.hpp"
#include "bindings/common/utf8_text.hpp"
#include "core/error/call_contract.hpp"
#include "core/error/circuit_breaker.hpp"
#include "core/error/error_event.hpp"
#include "core/error/error_handling_manager.hpp"
#include "core/error/observability.hpp"
#include "core/error/retry_backoff.hpp"
#include "core/error_code.hpp"

namespace py = pybind11;

namespace trelk::bindings {

namespace {

using optimization::CallContract;
using optimization::CircuitBreakerConfig;
using optimization::ErrorCode;
using trelk::error::CircuitBreaker;
using trelk::error::ErrorEvent;
using trelk::error::ErrorHandlingManager;
using trelk::error::ErrorObservability;
using trelk::error::RetryBackoffManager;

// The table pairs each Python name with its ErrorCode value by hand, grouped after SUCCESS by the
// IO, GPU, NUM, DET, CPU and PH prefixes. A new ErrorCode needs its own entry here to be named in
// Python.
void registerEnumerations(py::module_& m) {
    bindEnum<ErrorCode>(m, "ErrorCode",
                        {{"SUCCESS", ErrorCode::SUCCESS},
                         {"IO_TIMEOUT", ErrorCode::IO_TIMEOUT},
                         {"IO_READ_ERROR", ErrorCode::IO_READ_ERROR},
                         {"IO_WRITE_ERROR", ErrorCode::IO_WRITE_ERROR},
                         {"GPU_OOM", ErrorCode::GPU_OOM},
                         {"GPU_TIMEOUT", ErrorCode::GPU_TIMEOUT},
                         {"GPU_KERNEL_ERROR", ErrorCode::GPU_KERNEL_ERROR},
                         {"NUM_NAN", ErrorCode::NUM_NAN},
                         {"NUM_INF", ErrorCode::NUM_INF},
                         {"NUM_CONVERGENCE_FAILURE", ErrorCode::NUM_CONVERGENCE_FAILURE},
                         {"DET_MISMATCH", ErrorCode::DET_MISMATCH},
                         {"DET_SEED_MISMATCH", ErrorCode::DET_SEED_MISMATCH},
                         {"DET_THREAD_ORDER_MISMATCH", ErrorCode::DET_THREAD_ORDER_MISMATCH},
                         {"CPU_OVERLOAD", ErrorCode::CPU_OVERLOAD},
                         {"CPU_QUEUE_SATURATION", ErrorCode::CPU_QUEUE_SATURATION},
                         {"CPU_AFFINITY_ERROR", ErrorCode::CPU_AFFINITY_ERROR},
                         {"PH_ABORT", ErrorCode::PH_ABORT},
                         {"PH_TIME_BUDGET_EXCEEDED", ErrorCode::PH_TIME_BUDGET_EXCEEDED},
                         {"PH_WINDOW_TOO_LARGE", ErrorCode::PH_WINDOW_TOO_LARGE}});
}

// Records that mix text and non-text members are built in pieces. The class object is kept in a
// local, text fields go through the free function defTextField, and the def_readwrite chain then
// resumes on the same local.
void registerRecords(py::module_& m) {
    auto contract = bindRecord<CallContract>(m, "CallContract")
                        .def_readwrite("time_budget_ms", &CallContract::time_budget_ms)
                        .def_readwrite("strict_time_enforcement", &CallContract::strict_time_enforcement);
    // operation_name is the one CallContract field routed through defTextField; params_hash and
    // the window bounds that follow are bound as ordinary read-write fields.
    defTextField(contract, "operation_name", &CallContract::operation_name);
    contract.def_readwrite("params_hash", &CallContract::params_hash)
        .def_readwrite("window_start_ns", &CallContract::window_start_ns)
        .def_readwrite("window_end_ns", &CallContract::window_end_ns);

    // CircuitBreakerConfig holds no text, so it is bound in a single def_readwrite chain.
    bindRecord<CircuitBreakerConfig>(m, "CircuitBreakerConfig")
        .def_readwrite("max_consecutive_failures", &CircuitBreakerConfig::max_consecutive_failures)
        .def_readwrite("cooldown_ms", &CircuitBreakerConfig::cooldown_ms)
        .def_readwrite("enable_automatic_recovery", &CircuitBreakerConfig::enable_automatic_recovery)
        .def_readwrite("recovery_sample_ratio", &CircuitBreakerConfig::recovery_sample_ratio);

    // error_code holds an ErrorCode, which registerError binds in registerEnumerations before
    // calling this, so the field maps to the Python ErrorCode enum.
    auto event = bindRecord<ErrorEvent>(m, "ErrorEvent").def_readwrite("error_code", &ErrorEvent::error_code);
    defTextField(event, "operation_name", &ErrorEvent::operation_name);
    event.def_readwrite("params_hash", &ErrorEvent::params_hash)
        .def_readwrite("window_start_ns", &ErrorEvent::window_start_ns)
        .def_readwrite("window_end_ns", &ErrorEvent::window_end_ns)
        .def_readwrite("duration_ms", &ErrorEvent::duration_ms);
    // error_message, recovery_reason and metadata are the remaining ErrorEvent text fields, and
    // all three get the same defTextField treatment as operation_name.
    defTextField(event, "error_message", &ErrorEvent::error_message);
    defTextField(event, "recovery_reason", &ErrorEvent::recovery_reason);
    defTextField(event, "metadata", &ErrorEvent::metadata);
    // Both serializers are bound straight to the C++ methods and take no arguments from Python.
    event.def("to_json", &ErrorEvent::toJson, "Serialize to JSON")
        .def("to_structured_log", &ErrorEvent::toStructuredLog, "Serialize to structured log format");

    // The state enum is bound here, ahead of CircuitBreakerStats and of registerCircuitBreaker, so
    // its values have a Python type wherever the breaker or its stats hand one out.
    bindEnum<CircuitBreaker::State>(m, "CircuitBreakerState",
                                    {{"CLOSED", CircuitBreaker::State::CLOSED},
                                     {"OPEN", CircuitBreaker::State::OPEN},
                                     {"HALF_OPEN", CircuitBreaker::State::HALF_OPEN}});

    using BreakerStats = CircuitBreaker::CircuitBreakerStats;
    // All counters and current_state are read-write here, unlike the read-only cache statistics.
    // failing_operations is left out of the chain and bound through defTextField afterward.
    auto breakerStats = bindRecord<BreakerStats>(m, "CircuitBreakerStats")
                            .def_readwrite("total_operations", &BreakerStats::total_operations)
                            .def_readwrite("successful_operations", &BreakerStats::successful_operations)
                            .def_readwrite("failed_operations", &BreakerStats::failed_operations)
                            .def_readwrite("consecutive_failures", &BreakerStats::consecutive_failures)
                            .def_readwrite("current_state", &BreakerStats::current_state);
    defTextField(breakerStats, "failing_operations", &BreakerStats::failing_operations);
}

void registerCircuitBreaker(py::module_& m) {
    // Only the methods that take an operation_name are wrapped in checkingText; record_failure
    // also takes an ErrorCode. get_state, is_tripped, reset, the force methods and the statistics
    // calls take no text and are bound directly.
    SharedClass<CircuitBreaker>(m, "CircuitBreaker")
        .def(py::init<const CircuitBreakerConfig&>(), py::arg("config"))
        .def("should_allow_operation", checkingText(&CircuitBreaker::shouldAllowOperation),
             py::arg("operation_name"), "Check if an operation should be allowed through the circuit")
        .def("record_success", checkingText(&CircuitBreaker::recordSuccess), py::arg("operation_name"),
             "Record a successful operation")
        .def("record_failure", checkingText(&CircuitBreaker::recordFailure), py::arg("operation_name"),
             py::arg("error_code"), "Record a failed operation")
        .def("get_state", &CircuitBreaker::getState, "Get the current circuit breaker state")
        .def("is_tripped", &CircuitBreaker::isTripped, "Check if the circuit is open (tripped)")
        .def("reset", &CircuitBreaker::reset, "Reset the circuit breaker to closed state")
        .def("force_open", &CircuitBreaker::forceOpen, "Force the circuit breaker into open state")
        .def("force_close", &CircuitBreaker::forceClose, "Force the circuit breaker into closed state")
        .def("get_stats", &CircuitBreaker::getStats, "Get circuit breaker statistics")
        .def("reset_stats", &CircuitBreaker::resetStats, "Reset all statistics");
}

// Binds RetryConfig and RetryStats before RetryBackoffManager, whose constructor takes the config
// and whose get_stats returns the stats.
void registerRetry(py::module_& m) {
    using Config = RetryBackoffManager::RetryConfig;
    // RetryConfig has no text fields, so transient_errors is a plain read-write field like the
    // numeric settings around it.
    bindRecord<Config>(m, "RetryConfig")
        .def_readwrite("max_retries", &Config::max_retries)
        .def_readwrite("backoff_ms", &Config::backoff_ms)
        .def_readwrite("enable_exponential_backoff", &Config::enable_exponential_backoff)
        .def_readwrite("enable_jitter", &Config::enable_jitter)
        .def_readwrite("jitter_factor", &Config::jitter_factor)
        .def_readwrite("transient_errors", &Config::transient_errors);

    using Stats = RetryBackoffManager::RetryStats;
    // RetryStats is built in two chains around its one text field, operation_retry_counts;
    // error_counts stays a plain field in the first chain.
    auto stats = bindRecord<Stats>(m, "RetryStats")
                     .def_readwrite("total_retries", &Stats::total_retries)
                     .def_readwrite("successful_retries", &Stats::successful_retries)
                     .def_readwrite("failed_retries", &Stats::failed_retries)
                     .def_readwrite("error_counts", &Stats::error_counts);
    defTextField(stats, "operation_retry_counts", &Stats::operation_retry_counts);
    stats.def_readwrite("average_backoff_ms", &Stats::average_backoff_ms);

    // calculate_backoff is wrapped in checkingText because it takes operation_name along with
    // retry_attempt. The two error classifiers take only an ErrorCode and are bound directly.
    SharedClass<RetryBackoffManager>(m, "RetryBackoffManager")
        .def(py::init<const Config&>(), py::arg("config"))
        .def("calculate_backoff", checkingText(&RetryBackoffManager::calculateBackoff), py::arg("retry_attempt"),
             py::arg("operation_name"), "Calculate the backoff time for a retry attempt")
        .def("is_transient_error", &RetryBackoffManager::isTransientError, py::arg("error_code"),
             "Check if an error code is considered transient")
        .def("is_permanent_error", &RetryBackoffManager::isPermanentError, py::arg("error_code"),
             "Check if an error code is considered permanent")
        .def("get_stats", &RetryBackoffManager::getStats, "Get retry statistics")
        .def("reset_stats", &RetryBackoffManager::resetStats, "Reset all statistics");
}

// Binds the observability config and statistics records first, then the ErrorObservability service
// that is built from the one and reports the other.
void registerObservability(py::module_& m) {
    using Config = ErrorObservability::ObservabilityConfig;
    // The two enable flags come first. log_format and metric_prefix then pass through
    // defTextField, and enable_performance_correlation resumes plain binding on the same local.
    auto config = bindRecord<Config>(m, "ObservabilityConfig")
                      .def_readwrite("enable_structured_logging", &Config::enable_structured_logging)
                      .def_readwrite("enable_metric_increment", &Config::enable_metric_increment);
    defTextField(config, "log_format", &Config::log_format);
    defTextField(config, "metric_prefix", &Config::metric_prefix);
    config.def_readwrite("enable_performance_correlation", &Config::enable_performance_correlation);

    using Stats = ErrorObservability::ObservabilityStats;
    // total_error_events and error_code_counts are plain fields; the remaining three go through
    // defTextField.
    auto stats = bindRecord<Stats>(m, "ObservabilityStats")
                     .def_readwrite("total_error_events", &Stats::total_error_events)
                     .def_readwrite("error_code_counts", &Stats::error_code_counts);
    defTextField(stats, "operation_error_counts", &Stats::operation_error_counts);
    defTextField(stats, "duration_histograms", &Stats::duration_histograms);
    defTextField(stats, "performance_correlations", &Stats::performance_correlations);

    using Obs = ErrorObservability;
    // logErrorEvent is overloaded in C++, so overload_cast picks each version by its exact
    // parameter list. The two versions get separate Python names: log_error_event for a prepared
    // ErrorEvent and log_error_event_simple for the four-part form. This means Python never has to
    // choose between overloads at call time. The labels default is an empty Obs::Labels built once
    // at registration.
    SharedClass<Obs>(m, "ErrorObservability")
        .def(py::init<const Config&>(), py::arg("config"))
        .def("log_error_event", py::overload_cast<const ErrorEvent&>(&Obs::logErrorEvent), py::arg("event"),
             "Log an error event")
        .def("log_error_event_simple",
             checkingText(py::overload_cast<const std::string&, ErrorCode, const CallContract&, const std::string&>(
                 &Obs::logErrorEvent)),
             py::arg("operation_name"), py::arg("error_code"), py::arg("contract"), py::arg("error_message") = "",
             "Log an error event from components")
        .def("increment_metric", &Obs::incrementMetric, py::arg("metric_name"), py::arg("labels") = Obs::Labels{},
             "Increment a named metric")
        .def("update_error_histogram", checkingText(&Obs::updateErrorHistogram), py::arg("operation_name"),
             py::arg("error_code"), py::arg("duration_ms"), "Update the error histogram for an operation")
        .def("correlate_performance_with_errors", checkingText(&Obs::correlatePerformanceWithErrors),
             py::arg("operation_name"), py::arg("performance_metric"), py::arg("error_code"),
             "Correlate a performance metric with errors")
        .def("export_error_report", &Obs::exportErrorReport, py::arg("time_range") = "1h",
             "Export an error report as a JSON string")
        .def("export_metrics", &Obs::exportMetrics, py::arg("format") = "prometheus",
             "Export metrics in the given format (e.g. 'prometheus')")
        .def("get_stats", &Obs::getStats, "Get observability statistics")
        .def("reset_stats", &Obs::resetStats, "Reset all statistics");
}

// Binds the combined statistics record and the process-wide manager last, since both refer to the
// breaker, retry and observability types bound before.
void registerManager(py::module_& m) {
    using Stats = ErrorHandlingManager::ErrorHandlingStats;
    // Each field holds one of the earlier stats records. pybind11's def_readwrite getter returns
    // such members with reference_internal, so stats.retry_stats in Python is a view into this
    // record: changing it changes the parent and keeps the parent alive.
    bindRecord<Stats>(m, "ErrorHandlingStats")
        .def_readwrite("circuit_breaker_stats", &Stats::circuit_breaker_stats)
        .def_readwrite("retry_stats", &Stats::retry_stats)
        .def_readwrite("observability_stats", &Stats::observability_stats);

    using Manager = ErrorHandlingManager;
    // The three getters hand out the manager's breaker, retry manager and observability service.
    // log_error is the one manager method wrapped in checkingText, because it takes operation_name
    // and error_message directly.
    bindSingleton<Manager>(m, "ErrorHandlingManager", "Get the global ErrorHandlingManager singleton")
        .def("set_circuit_breaker_config", &Manager::setCircuitBreakerConfig, py::arg("config"),
             "Set the circuit breaker configuration")
        .def("set_retry_config", &Manager::setRetryConfig, py::arg("config"), "Set the retry configuration")
        .def("set_observability_config", &Manager::setObservabilityConfig, py::arg("config"),
             "Set the observability configuration")
        .def("get_circuit_breaker", &Manager::getCircuitBreaker, "Get the CircuitBreaker instance")
        .def("get_retry_manager", &Manager::getRetryManager, "Get the RetryBackoffManager instance")
        .def("get_observability", &Manager::getObservability, "Get the ErrorObservability instance")
        .def("log_error", checkingText(&Manager::logError), py::arg("operation_name"), py::arg("error_code"),
             py::arg("contract"), py::arg("error_message") = "", "Log an error through the observability system")
        .def("get_stats", &Manager::getStats, "Get combined error handling statistics")
        .def("reset_stats", &Manager::resetStats, "Reset all error handling statistics")
        .def("is_healthy", &Manager::isHealthy, "Check if the error handling system is healthy")
        .def("get_health_issues", &Manager::getHealthIssues, "Get a list of health issue descriptions");
}

}  // namespace

// The order follows type dependencies. ErrorCode comes first because records and methods use it,
// then the records, then the three services after their configs and stats, and the manager last
// because it uses all of them.
void registerError(py::module_& m) {
    registerEnumerations(m);
    registerRecords(m);
    registerCircuitBreaker(m);
    registerRetry(m);
    registerObservability(m);
    registerManager(m);
}

}  // namespace trelk::bindings
