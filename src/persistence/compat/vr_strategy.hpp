#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "persistence/compat/vr_config.hpp"
#include "persistence/vietoris_rips/point_cloud.hpp"
#include "persistence/vietoris_rips/vr_plan.hpp"

namespace trelk::persistence {

// Entry of the Vietoris-Rips strategies by configuration: guards the input
// (unusable input gives an empty list, see isUsableVrInput), then runs the
// plan that the configuration's algorithm and the input size select
// (vietoris_rips::selectVrPath) and returns its pairs. A radius of +inf means
// no threshold.
std::vector<Pair> computeVrPersistenceFast(core::BufferView<const double> points, std::size_t dimension,
                                           const common::VRConfig& config);

namespace compat {

// The checked cloud of input that passes isUsableVrInput, or nothing.
std::optional<vietoris_rips::PointCloud> usableCloud(core::BufferView<const double> points, std::size_t dimension,
                                                     const common::VRConfig& config) noexcept;

// The Vietoris-Rips pipeline on a usable cloud with the configuration's
// max_dim and max_radius.
std::vector<Pair> runPlan(const vietoris_rips::PointCloud& cloud, const common::VRConfig& config,
                          const vietoris_rips::VrPlan& plan);

// runPlan on input that passes isUsableVrInput; an empty list otherwise.
std::vector<Pair> runGuarded(core::BufferView<const double> points, std::size_t dimension,
                             const common::VRConfig& config, const vietoris_rips::VrPlan& plan);

// The number of points of a buffer (0 for dimension 0).
inline std::size_t pointCount(core::BufferView<const double> points, std::size_t dimension) noexcept {
    return dimension == 0 ? 0 : points.size / dimension;
}

}  // namespace compat

}  // namespace trelk::persistence
