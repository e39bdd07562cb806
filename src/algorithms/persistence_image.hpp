#pragma once

// The persistence image of a diagram on a square pixel grid, for float and
// double diagrams: a span of 2n values read as n rows (birth, death).

#include <cstddef>
#include <span>
#include <vector>

namespace trelk::algorithms {

struct PersistenceImage {
    // resolution rows (persistence axis) of resolution columns (birth axis).
    std::vector<std::vector<double>> image;
    int resolution = 0;
    double sigma = 0;
    // Ranges of the births and of the persistences (death - birth) of the
    // qualifying rows; all 0 when no row qualifies.
    double birth_min = 0;
    double birth_max = 0;
    double persistence_min = 0;
    double persistence_max = 0;
};

// Only rows with a finite birth, a finite death and death > birth take part
// (the qualifying rows); their persistence is death - birth computed in T.
// The image starts as resolution x resolution zeros. With R1 = resolution - 1
// and the birth and persistence ranges (each 1 when not above 0), a pair sits
// at pixel coordinates bx = (birth - birth_min) / birth range * R1 (column)
// and py = (persistence - persistence_min) / persistence range * R1 (row) and
// adds, inside the window of columns trunc(bx - 3 sigma) .. trunc(bx + 3 sigma)
// and rows trunc(py - 3 sigma) .. trunc(py + 3 sigma) clipped to the image,
// exp((x - bx)^2 c) * exp((y - py)^2 c) to pixel (y, x), c = -1 / (2 sigma^2):
// a Gaussian in pixel units, neither weighted nor normalised. The row factors
// go through the kernel table's exp slot, the column factors through std::exp.
//
// Refused with std::invalid_argument before anything is allocated: a span
// shorter than 2n (diagram_rows.hpp), resolution < 0 ("image resolution must
// not be negative"), sigma not above 0 or NaN ("image sigma must be
// positive"), a sigma so small that c overflows ("image sigma is too small")
// and results beyond the size bound of check_result_size ("image result is
// too large"). Resolution 0 gives an empty image.
template <typename T>
PersistenceImage compute_persistence_image(std::span<const T> diagram, std::size_t n, int resolution, double sigma);

extern template PersistenceImage compute_persistence_image<float>(std::span<const float>, std::size_t, int, double);
extern template PersistenceImage compute_persistence_image<double>(std::span<const double>, std::size_t, int,
                                                                    double);

}  // namespace trelk::algorithms
