#include "algorithms/betti_curve.hpp"

#include <algorithm>
#include <cmath>

#include "algorithms/diagram_rows.hpp"

namespace trelk::algorithms {

template <typename T>
std::vector<std::pair<double, int>> compute_betti_curve(std::span<const T> diagram, std::size_t n, int) {
    detail::check_diagram_span(diagram.size(), n);
    const T* rows = diagram.data();
    std::vector<std::pair<double, int>> events;
    events.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const T birth = rows[2 * i];
        const T death = rows[2 * i + 1];
        if (std::isnan(birth)) continue;
        events.emplace_back(birth, +1);
        if (std::isfinite(death)) events.emplace_back(death, -1);
    }
    std::vector<std::pair<double, int>> curve;
    if (events.empty()) return curve;
    // Lexicographic on (position, change): -1 before +1 at one position.
    std::sort(events.begin(), events.end());
    double position = events.front().first;
    int betti = 0;
    for (const auto& [at, change] : events) {
        if (at > position + 1e-10) curve.emplace_back(position, betti);
        position = at;
        betti += change;
    }
    curve.emplace_back(position, betti);
    return curve;
}

template std::vector<std::pair<double, int>> compute_betti_curve<float>(std::span<const float>, std::size_t, int);
template std::vector<std::pair<double, int>> compute_betti_curve<double>(std::span<const double>, std::size_t, int);

}  // namespace trelk::algorithms
