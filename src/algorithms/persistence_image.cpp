/*
 * Builds a persistence image in two passes over the diagram rows, after the argument checks. The
 * first pass finds the birth and persistence extremes of the qualifying rows. The second places
 * each such pair on the pixel grid and adds its separable Gaussian inside a clipped window, using
 * two scratch vectors reused for every pair. Only float and double are instantiated.
 */
#include "algorithms/persistence_image.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "algorithms/diagram_rows.hpp"
#include "core/simd/kernel_table.hpp"

namespace trelk::algorithms {

template <typename T>
PersistenceImage compute_persistence_image(std::span<const T> diagram, std::size_t n, int resolution,
                                           double sigma) {
    detail::check_diagram_span(diagram.size(), n);
    if (resolution < 0) throw std::invalid_argument("image resolution must not be negative");
    if (!(sigma > 0)) throw std::invalid_argument("image sigma must be positive");
    // NaN and non-positive sigma were refused above, so c is never positive; only -inf is refused
    // next.
    const double c = -1.0 / (2.0 * sigma * sigma);
    // Below about 5e-155 the square underflows far enough that c is -inf,
    // and the pixel at a pair's exact centre would read 0 * -inf = NaN.
    if (!std::isfinite(c)) throw std::invalid_argument("image sigma is too small");
    // resolution is known to be non-negative here, so the conversion keeps its value.
    const auto pixels = static_cast<std::size_t>(resolution);
    detail::check_result_size(pixels, pixels, "image");

    PersistenceImage result;
    result.resolution = resolution;
    result.sigma = sigma;
    // Allocated before the row scans, so a diagram with no qualifying row returns the full grid of
    // zeros.
    result.image.assign(pixels, std::vector<double>(pixels, 0.0));
    const T* rows = diagram.data();
    T birthMin = std::numeric_limits<T>::max();
    T birthMax = std::numeric_limits<T>::lowest();
    T persistenceMin = std::numeric_limits<T>::max();
    T persistenceMax = std::numeric_limits<T>::lowest();
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const T b = rows[2 * i];
        const T d = rows[2 * i + 1];
        if (!detail::qualifies(b, d)) continue;
        const T p = d - b;
        birthMin = std::min(birthMin, b);
        birthMax = std::max(birthMax, b);
        persistenceMin = std::min(persistenceMin, p);
        persistenceMax = std::max(persistenceMax, p);
        any = true;
    }
    if (!any) return result;
    result.birth_min = birthMin;
    result.birth_max = birthMax;
    result.persistence_min = persistenceMin;
    result.persistence_max = persistenceMax;
    double birthRange = result.birth_max - result.birth_min;
    // Equal births give a range of 0; using 1 instead places every bx at column 0 rather than
    // dividing 0 by 0.
    if (!(birthRange > 0)) birthRange = 1;
    double persistenceRange = result.persistence_max - result.persistence_min;
    if (!(persistenceRange > 0)) persistenceRange = 1;
    const int last = resolution - 1;
    // Window half-width in pixel units. Example: resolution 5 (last 4), sigma 0.5 so w = 1.5,
    // births over [0, 2] and b = 1 give bx = 2 and columns trunc(0.5) = 0 to trunc(3.5) = 3.
    const double w = 3 * sigma;

    // A pair's factor of column x and of row y do not depend on each other:
    // each is computed once per pair (the same values for every pixel of the
    // window), then the window receives their products row by row.
    std::vector<double> columnFactor(pixels);
    std::vector<double> rowFactor(pixels);
    for (std::size_t i = 0; i < n; ++i) {
        const T b = rows[2 * i];
        const T d = rows[2 * i + 1];
        if (!detail::qualifies(b, d)) continue;
        const T persistence = d - b;  // in T, as for the extremes
        const double bx = (static_cast<double>(b) - result.birth_min) / birthRange * last;
        const double py = (static_cast<double>(persistence) - result.persistence_min) / persistenceRange * last;
        const int xLo = std::max(0, detail::saturating_int(bx - w));
        const int xHi = std::min(last, detail::saturating_int(bx + w));
        const int yLo = std::max(0, detail::saturating_int(py - w));
        const int yHi = std::min(last, detail::saturating_int(py + w));
        // The window is empty when it misses the grid. With resolution 0, last is -1, so xHi is at
        // most -1 and every pair is skipped.
        if (xLo > xHi || yLo > yHi) continue;
        const auto columns = static_cast<std::size_t>(xHi - xLo + 1);
        const auto height = static_cast<std::size_t>(yHi - yLo + 1);
        for (int x = xLo; x <= xHi; ++x) {
            const double dx = x - bx;
            // Only the first columns entries are written and read; the buffers hold pixels
            // entries, enough for any clipped window.
            columnFactor[static_cast<std::size_t>(x - xLo)] = std::exp(dx * dx * c);
        }
        for (int y = yLo; y <= yHi; ++y) {
            const double dy = y - py;
            rowFactor[static_cast<std::size_t>(y - yLo)] = dy * dy * c;
        }
        simd::simd_init();
        // Turns the stored exponents into the row factors in place, over this window's height
        // entries.
        simd::SIMD.exp(rowFactor.data(), height);
        for (std::size_t r = 0; r < height; ++r) {
            double* pixel = result.image[static_cast<std::size_t>(yLo) + r].data() + xLo;
            const double factor = rowFactor[r];
            for (std::size_t x = 0; x < columns; ++x) pixel[x] += columnFactor[x] * factor;
        }
    }
    return result;
}

template PersistenceImage compute_persistence_image<float>(std::span<const float>, std::size_t, int, double);
template PersistenceImage compute_persistence_image<double>(std::span<const double>, std::size_t, int, double);

}  // namespace trelk::algorithms
