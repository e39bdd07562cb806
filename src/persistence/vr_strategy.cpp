#include "persistence/vr_strategy.hpp"

#include <cmath>

#include "persistence/vr_distances.hpp"
#include "persistence/vr_small.hpp"
#include "persistence/vr_standard.hpp"

namespace trelk::persistence {

using common::VRAlgorithm;
using common::VRConfig;

namespace detail {

VrPath selectVrPath(std::size_t n, std::size_t dimension, VRAlgorithm algorithm) noexcept {
    const bool fewCoordinates = dimension <= kSmallPathMaxDimension;
    switch (algorithm) {
        case VRAlgorithm::AUTO:
            return fewCoordinates && n <= 200 ? VrPath::SmallInput : VrPath::Standard;
        case VRAlgorithm::SMALL_SIMD:
            return fewCoordinates && n <= kSmallPathMaxPoints ? VrPath::SmallInput : VrPath::Standard;
        case VRAlgorithm::MEDIUM_HYBRID:
            if (n < 512 || n > 10000) return VrPath::Standard;
            // The medium path hands clouds below 1024 points to the small path,
            // which refuses more than 16 coordinates and would ask again here.
            if (n < 1024 && !fewCoordinates) return VrPath::Standard;
            return VrPath::MediumHybrid;
        case VRAlgorithm::LARGE_WITNESS:
            return n >= 5000 ? VrPath::LargeWitness : VrPath::Standard;
        case VRAlgorithm::DISPATCH:
            return VrPath::Dispatch;
        case VRAlgorithm::STANDARD:
            return VrPath::Standard;
    }
    return VrPath::Standard;
}

}  // namespace detail

namespace {

// The configuration with +inf replaced by the enclosing radius, for the paths
// that build explicit complexes or collapse edges and so need a finite radius.
VRConfig withFiniteRadius(core::BufferView<const double> points, std::size_t dimension, VRConfig config) {
    if (std::isinf(config.max_radius)) {
        config.max_radius = detail::enclosingRadius(detail::TransposedPoints(points, dimension));
    }
    return config;
}

}  // namespace

std::vector<Pair> computeVrPersistenceFast(core::BufferView<const double> points, std::size_t dimension,
                                           const VRConfig& config) {
    if (!isUsableVrInput(points, dimension, config)) return {};
    const std::size_t n = points.size / dimension;
    switch (detail::selectVrPath(n, dimension, config.algorithm)) {
        case detail::VrPath::SmallInput:
            return computeVrPersistenceFastSimd(points, dimension, config);
        case detail::VrPath::Standard:
            break;
        // The three paths below are not built yet; until they are, their
        // requests run the standard path on the configuration they will get.
        case detail::VrPath::MediumHybrid:
            // computeVrPersistenceMediumHybrid(points, dimension, finite)
            return computeVrPersistenceStandard(points, dimension, withFiniteRadius(points, dimension, config));
        case detail::VrPath::LargeWitness:
            // computeVrPersistenceLargeWitness(points, dimension, finite, 0): 0
            // lets the path choose its landmark count
            return computeVrPersistenceStandard(points, dimension, withFiniteRadius(points, dimension, config));
        case detail::VrPath::Dispatch:
            // computeVrPersistenceDispatch(points, dimension, dispatching) with
            // max_dim and the finite max_radius of the configuration, no edge
            // collapse, flags true, true, false, false, threads
            // min(num_threads, 2^31 - 1), collapse_min_points 100 and
            // min_vertex_reduction 0.2
            return computeVrPersistenceStandard(points, dimension, withFiniteRadius(points, dimension, config));
    }
    return computeVrPersistenceStandard(points, dimension, config);
}

}  // namespace trelk::persistence
