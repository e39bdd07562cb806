#pragma once

#include <cstddef>
#include <vector>

#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "persistence/compat/vr_config.hpp"
#include "persistence/vietoris_rips/vr_plan.hpp"

namespace trelk::persistence {

// Vietoris-Rips persistence of a small cloud (at most 1024 points of at most 16
// coordinates) by the small-input plan (vietoris_rips::VrPlan::smallInput):
// distances with one fused multiply-add per coordinate, 64 neighbour slots
// per point counting each exact duplicate, pairs sorted by (dimension, birth,
// death); when some point has more than 64 neighbours within the radius, the
// standard plan's graph and order. Larger inputs get the plan the
// configuration's algorithm selects (as computeVrPersistenceFast). Unusable
// input (see isUsableVrInput) gives an empty list.
std::vector<Pair> computeVrPersistenceFastSimd(core::BufferView<const double> points, std::size_t dimension,
                                               const common::VRConfig& config);

// Always false: the small-input path runs scalar code.
bool isAvx512Available() noexcept;

// 0 for n = 0, 128 below 5, else 64.
std::size_t getOptimalSimdBlockSize(std::size_t n) noexcept;

namespace compat {

// The plan of computeVrPersistenceFastSimd for n points.
vietoris_rips::VrPlan smallInputEntryPlan(std::size_t n, std::size_t dimension, common::VRAlgorithm algorithm);

}  // namespace compat

}  // namespace trelk::persistence
