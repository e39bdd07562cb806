#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "core/buffer_view.hpp"

namespace trelk::persistence::vietoris_rips {

// What is wrong with a point buffer, in the order of the checks: the buffer
// itself, then the limits of the Vietoris-Rips layer.
enum class PointProblem {
    None,
    ZeroDimension,          // dimension 0 (also with an empty buffer)
    EmptyBuffer,            // no coordinate
    PartialPoint,           // size not a multiple of the dimension
    NonFiniteCoordinate,    // a NaN or infinite coordinate
    TooManyPoints,          // more than kMaxVrPoints points
    CoordinateBeyondBound,  // a coordinate beyond vrCoordinateBound(dimension)
};

// The text the front end reports a problem with (code 0x604), e.g. "point
// coordinates must be finite"; empty for None.
std::string pointProblemText(PointProblem problem, std::size_t dimension);

// Row-major points that passed every check of PointProblem: at least one and
// at most kMaxVrPoints whole points of `dimension` finite coordinates within
// vrCoordinateBound(dimension). Every Vietoris-Rips stage takes its points in
// this form, so none checks them again. A view: the buffer must outlive it.
class PointCloud {
public:
    // The cloud of a buffer, or the first problem found (one pass over the
    // coordinates).
    static std::variant<PointCloud, PointProblem> check(core::BufferView<const double> points,
                                                        std::size_t dimension) noexcept;

    core::BufferView<const double> points() const noexcept { return points_; }
    std::size_t dimension() const noexcept { return dimension_; }
    // The number of points.
    std::size_t size() const noexcept { return points_.size / dimension_; }

private:
    PointCloud(core::BufferView<const double> points, std::size_t dimension) noexcept
        : points_(points), dimension_(dimension) {}

    core::BufferView<const double> points_;
    std::size_t dimension_;
};

}  // namespace trelk::persistence::vietoris_rips
