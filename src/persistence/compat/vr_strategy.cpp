/*
 * Guards and runs the compat Vietoris-Rips entries: usableCloud checks radius and buffer, runPlan
 * hands a checked cloud and a plan to the pipeline, and runGuarded chains the two, returning an
 * empty list on rejection. computeVrPersistenceFast chooses its plan with selectVrPath.
 */
#include "persistence/compat/vr_strategy.hpp"

#include <cmath>
#include <variant>

#include "persistence/vietoris_rips/pipeline.hpp"

namespace trelk::persistence {

namespace compat {

std::optional<vietoris_rips::PointCloud> usableCloud(core::BufferView<const double> points, std::size_t dimension,
                                                     const common::VRConfig& config) noexcept {
    const double radius = config.max_radius;
    // Only NaN and negative radii are refused; 0 and +inf pass.
    if (std::isnan(radius) || radius < 0.0) return std::nullopt;  // also -inf
    const auto checked = vietoris_rips::PointCloud::check(points, dimension);
    // check yields either a cloud or another alternative; anything but a cloud counts as unusable
    // input.
    if (const auto* cloud = std::get_if<vietoris_rips::PointCloud>(&checked)) return *cloud;
    return std::nullopt;
}

std::vector<Pair> runPlan(const vietoris_rips::PointCloud& cloud, const common::VRConfig& config,
                          const vietoris_rips::VrPlan& plan) {
    // max_dim reaches the pipeline through vrMaxDim, not as the raw field.
    return vietoris_rips::runVrPipeline(cloud, plan, vrMaxDim(config), config.max_radius);
}

std::vector<Pair> runGuarded(core::BufferView<const double> points, std::size_t dimension,
                             const common::VRConfig& config, const vietoris_rips::VrPlan& plan) {
    const std::optional<vietoris_rips::PointCloud> cloud = usableCloud(points, dimension, config);
    return cloud ? runPlan(*cloud, config, plan) : std::vector<Pair>{};
}

}  // namespace compat

std::vector<Pair> computeVrPersistenceFast(core::BufferView<const double> points, std::size_t dimension,
                                           const common::VRConfig& config) {
    const std::size_t n = compat::pointCount(points, dimension);
    return compat::runGuarded(points, dimension, config, vietoris_rips::selectVrPath(n, dimension, config.algorithm));
}

}  // namespace trelk::persistence
