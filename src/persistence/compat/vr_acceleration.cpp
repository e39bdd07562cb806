/*
 * Result-returning Vietoris-Rips entry points and two acceleration probes that both answer false,
 * plus a process-wide metric store. Each entry point checks the input through compat::usableCloud,
 * directly or via isUsableVrInput, before it reads the probes. A configuration with the first or
 * third acceleration flag set then fails with GPU_OOM. The adaptive entry point also fails
 * whenever CUDA is absent, so with these probes it never succeeds. recordGlobalMetric updates the
 * store under its mutex.
 */
#include "persistence/compat/vr_acceleration.hpp"

#include <optional>
#include <thread>

#include "core/error_code.hpp"
#include "persistence/compat/vr_strategy.hpp"

namespace trelk::persistence {

using optimization::ErrorCode;
using optimization::PH_INVALID_INPUT;
using PairsResult = core::Result<std::vector<Pair>>;

bool is_cuda_available() noexcept { return false; }

bool isAdaptiveAccelerationAvailable() noexcept { return false; }

// Builds the report line by line; the core count is std::thread::hardware_concurrency(), which is
// 0 when the count cannot be determined.
core::Result<std::string> getAdaptiveAccelerationCapabilities() {
    std::string text = "Adaptive Acceleration Capabilities:\n";
    text += "CUDA Available: ";
    text += "No";
    text += "\n";
    text += "CPU Cores: ";
    text += std::to_string(std::thread::hardware_concurrency());
    text += "\n";
    return core::Result<std::string>::success(std::move(text));
}

namespace {

// Only the first and third of the four flags count; vrConfigForOptions sets all four for
// accelerated backends, so such configurations fail here.
bool asksForAcceleration(const common::VRConfig& config) {
    return config.acceleration_flags[0] || config.acceleration_flags[2];
}

}  // namespace

PairsResult computeVrPersistenceFastResult(core::BufferView<const double> points, std::size_t dimension,
                                           const common::VRConfig& config) {
    const std::optional<vietoris_rips::PointCloud> cloud = compat::usableCloud(points, dimension, config);
    if (!cloud) return PairsResult::failure(PH_INVALID_INPUT);
    // Checked after the input, so unusable input reports PH_INVALID_INPUT even when acceleration
    // is requested.
    if (asksForAcceleration(config) && !isAdaptiveAccelerationAvailable()) {
        return PairsResult::failure(ErrorCode::GPU_OOM);
    }
    return PairsResult::success(
        compat::runPlan(*cloud, config, vietoris_rips::selectVrPath(cloud->size(), dimension, config.algorithm)));
}

PairsResult computeVrPersistenceAdaptiveAcceleration(core::BufferView<const double> points, std::size_t dimension,
                                                     const common::VRConfig& config) {
    if (!isUsableVrInput(points, dimension, config)) return PairsResult::failure(PH_INVALID_INPUT);
    // is_cuda_available() returns false, so every usable input ends here with GPU_OOM and the
    // success branch below is never taken with these probes.
    if (!is_cuda_available() || (asksForAcceleration(config) && !isAdaptiveAccelerationAvailable())) {
        return PairsResult::failure(ErrorCode::GPU_OOM);
    }
    return PairsResult::success(
        computeVrPersistenceFast(points, dimension, getOptimalFastvrConfig(points.size / dimension, dimension)));
}

namespace accelerated::detail {

GlobalPerformanceState& globalPerformanceState() {
    static GlobalPerformanceState state;
    return state;
}

void recordGlobalMetric(const common::PerformanceMetrics& metrics, double value, bool flag_a, bool flag_b) {
    GlobalPerformanceState& state = globalPerformanceState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.total_compute_time_ms += metrics.compute_time_ms;
    state.total_memory_usage_mb += metrics.memory_usage_mb;
    state.total_throughput += metrics.throughput;
    ++state.recorded;
    for (double& peak : state.peak_values) {
        if (value > peak) peak = value;
    }
    state.first_flag_seen = state.first_flag_seen || flag_a;
    state.second_flag_seen = state.second_flag_seen || flag_b;
    state.history.push_back(metrics);
}

}  // namespace accelerated::detail

}  // namespace trelk::persistence
