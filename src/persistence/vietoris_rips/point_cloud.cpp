/*
 * Checks a raw row-major coordinate buffer and wraps it as a PointCloud, or names the first
 * problem found, and turns a problem into its user-facing text. check rejects a bad shape before
 * it reads any coordinate. It then makes one pass over the coordinates, so problems are reported
 * in the order of the PointProblem enumerators.
 */
#include "persistence/vietoris_rips/point_cloud.hpp"

#include <cmath>

#include "persistence/geometry/coordinate_bound.hpp"

namespace trelk::persistence::vietoris_rips {

// None gives the empty string. Only CoordinateBeyondBound reads `dimension`, because its message
// names the bound for that dimension.
std::string pointProblemText(PointProblem problem, std::size_t dimension) {
    switch (problem) {
        case PointProblem::None:
            break;
        case PointProblem::ZeroDimension:
            return "point dimension must be positive";
        case PointProblem::EmptyBuffer:
            return "point buffer must not be empty";
        case PointProblem::PartialPoint:
            return "point buffer size must be divisible by point dimension";
        case PointProblem::NonFiniteCoordinate:
            return "point coordinates must be finite";
        case PointProblem::TooManyPoints:
            return "point count must be at most " + std::to_string(kMaxVrPoints);
        case PointProblem::CoordinateBeyondBound:
            return vrCoordinateBoundMessage(dimension);
    }
    // Reached for None and for any value outside the enumerators, because the switch has no
    // default.
    return {};
}

std::variant<PointCloud, PointProblem> PointCloud::check(core::BufferView<const double> points,
                                                         std::size_t dimension) noexcept {
    // The dimension is tested first so that the divisions below never divide by zero; a zero
    // dimension with an empty buffer reports ZeroDimension.
    if (dimension == 0) return PointProblem::ZeroDimension;
    if (points.size == 0) return PointProblem::EmptyBuffer;
    if (points.size % dimension != 0) return PointProblem::PartialPoint;
    // One pass: a coordinate that is not finite is reported before any bound
    // or count problem, wherever it stands.
    const double bound = vrCoordinateBound(dimension);
    bool beyond = false;
    for (const double x : points) {
        if (!std::isfinite(x)) return PointProblem::NonFiniteCoordinate;
        beyond = beyond || std::fabs(x) > bound;
    }
    // The division is exact here because PartialPoint has already been ruled out.
    if (points.size / dimension > kMaxVrPoints) return PointProblem::TooManyPoints;
    if (beyond) return PointProblem::CoordinateBeyondBound;
    // The constructor is private, so this return is the only way a PointCloud comes to exist.
    return PointCloud(points, dimension);
}

}  // namespace trelk::persistence::vietoris_rips
