#include "persistence/compat/vr_strategy.hpp"

#include <cmath>
#include <variant>

#include "persistence/vietoris_rips/pipeline.hpp"
#include "persistence/vietoris_rips/point_cloud.hpp"

namespace trelk::persistence {

namespace compat {

std::vector<Pair> runGuarded(core::BufferView<const double> points, std::size_t dimension,
                             const common::VRConfig& config, const vietoris_rips::VrPlan& plan) {
    const double radius = config.max_radius;
    if (std::isnan(radius) || radius < 0.0) return {};  // also -inf
    const auto checked = vietoris_rips::PointCloud::check(points, dimension);
    const auto* cloud = std::get_if<vietoris_rips::PointCloud>(&checked);
    if (cloud == nullptr) return {};
    return vietoris_rips::runVrPipeline(*cloud, plan, vrMaxDim(config), radius);
}

}  // namespace compat

std::vector<Pair> computeVrPersistenceFast(core::BufferView<const double> points, std::size_t dimension,
                                           const common::VRConfig& config) {
    const std::size_t n = compat::pointCount(points, dimension);
    return compat::runGuarded(points, dimension, config, vietoris_rips::selectVrPath(n, dimension, config.algorithm));
}

}  // namespace trelk::persistence
