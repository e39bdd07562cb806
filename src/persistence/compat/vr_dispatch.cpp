/*
 * Edge-collapse dispatch for Vietoris-Rips persistence, and a benchmark that compares it with the
 * plain fast path. detail::dispatchVrConfig derives the engine configuration from a
 * VRDispatchConfig. computeVrPersistenceDispatch then picks, by the collapse switch and the point
 * count, either computeVrPersistenceFast or a collapsed plan run through compat::runPlan.
 * benchmarkVrDispatch times both routes on the same input and compares their pairs position by
 * position with sameResults.
 */
#include "persistence/compat/vr_dispatch.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/steady_clock.hpp"
#include "persistence/compat/vr_strategy.hpp"

namespace trelk::persistence {

namespace {

using Clock = std::chrono::steady_clock;
using core::millisecondsSince;

// Same dimension, births within 1e-9, deaths both infinite (either sign) or
// both finite within 1e-9, position by position.
bool sameResults(const std::vector<Pair>& a, const std::vector<Pair>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].dimension != b[i].dimension) return false;
        // Written as !(x <= tol) so that a NaN difference counts as a mismatch instead of passing.
        if (!(std::fabs(a[i].birth - b[i].birth) <= 1e-9)) return false;
        const bool infiniteA = std::isinf(a[i].death);
        const bool infiniteB = std::isinf(b[i].death);
        if (infiniteA != infiniteB) return false;
        if (!infiniteA && !(std::fabs(a[i].death - b[i].death) <= 1e-9)) return false;
    }
    return true;
}

}  // namespace

namespace detail {

common::VRConfig dispatchVrConfig(std::size_t n, std::size_t dimension, const VRDispatchConfig& dispatch) {
    common::VRConfig config = getOptimalFastvrConfig(n, dimension);
    config.max_dim = dispatch.max_dim;
    config.max_radius = dispatch.max_radius;
    // Widened through int64 so a negative count wraps modulo 2^64: -1 becomes 2^64 - 1.
    config.num_threads = static_cast<std::uint64_t>(static_cast<std::int64_t>(dispatch.threads));
    config.collapse_min_points = dispatch.collapse_min_points;
    config.algorithm = common::VRAlgorithm::AUTO;
    config.dispatch_enabled = true;
    // Sets the first and third flags, the ones computeVrPersistenceFastResult turns into GPU_OOM.
    config.acceleration_flags = {true, false, true, false};
    config.hybrid_scheduling = dispatch.use_hybrid_scheduling;
    config.prefer_edge_collapse = false;
    config.approximate = false;
    return config;
}

}  // namespace detail

std::vector<Pair> computeVrPersistenceDispatch(core::BufferView<const double> points, std::size_t dimension,
                                               const VRDispatchConfig& dispatch) {
    const std::size_t n = compat::pointCount(points, dimension);
    const common::VRConfig configuration = detail::dispatchVrConfig(n, dimension, dispatch);
    // With collapse off or too few points, the configuration goes to computeVrPersistenceFast
    // unchanged; for example, 99 points with collapse_min_points 100 take this branch.
    if (!dispatch.use_edge_collapse || n < dispatch.collapse_min_points) {
        return computeVrPersistenceFast(points, dimension, configuration);
    }
    // The collapse is attempted before the input is looked at: a radius it
    // refuses (0, negative, NaN; +inf means the enclosing radius) raises its
    // error even for input that gives no pairs.
    const double radius = dispatch.max_radius;
    const std::optional<vietoris_rips::PointCloud> cloud = compat::usableCloud(points, dimension, configuration);
    if (!cloud) {
        // Throws for 0, negative, -inf and NaN radii, since NaN fails radius > 0; +inf and any
        // positive finite radius return no pairs.
        if (radius != std::numeric_limits<double>::infinity() && !(radius > 0.0)) {
            throw std::invalid_argument("Maximum radius must be finite and greater than 0");
        }
        return {};
    }
    vietoris_rips::EdgeCollapsePlan collapse;
    collapse.min_points = dispatch.collapse_min_points;
    collapse.min_vertex_reduction = dispatch.min_vertex_reduction;
    // The plan is collapsed explicitly, whatever prefer_edge_collapse says, and dispatchVrConfig
    // sets that to false.
    return compat::runPlan(*cloud, configuration, vietoris_rips::VrPlan::collapsed(collapse));
}

VRDispatchConfig getVrDispatchConfig(std::size_t n, std::size_t /*dimension*/) {
    VRDispatchConfig config;
    config.max_dim = 2;
    config.max_radius = 1.0;
    // Matches collapse_min_points below, so with this configuration 100 points or more are
    // collapsed and fewer take the fast path.
    config.use_edge_collapse = n >= 100;
    config.use_adaptive_acceleration = true;
    config.use_simd = true;
    config.use_hybrid_scheduling = true;
    config.use_gpu = false;
    config.threads = 0;
    config.collapse_min_points = 100;
    config.min_vertex_reduction = 0.15;
    return config;
}

VRDispatchBenchmark benchmarkVrDispatch(core::BufferView<const double> points, std::size_t dimension,
                                        const VRDispatchConfig& dispatch) {
    VRDispatchBenchmark benchmark;
    // Guards the division; with dimension 0 the count is 0.
    benchmark.num_points = dimension == 0 ? 0 : points.size / dimension;
    benchmark.dimension = dimension;

    auto start = Clock::now();
    // The baseline uses the sized configuration with only max_dim and max_radius taken from the
    // dispatch, so its algorithm is SMALL_SIMD or STANDARD rather than AUTO.
    common::VRConfig plain = getOptimalFastvrConfig(benchmark.num_points, dimension);
    plain.max_dim = dispatch.max_dim;
    plain.max_radius = dispatch.max_radius;
    const std::vector<Pair> standard = computeVrPersistenceFast(points, dimension, plain);
    benchmark.standard_ms = millisecondsSince(start);
    benchmark.standard_pairs = standard.size();

    start = Clock::now();
    // An exception from the dispatch run propagates, and no benchmark is returned.
    const std::vector<Pair> dispatched = computeVrPersistenceDispatch(points, dimension, dispatch);
    benchmark.dispatch_ms = millisecondsSince(start);
    benchmark.dispatch_pairs = dispatched.size();

    // Standard time over dispatch time: 40 ms against 10 ms gives 4.0, and 1.0 is used when the
    // dispatch took no measurable time.
    benchmark.speedup = benchmark.dispatch_ms > 0.0 ? benchmark.standard_ms / benchmark.dispatch_ms : 1.0;
    benchmark.results_match = sameResults(standard, dispatched);
    return benchmark;
}

}  // namespace trelk::persistence
