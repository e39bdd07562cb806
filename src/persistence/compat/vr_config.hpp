#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/buffer_view.hpp"
#include "persistence/geometry/coordinate_bound.hpp"
#include "persistence/records/persistence_options.hpp"
#include "persistence/vietoris_rips/vr_plan.hpp"

namespace trelk::common {

// Configuration of one Vietoris-Rips computation through the strategy entry
// points. They read max_dim, max_radius and algorithm (turned into a plan by
// vietoris_rips::selectVrPath) and the first and third acceleration flags
// (only in the result-returning entry points). Every other field is a carried
// setting: the builders write it, nothing acts on it. The defaults are those
// of vrConfigForOptions on default options.
struct VRConfig {
    std::uint64_t max_dim = 2;
    double max_radius = 1.0;  // +inf: no threshold
    std::uint64_t num_threads = 0;
    VRAlgorithm algorithm = VRAlgorithm::AUTO;
    std::int32_t simd_level = 0;
    std::uint64_t block_size = 0;
    std::uint64_t collapse_min_points = 1000;
    bool prefer_edge_collapse = true;
    bool use_cache_blocking = true;
    std::uint64_t cache_block_size = 0;
    bool use_apparent_pairs = true;
    double sparse_threshold = 0.8;
    bool enable_profiling = false;
    std::string log_level = "info";
    bool dispatch_enabled = false;
    std::array<bool, 4> acceleration_flags{false, false, false, false};
    bool gpu_async_transfers = false;
    bool gpu_pinned_memory = false;
    bool hybrid_scheduling = false;
    bool approximate = false;
    double time_budget_ms = 100.0;
    double memory_budget_mb = 8192.0;
    double numerical_epsilon = 1e-10;
    std::uint64_t random_seed = 0;
    bool deterministic_threads = false;
    bool pin_threads = false;
    bool validate_input = true;
    double error_tolerance = 1e-12;
    double approximation_tolerance = 1e-12;
    bool use_landmarks = false;
    std::uint64_t landmark_count = 1024;
    std::uint64_t witness_threshold = 10000;
    bool use_tiling = true;
    std::uint64_t tile_size = 1024;
    bool reuse_buffers = true;
    double witness_ratio = 0.1;
    bool streaming = false;
    std::uint64_t stream_window = 0;
    bool verbose = false;
};

}  // namespace trelk::common

namespace trelk::persistence {

// Configuration sized for n points of `dimension` coordinates: max_dim 2,
// radius 1.0, SMALL_SIMD below 500 points else STANDARD, a memory budget of
// n * dimension * 8 bytes in MiB clamped to [512, 16384], tolerances 1e-6.
common::VRConfig getOptimalFastvrConfig(std::size_t n, std::size_t dimension);

// The configuration of the point-cloud front end's computation: AUTO,
// max_dim, max_radius and threads from the options, all four acceleration flags when the backend is
// CPU_ADAPTIVE_ACCELERATION or CUDA_HYBRID, approximate in APPROX mode, both
// tolerances = error_tolerance.
common::VRConfig vrConfigForOptions(const PersistenceOptions& options);

// max_dim as the engines take it (vietoris_rips::clampedMaxDim): values of
// 2^31 and more become 2^31 - 1, which leaves every diagram as it is.
int vrMaxDim(const common::VRConfig& config) noexcept;

// Input guard shared by every Vietoris-Rips entry point of the configuration:
// the points form a vietoris_rips::PointCloud (dimension, buffer, finite
// coordinates within vrCoordinateBound(dimension), at most kMaxVrPoints
// points) and the radius is not NaN, -inf or negative (+inf means no
// threshold). Any max_dim is usable: a large one asks for every dimension the
// cloud has (see vrMaxDim).
bool isUsableVrInput(core::BufferView<const double> points, std::size_t dimension,
                     const common::VRConfig& config) noexcept;

}  // namespace trelk::persistence
