#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/distances/point_columns.hpp"

namespace trelk::persistence::geometry {

// For every point i, the points j > i whose squared sum (as
// distances::PointColumns computes it) is at most a bound:
// row i is index[offsets[i] .. offsets[i + 1]), ascending, with the sums in
// `squared` at the same positions.
struct UpperNeighbourRows {
    std::vector<std::int64_t> offsets;
    std::vector<std::uint32_t> index;
    std::vector<double> squared;
};

// Radius-neighbour search over a uniform grid: the points are sorted into
// cells a little wider than the radius, and a point is compared only with the
// points of its own and the adjacent cells. The rows are exactly those of the
// all-pairs scan (same pairs, same sums, bit for bit): the cells are wide
// enough that two points within the bound never lie two cells apart even
// after the rounding of their cell coordinates.
//
// `bound` is at most distances::squared_bound(radius). Returns nothing when
// the grid would not beat the all-pairs scan (a radius near the extent of the
// cloud, many points per cell), and always for a radius that is not positive
// and finite or a dimension above 8; `always` skips the estimate (for tests).
std::optional<UpperNeighbourRows> gridNeighbourRows(const distances::PointColumns<double>& points, double radius,
                                                    double bound, bool always = false);

}  // namespace trelk::persistence::geometry
