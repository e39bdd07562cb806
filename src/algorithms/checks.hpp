#pragma once

// The input, size and result checks shared by every distance routine of this
// folder. Each message is a label naming the argument or quantity ("points",
// "distance matrix", "euclidean distance") followed directly by a fixed suffix
// that begins with a blank, e.g. "points values must be finite".

#include <cstddef>
#include <string_view>

namespace trelk::algorithms {

// Refuses a value that is not finite (label + " values must be finite") or whose
// magnitude, taken as a double, exceeds the safe bound for dimension `dim`
// (label + " values exceed safe distance range"): sqrt(sqrt(MAX) / dim) / 2,
// MAX being the largest finite float for float and the largest finite double
// for double and long double; dim 0 bounds by MAX itself. Squared differences
// summed over dim coordinates then stay finite. Values are examined in index
// order and the first offender decides the message. std::invalid_argument.
template <typename T>
void validate_values(const T* values, std::size_t count, std::size_t dim, std::string_view label);

// A row-major buffer of `size` elements that must hold rows x dim values:
// label + " shape overflows size_t" when rows * dim does not fit in 64 bits,
// label + " span is smaller than rows * dim" when size is below it, then
// validate_values on the first rows * dim values (later ones are not read).
// std::invalid_argument.
template <typename T>
void validate_shape(const T* data, std::size_t size, std::size_t rows, std::size_t dim, std::string_view label);

// a * b, or std::invalid_argument label + " size overflows size_t".
std::size_t checked_multiply(std::size_t a, std::size_t b, std::string_view label);

// The value itself, or std::overflow_error label + " overflowed" when it is
// infinite or NaN.
template <typename T>
T check_finite_result(std::string_view label, T value);

// Cosine distance accumulated in T in one pass (dot product and both squared
// norms in index order). Squared norms of at most 1e-10 count as zero vectors:
// 0 when both are, 1 when one is. Otherwise 1 - dot / sqrt(|a|^2 |b|^2) with the
// ratio clamped to [-1, 1]. A non-finite sum, root or ratio throws
// std::overflow_error "cosine distance overflowed".
template <typename T>
T scalar_cosine_distance(const T* a, const T* b, std::size_t n);

}  // namespace trelk::algorithms
