/*
 * Derives the largest accepted coordinate from DBL_MAX and the dimension, and builds the refusal
 * text that names it.
 */
#include "persistence/geometry/coordinate_bound.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace trelk::persistence {

double vrCoordinateBound(std::size_t dimension) noexcept {
    return std::sqrt(DBL_MAX / static_cast<double>(dimension)) / 4.0;
}

std::string vrCoordinateBoundMessage(std::size_t dimension) {
    char bound[32];
    // std::to_chars with no format gives the shortest text that reads back as the same double; 32
    // bytes hold any such text.
    const auto written = std::to_chars(bound, bound + sizeof bound, vrCoordinateBound(dimension));
    return "point coordinates must not exceed sqrt(DBL_MAX / " + std::to_string(dimension) + ") / 4 = " +
           std::string(bound, written.ptr) + " in magnitude";
}

}  // namespace trelk::persistence
