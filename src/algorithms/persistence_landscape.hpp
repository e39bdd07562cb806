#pragma once

// The persistence landscape of a diagram sampled on a regular grid, for float
// and double diagrams: a span of 2n values read as n rows (birth, death).

#include <cstddef>
#include <span>
#include <vector>

namespace trelk::algorithms {

struct PersistenceLandscape {
    // One row per level, one value per grid point.
    std::vector<std::vector<double>> landscape_levels;
    // The sampled interval.
    double x_min = 0;
    double x_max = 0;
    // The number of levels asked for.
    int num_levels = 0;
};

// Only rows with a finite birth, a finite death and death > birth take part
// (the qualifying rows). Without any: x_min 0, x_max 1 and num_levels empty
// rows. Otherwise x_min is the smallest qualifying birth and x_max the largest
// qualifying death; with range = x_max - x_min (1 when not above 0) the grid
// has g = max(100, trunc(range / resolution)) points t_k = x_min + k * step,
// step = range / (g - 1), so `resolution` is a step width. Each qualifying
// pair (b, d) is the tent t - b for b <= t <= (b + d) / 2, d - t up to d, 0
// elsewhere; row l holds at each grid point the (l + 1)-th largest strictly
// positive tent value there, 0 when there are fewer. Float rows are widened
// to double.
//
// Refused with std::invalid_argument before anything is allocated: a span
// shorter than 2n (diagram_rows.hpp), num_levels < 0 ("landscape num_levels
// must not be negative"), resolution not above 0 or NaN ("landscape
// resolution must be positive"), and results beyond the size bound of
// check_result_size ("landscape result is too large").
template <typename T>
PersistenceLandscape compute_landscape(std::span<const T> diagram, std::size_t n, int num_levels,
                                       double resolution);

extern template PersistenceLandscape compute_landscape<float>(std::span<const float>, std::size_t, int, double);
extern template PersistenceLandscape compute_landscape<double>(std::span<const double>, std::size_t, int, double);

}  // namespace trelk::algorithms
