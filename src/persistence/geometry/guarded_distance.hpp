#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace trelk::persistence::geometry {

// Squared Euclidean distance of two row-major points of `dim` coordinates,
// summed in coordinate order (product, then sum), for input that was not
// checked: +inf as soon as a term is not finite or the sum would pass the
// largest finite double. A plain sum up to 1e300 cannot have tripped that guard
// (terms and partial sums are non-negative and no larger than the final sum),
// so only larger sums are recomputed term by term.
[[gnu::always_inline]] inline double guardedSquaredDistance(const double* a, const double* b, std::uint64_t dim) {
    double s = 0.0;
#pragma GCC unroll 4
    for (std::uint64_t c = 0; c < dim; ++c) {
        const double d = a[c] - b[c];
        const double t = d * d;
        s += t;
    }
    if (s <= 1e300) return s;
    constexpr double kMaxDouble = std::numeric_limits<double>::max();
    s = 0.0;
    for (std::uint64_t c = 0; c < dim; ++c) {
        const double d = a[c] - b[c];
        const double t = d * d;
        if (!std::isfinite(t) || s > kMaxDouble - t) return std::numeric_limits<double>::infinity();
        s += t;
    }
    return s;
}

}  // namespace trelk::persistence::geometry
