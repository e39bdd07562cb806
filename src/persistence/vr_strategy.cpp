/*
 * Picks and runs one Vietoris-Rips strategy per call. computeVrPersistenceFast guards the input,
 * counts the points, and asks selectVrPath for a path from the configured algorithm, the point
 * count and the coordinate count. It then forwards the call unchanged. The dispatching path alone
 * gets a configuration of its own, built by selectorDispatchConfig from the caller's one.
 */
#include "persistence/vr_strategy.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "persistence/vr_dispatch.hpp"
#include "persistence/vr_medium_hybrid.hpp"
#include "persistence/vr_small.hpp"
#include "persistence/vr_standard.hpp"
#include "persistence/vr_witness.hpp"

namespace trelk::persistence {

using common::VRAlgorithm;
using common::VRConfig;

namespace detail {

// Example: AUTO with 150 points of 3 coordinates gives SmallInput, with 300 points Standard;
// SMALL_SIMD takes the small path up to 1024 points.
VrPath selectVrPath(std::size_t n, std::size_t dimension, VRAlgorithm algorithm) noexcept {
    const bool fewCoordinates = dimension <= kSmallPathMaxDimension;
    switch (algorithm) {
        case VRAlgorithm::AUTO:
            return fewCoordinates && n <= 200 ? VrPath::SmallInput : VrPath::Standard;
        case VRAlgorithm::SMALL_SIMD:
            return fewCoordinates && n <= kSmallPathMaxPoints ? VrPath::SmallInput : VrPath::Standard;
        case VRAlgorithm::MEDIUM_HYBRID:
            // Example: 400 or 12000 points go to Standard; 600 points of 20 coordinates fall to
            // the next check.
            if (n < 512 || n > 10000) return VrPath::Standard;
            // The medium path hands clouds below 1024 points to the small path,
            // which refuses more than 16 coordinates and would ask again here.
            if (n < 1024 && !fewCoordinates) return VrPath::Standard;
            return VrPath::MediumHybrid;
        case VRAlgorithm::LARGE_WITNESS:
            // Example: 4999 points run Standard, 5000 the witness path.
            return n >= 5000 ? VrPath::LargeWitness : VrPath::Standard;
        case VRAlgorithm::DISPATCH:
            return VrPath::Dispatch;
        case VRAlgorithm::STANDARD:
            return VrPath::Standard;
    }
    // Reached only by algorithm values outside the listed enumerators.
    return VrPath::Standard;
}

}  // namespace detail

namespace {

// The dispatching configuration of the selector: max_dim and max_radius of
// the configuration, no edge collapse, flags true, true, false, false, threads
// min(num_threads, 2^31 - 1), collapse from 100 points, minimum vertex
// reduction 0.2.
VRDispatchConfig selectorDispatchConfig(const VRConfig& config) {
    VRDispatchConfig dispatch;
    dispatch.max_dim = config.max_dim;
    dispatch.max_radius = config.max_radius;
    dispatch.use_edge_collapse = false;
    dispatch.use_adaptive_acceleration = true;
    dispatch.use_simd = true;
    dispatch.use_hybrid_scheduling = false;
    dispatch.use_gpu = false;
    // Clamped before the cast, so a thread count above 2147483647 becomes that maximum instead of
    // wrapping to a negative int32.
    dispatch.threads = static_cast<std::int32_t>(
        std::min<std::uint64_t>(config.num_threads, std::numeric_limits<std::int32_t>::max()));
    dispatch.collapse_min_points = 100;
    dispatch.min_vertex_reduction = 0.2;
    return dispatch;
}

}  // namespace

std::vector<Pair> computeVrPersistenceFast(core::BufferView<const double> points, std::size_t dimension,
                                           const VRConfig& config) {
    if (!isUsableVrInput(points, dimension, config)) return {};
    // Integer division: the point count the path selection is based on.
    const std::size_t n = points.size / dimension;
    switch (detail::selectVrPath(n, dimension, config.algorithm)) {
        case detail::VrPath::SmallInput:
            return computeVrPersistenceFastSimd(points, dimension, config);
        case detail::VrPath::Standard:
            return computeVrPersistenceStandard(points, dimension, config);
        case detail::VrPath::MediumHybrid:
            return computeVrPersistenceMediumHybrid(points, dimension, config);
        case detail::VrPath::LargeWitness:
            // 0: the path's own landmark count.
            return computeVrPersistenceLargeWitness(points, dimension, config, 0);
        case detail::VrPath::Dispatch:
            return computeVrPersistenceDispatch(points, dimension, selectorDispatchConfig(config));
    }
    // Reached only by path values outside the enumerators handled above.
    return computeVrPersistenceStandard(points, dimension, config);
}

}  // namespace trelk::persistence
