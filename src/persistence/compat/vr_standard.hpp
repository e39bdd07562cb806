#pragma once

#include <cstddef>
#include <vector>

#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "persistence/compat/vr_config.hpp"

namespace trelk::persistence {

// Vietoris-Rips persistence of a point cloud of any size by the standard plan
// (vietoris_rips::VrPlan::standard): exact duplicate points merged (no pair of
// positive length changes, the zero-length pairs of the copies are not
// reported), the pairs within max_radius (an edge equal to the radius is in;
// lengths product then sum, no fused multiply-add) handed to the cohomology,
// the pairs grouped by dimension (same order for the same input). A radius of
// +inf means no threshold. Unusable input (see isUsableVrInput) gives an empty
// list. Reads max_dim and max_radius of the configuration only.
std::vector<Pair> computeVrPersistenceStandard(core::BufferView<const double> points, std::size_t dimension,
                                               const common::VRConfig& config);

}  // namespace trelk::persistence
