#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "core/result.hpp"
#include "persistence/compat/vr_config.hpp"

namespace trelk::common {

// Figures of one accelerated computation, as the metric store keeps them. The
// store sums the first three doubles and copies the rest without reading it.
struct PerformanceMetrics {
    double compute_time_ms = 0.0;
    double memory_usage_mb = 0.0;
    double throughput = 0.0;
    std::uint64_t operations = 0;
    std::uint64_t points = 0;
    double speedup = 0.0;
    double device_utilisation = 0.0;
    std::string backend_name;
    std::string notes;
};

}  // namespace trelk::common

namespace trelk::persistence {

// No accelerator exists in this system: both probes answer false.
bool is_cuda_available() noexcept;
bool isAdaptiveAccelerationAvailable() noexcept;

// Success with "Adaptive Acceleration Capabilities:\n", "CUDA Available: No\n"
// and "CPU Cores: " followed by the hardware concurrency and "\n".
core::Result<std::string> getAdaptiveAccelerationCapabilities();

// Unusable input: code 0x604. The first or third acceleration flag set: code
// 0x200 (GPU_OOM), as no accelerator is available. Otherwise success with
// computeVrPersistenceFast. Failures carry no message.
core::Result<std::vector<Pair>> computeVrPersistenceFastResult(core::BufferView<const double> points,
                                                               std::size_t dimension,
                                                               const common::VRConfig& config);

// Unusable input: code 0x604; otherwise code 0x200 (GPU_OOM), as no
// accelerator is available. With one it would run computeVrPersistenceFast on
// getOptimalFastvrConfig(n, dimension), not on the given configuration.
core::Result<std::vector<Pair>> computeVrPersistenceAdaptiveAcceleration(core::BufferView<const double> points,
                                                                         std::size_t dimension,
                                                                         const common::VRConfig& config);

namespace accelerated::detail {

// Process-wide figures of the acceleration layer; written by recordGlobalMetric
// and read by nothing in the system.
struct GlobalPerformanceState {
    std::mutex mutex;
    double total_compute_time_ms = 0.0;  // sums of the first three doubles
    double total_memory_usage_mb = 0.0;
    double total_throughput = 0.0;
    std::uint64_t recorded = 0;
    std::array<double, 2> peak_values{0.0, 0.0};  // two running maxima of the recorded value
    bool first_flag_seen = false;  // sticky flags
    bool second_flag_seen = false;
    std::vector<common::PerformanceMetrics> history;  // in recording order
};

// The store, created on first use (thread-safely) and destroyed at exit.
GlobalPerformanceState& globalPerformanceState();

// Under the store's mutex: adds the first three doubles to the sums, counts
// the record, raises both maxima to `value` when it is larger, sets each
// sticky flag when its argument is true, and appends a copy of `metrics`.
void recordGlobalMetric(const common::PerformanceMetrics& metrics, double value, bool flag_a, bool flag_b);

}  // namespace accelerated::detail

}  // namespace trelk::persistence
