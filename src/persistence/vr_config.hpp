#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/buffer_view.hpp"
#include "persistence/persistence_options.hpp"

namespace trelk::common {

// Which Vietoris-Rips strategy a computation asks for. Any value outside 0 .. 5
// acts as STANDARD.
enum class VRAlgorithm : std::int32_t {
    AUTO = 0,           // small-input path for small clouds, else standard
    SMALL_SIMD = 1,     // small-input path up to 1024 points of 16 coordinates
    MEDIUM_HYBRID = 2,  // explicit flag complex for 512 .. 10000 points
    LARGE_WITNESS = 3,  // landmark complex from 5000 points on
    STANDARD = 4,       // radius graph and fast cohomology
    DISPATCH = 5,       // optional edge collapse before the selector
};

// Configuration of one Vietoris-Rips computation. The engine reads max_dim,
// max_radius, algorithm, num_threads (only to build the dispatching
// configuration) and the first and third acceleration flags (only in the
// result-returning entry points). Every other field is a carried setting: the
// builders write it, the strategies pass it on, nothing acts on it.
// The defaults are what the front end builds from default options.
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

// The configuration the point-cloud front end runs: AUTO, max_dim, max_radius
// and threads from the options, all four acceleration flags when the backend is
// CPU_ADAPTIVE_ACCELERATION or CUDA_HYBRID, approximate in APPROX mode, both
// tolerances = error_tolerance.
common::VRConfig vrConfigForOptions(const PersistenceOptions& options);

// Most points a Vietoris-Rips computation takes: vertex numbers are signed
// 32-bit integers.
inline constexpr std::uint64_t kMaxVrPoints = (std::uint64_t{1} << 31) - 1;

// Largest coordinate magnitude a Vietoris-Rips computation takes for points of
// `dimension` coordinates (at least 1): sqrt(DBL_MAX / dimension) / 4, which
// keeps every sum of squared coordinate differences below DBL_MAX / 4.
double vrCoordinateBound(std::size_t dimension) noexcept;

// The refusal of a coordinate beyond vrCoordinateBound(dimension), naming the
// bound: "point coordinates must not exceed sqrt(DBL_MAX / 3) / 4 =
// 1.9352503793987892e+153 in magnitude" (the shortest text that reads back as
// the bound).
std::string vrCoordinateBoundMessage(std::size_t dimension);

// max_dim as the signed 32-bit dimension the engines take: values of 2^31 and
// more become 2^31 - 1. A cloud of at most kMaxVrPoints points has no simplex
// of that dimension, so the clamp leaves every diagram as it is.
int vrMaxDim(const common::VRConfig& config) noexcept;

// Input guard shared by every Vietoris-Rips entry point. The input is unusable
// when the dimension is 0, the buffer empty or not a multiple of the dimension;
// the radius is NaN, -inf or negative (+inf means no threshold); the point
// count exceeds kMaxVrPoints; or a coordinate is not finite or exceeds
// vrCoordinateBound(dimension) in magnitude. Any max_dim is usable: a large one
// asks for every dimension the cloud has (see vrMaxDim).
bool isUsableVrInput(core::BufferView<const double> points, std::size_t dimension,
                     const common::VRConfig& config) noexcept;

}  // namespace trelk::persistence
