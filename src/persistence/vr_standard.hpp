#pragma once

#include <cstddef>
#include <vector>

#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "persistence/vr_config.hpp"

namespace trelk::persistence {

// Vietoris-Rips persistence of a point cloud of any size through its radius
// graph: exact duplicate points are merged first (see DistinctPoints; no pair of
// positive length changes, the zero-length pairs of the copies are not
// reported), every pair of points is measured once (per coordinate the difference,
// its square, then the sum; no fused multiply-add), the pairs within
// max_radius (an edge equal to the radius is in) are handed to the fast
// cohomology, and the pairs of dimension at most max_dim come back grouped by
// dimension (same order for the same input). A radius of +inf means no
// threshold. Unusable input (see isUsableVrInput) gives an empty list. Reads
// max_dim and max_radius of the configuration only.
std::vector<Pair> computeVrPersistenceStandard(core::BufferView<const double> points, std::size_t dimension,
                                               const common::VRConfig& config);

}  // namespace trelk::persistence
