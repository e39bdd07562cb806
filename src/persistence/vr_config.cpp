/*
 * Builds VRConfig values from a cloud size or from front-end options, and defines the coordinate
 * bound with its refusal text. It also clamps max_dim to int and provides the guard every entry
 * point runs. The same vrCoordinateBound feeds both this guard and PointCloud::check, so both
 * refuse the same coordinates.
 */
#include "persistence/vr_config.hpp"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace trelk::persistence {

using common::VRAlgorithm;
using common::VRConfig;

// The memory budget example: 1000 points of 3 coordinates make 24000 bytes, about 0.02 MiB, which
// is clamped up to 512. The 16384 cap is reached once n * dimension reaches 2^31.
VRConfig getOptimalFastvrConfig(std::size_t n, std::size_t dimension) {
    VRConfig config;
    config.max_dim = 2;
    config.max_radius = 1.0;
    config.num_threads = 0;
    config.algorithm = n < 500 ? VRAlgorithm::SMALL_SIMD : VRAlgorithm::STANDARD;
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
    // The same flag is written to all four slots.
    const bool accelerated = options.backend == PersistenceBackend::CPU_ADAPTIVE_ACCELERATION ||
                             options.backend == PersistenceBackend::CUDA_HYBRID;
    config.acceleration_flags = {accelerated, accelerated, accelerated, accelerated};
    config.approximate = options.mode == PersistenceMode::APPROX;
    config.error_tolerance = options.error_tolerance;
    // Both tolerances come from the single error_tolerance option.
    config.approximation_tolerance = options.error_tolerance;
    return config;
}

double vrCoordinateBound(std::size_t dimension) noexcept {
    // Both shown callers reject dimension 0 before this runs. With bound b each difference is at
    // most 2b, so each square is at most DBL_MAX / (4 * dimension) and the sum of all `dimension`
    // squares is at most DBL_MAX / 4. For dimension 1, b is about 3.35e153.
    return std::sqrt(DBL_MAX / static_cast<double>(dimension)) / 4.0;
}

std::string vrCoordinateBoundMessage(std::size_t dimension) {
    char bound[32];
    // to_chars without a format writes the shortest text that reads back to the same double, which
    // fits in the 32 characters.
    const auto written = std::to_chars(bound, bound + sizeof bound, vrCoordinateBound(dimension));
    return "point coordinates must not exceed sqrt(DBL_MAX / " + std::to_string(dimension) +
           ") / 4 = " + std::string(bound, written.ptr) + " in magnitude";
}

int vrMaxDim(const common::VRConfig& config) noexcept {
    // For example, a max_dim of 2^40 becomes 2147483647.
    return static_cast<int>(std::min<std::uint64_t>(config.max_dim, std::numeric_limits<int>::max()));
}

bool isUsableVrInput(core::BufferView<const double> points, std::size_t dimension,
                     const VRConfig& config) noexcept {
    // The shape is checked before any division by the dimension.
    if (dimension == 0 || points.size == 0 || points.size % dimension != 0) return false;
    const double radius = config.max_radius;
    // +inf passes and means no threshold.
    if (std::isnan(radius) || radius < 0.0) return false;  // also -inf
    // The count is tested before the scan, so an oversized cloud is refused without reading its
    // coordinates.
    if (points.size / dimension > kMaxVrPoints) return false;
    const double bound = vrCoordinateBound(dimension);
    for (const double x : points) {
        // NaN fails the comparison; infinities exceed the bound.
        if (!(std::fabs(x) <= bound)) return false;
    }
    return true;
}

}  // namespace trelk::persistence
