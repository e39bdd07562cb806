/*
 * Builds VRConfig values for the strategy entry points and wraps two shared helpers, max_dim
 * clamping and the input guard, which delegate to the vietoris_rips and compat layers.
 */
#include "persistence/compat/vr_config.hpp"

#include <algorithm>

#include "persistence/compat/vr_strategy.hpp"
#include "persistence/vietoris_rips/pipeline.hpp"

namespace trelk::persistence {

using common::VRAlgorithm;
using common::VRConfig;

VRConfig getOptimalFastvrConfig(std::size_t n, std::size_t dimension) {
    VRConfig config;
    config.max_dim = 2;
    config.max_radius = 1.0;
    config.num_threads = 0;
    config.algorithm = n < 500 ? VRAlgorithm::SMALL_SIMD : VRAlgorithm::STANDARD;
    // Raw coordinate bytes in MiB before clamping: 1000 points in 3 dimensions give 24000 bytes,
    // about 0.023 MiB, which is raised to 512; the 16384 cap applies from n * dimension = 2^31
    // coordinates on.
    const double megabytes = static_cast<double>(n) * static_cast<double>(dimension) * 8.0 / 1048576.0;
    config.memory_budget_mb = std::max(std::min(megabytes, 16384.0), 512.0);
    config.error_tolerance = 1e-6;
    config.approximation_tolerance = 1e-6;
    return config;
}

VRConfig vrConfigForOptions(const PersistenceOptions& options) {
    VRConfig config;
    config.max_dim = options.max_dim;
    config.max_radius = options.max_radius;
    config.num_threads = options.threads;
    config.algorithm = VRAlgorithm::AUTO;
    const bool accelerated = options.backend == PersistenceBackend::CPU_ADAPTIVE_ACCELERATION ||
                             options.backend == PersistenceBackend::CUDA_HYBRID;
    // All four flags share one value, so the first and third, which the result-returning entry
    // points read, are always set together.
    config.acceleration_flags = {accelerated, accelerated, accelerated, accelerated};
    config.approximate = options.mode == PersistenceMode::APPROX;
    config.error_tolerance = options.error_tolerance;
    config.approximation_tolerance = options.error_tolerance;
    return config;
}

int vrMaxDim(const VRConfig& config) noexcept { return vietoris_rips::clampedMaxDim(config.max_dim); }

// Builds the whole cloud only to test it, then discards it.
bool isUsableVrInput(core::BufferView<const double> points, std::size_t dimension, const VRConfig& config) noexcept {
    return compat::usableCloud(points, dimension, config).has_value();
}

}  // namespace trelk::persistence
