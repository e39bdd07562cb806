#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "persistence/coincident_points.hpp"
#include "persistence/cohomology/compressed_neighbour_lists.hpp"
#include "persistence/vr_config.hpp"

namespace trelk::persistence {

// Vietoris-Rips persistence of a small cloud (at most 1024 points of at most 16
// coordinates) with fixed-capacity working storage: 64 neighbour slots per
// point, distances with one fused multiply-add per coordinate. Larger inputs go
// back to computeVrPersistenceFast with the same configuration; when some
// point has more than 64 neighbours within the radius the whole cloud goes to
// the standard path (computeVrPersistenceFast with algorithm STANDARD). The
// pairs of dimension at most max_dim come back sorted by (dimension, birth,
// death). Exact duplicate points are merged before the reduction as on the
// standard path, counting each copy as a neighbour for the slot limit, so the
// choice of path is that of the whole cloud. Unusable input (see
// isUsableVrInput) gives an empty list.
std::vector<Pair> computeVrPersistenceFastSimd(core::BufferView<const double> points, std::size_t dimension,
                                               const common::VRConfig& config);

// Always false: the small-input path runs scalar code.
bool isAvx512Available() noexcept;

// 0 for n = 0, 128 below 5, else 64.
std::size_t getOptimalSimdBlockSize(std::size_t n) noexcept;

namespace detail {

inline constexpr std::size_t kSmallPathMaxPoints = 1024;
inline constexpr std::size_t kSmallPathMaxDimension = 16;
inline constexpr std::size_t kSmallPathNeighbourSlots = 64;

// The radius graph of the small-input path in compressed rows (rows ascending,
// lengths with a fused multiply-add per coordinate, an edge equal to the
// radius is in), or nothing when some point would need more than 64 neighbour
// slots. Point i stands for copies(i) coincident points of the caller's cloud
// (every copy one neighbour of the others and of each neighbour of i), so the
// slot limit counts the neighbours a point has in that cloud. Expects guarded
// input of at most 1024 points.
std::optional<CompressedNeighbourLists> smallPathRadiusGraph(const DistinctPoints& points, std::size_t dimension,
                                                             double radius);
// Each point once.
std::optional<CompressedNeighbourLists> smallPathRadiusGraph(core::BufferView<const double> points,
                                                             std::size_t dimension, double radius);

}  // namespace detail

}  // namespace trelk::persistence
