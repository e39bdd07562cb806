#include "persistence/geometry/distinct_points.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace trelk::persistence::geometry {

DistinctPoints::DistinctPoints(core::BufferView<const double> points, std::size_t dimension) : points_(points) {
    const std::size_t n = dimension == 0 ? 0 : points.size / dimension;
    if (n < 2) return;
    const double* data = points.data;
    // Point numbers in lexicographic order of the coordinates (by number among
    // equal points), so equal points form runs led by their first copy.
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    const auto less = [data, dimension](std::uint32_t a, std::uint32_t b) {
        const double* x = data + std::size_t{a} * dimension;
        const double* y = data + std::size_t{b} * dimension;
        for (std::size_t k = 0; k < dimension; ++k) {
            if (x[k] != y[k]) return x[k] < y[k];
        }
        return a < b;
    };
    std::sort(order.begin(), order.end(), less);
    const auto equal = [data, dimension](std::uint32_t a, std::uint32_t b) {
        return std::equal(data + std::size_t{a} * dimension, data + (std::size_t{a} + 1) * dimension,
                          data + std::size_t{b} * dimension);
    };

    // first[i]: the first copy of point i (i itself when it is one).
    std::vector<std::uint32_t> first(n);
    bool repeats = false;
    for (std::size_t r = 0; r < n; ++r) {
        const bool copy = r > 0 && equal(order[r - 1], order[r]);
        first[order[r]] = copy ? first[order[r - 1]] : order[r];
        repeats = repeats || copy;
    }
    if (!repeats) return;

    // Kept points get consecutive numbers in their original order.
    std::vector<std::uint32_t> slot(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (first[i] == i) {
            slot[i] = static_cast<std::uint32_t>(copies_.size());
            copies_.push_back(0);
            kept_.insert(kept_.end(), data + i * dimension, data + (i + 1) * dimension);
        }
        ++copies_[slot[first[i]]];
    }
    points_ = {kept_.data(), kept_.size()};
}

}  // namespace trelk::persistence::geometry
