#include "algorithms/persistence_landscape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "algorithms/diagram_rows.hpp"

namespace trelk::algorithms {

template <typename T>
PersistenceLandscape compute_landscape(std::span<const T> diagram, std::size_t n, int num_levels,
                                       double resolution) {
    detail::check_diagram_span(diagram.size(), n);
    if (num_levels < 0) throw std::invalid_argument("landscape num_levels must not be negative");
    if (!(resolution > 0)) throw std::invalid_argument("landscape resolution must be positive");
    const T* rows = diagram.data();
    const auto levels = static_cast<std::size_t>(num_levels);

    PersistenceLandscape result;
    result.num_levels = num_levels;
    T lowest = std::numeric_limits<T>::max();
    T highest = std::numeric_limits<T>::lowest();
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!detail::qualifies(rows[2 * i], rows[2 * i + 1])) continue;
        lowest = std::min(lowest, rows[2 * i]);
        highest = std::max(highest, rows[2 * i + 1]);
        any = true;
    }
    if (!any) {
        detail::check_result_size(levels, 0, "landscape");
        result.x_min = 0;
        result.x_max = 1;
        result.landscape_levels.resize(levels);
        return result;
    }
    result.x_min = lowest;
    result.x_max = highest;
    double range = result.x_max - result.x_min;
    if (!(range > 0)) range = 1;
    const int g = std::max(100, detail::saturating_int(range / resolution));
    const auto points = static_cast<std::size_t>(g);
    detail::check_result_size(levels, points, "landscape");
    if (levels == 0) return result;
    result.landscape_levels.assign(levels, std::vector<double>(points, 0.0));

    // Each level row keeps, at every grid point, the largest tent values seen
    // so far in descending order (0 where fewer were seen: every value kept is
    // positive). A pair only visits the grid points strictly inside (b, d),
    // where its tent is positive; consecutive points touch the same places of
    // every row.
    const double step = range / static_cast<double>(g - 1);
    const auto t = [&](std::size_t k) { return result.x_min + static_cast<double>(k) * step; };
    std::vector<double*> level(levels);
    for (std::size_t l = 0; l < levels; ++l) level[l] = result.landscape_levels[l].data();
    for (std::size_t i = 0; i < n; ++i) {
        if (!detail::qualifies(rows[2 * i], rows[2 * i + 1])) continue;
        const double b = rows[2 * i];
        const double d = rows[2 * i + 1];
        const double m = (b + d) / 2;
        // The first grid point above b: the estimate is off by at most one
        // step either way; the grid is non-decreasing in k.
        auto k = static_cast<std::size_t>(std::clamp((b - result.x_min) / step, 0.0, static_cast<double>(g - 1)));
        while (k > 0 && t(k - 1) > b) --k;
        while (k < points && t(k) <= b) ++k;
        for (; k < points; ++k) {
            const double x = t(k);
            if (!(x < d)) break;
            const double v = x <= m ? x - b : d - x;
            if (!(v > level[levels - 1][k])) continue;
            std::size_t l = levels - 1;
            for (; l > 0 && level[l - 1][k] < v; --l) level[l][k] = level[l - 1][k];
            level[l][k] = v;
        }
    }
    return result;
}

template PersistenceLandscape compute_landscape<float>(std::span<const float>, std::size_t, int, double);
template PersistenceLandscape compute_landscape<double>(std::span<const double>, std::size_t, int, double);

}  // namespace trelk::algorithms
