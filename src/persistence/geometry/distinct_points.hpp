#pragma once

#include <cstddef>
#include <vector>

#include "core/buffer_view.hpp"

namespace trelk::persistence::geometry {

// A point cloud with its exact duplicates merged: a point equal to an earlier
// one in every coordinate (0.0 and -0.0 count as equal) is left out, the first
// copy stays, and the kept points keep their order.
//
// A copy q of a point p has the same distance to every point as p, so at every
// radius each simplex holding q is a cone over p: removing q is a homotopy
// equivalence of each Vietoris-Rips complex, compatible with the inclusions
// between radii. The merged cloud thus has the same persistence diagram apart
// from pairs of zero length, and the reduction no longer pays for the complete
// complex that k copies of one point span at radius 0 (2^k simplices).
class DistinctPoints {
public:
    // Expects a buffer of whole points without NaN (guarded input).
    DistinctPoints(core::BufferView<const double> points, std::size_t dimension);
    DistinctPoints(const DistinctPoints&) = delete;  // points() may refer into the object
    DistinctPoints& operator=(const DistinctPoints&) = delete;

    // The kept points, row-major: the caller's buffer itself when no point repeats.
    core::BufferView<const double> points() const noexcept { return points_; }
    // Copies of kept point i in the caller's cloud (1 when it has no duplicate).
    std::size_t copies(std::size_t i) const noexcept { return copies_.empty() ? 1 : copies_[i]; }
    bool merged() const noexcept { return !copies_.empty(); }

private:
    core::BufferView<const double> points_;
    std::vector<double> kept_;
    std::vector<std::size_t> copies_;  // empty when no point repeats
};

}  // namespace trelk::persistence::geometry
