#pragma once

// Orderings and bin positions of samples that may hold NaN or infinite values.
// A plain `<` is no strict weak ordering once a NaN is present (NaN compares
// "equal" to everything), which lets std::sort run past the ends of its range
// and lets merge walks wait forever for a value that never comes. The detectors
// therefore sort with NaN after every number (NaNs equal among themselves) and
// convert bin positions with saturation.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <vector>

namespace trelk::anomaly {

// Ascending numbers (infinities included), then every NaN.
template <std::floating_point T>
bool lessNanLast(T a, T b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// Equality under the same order: two NaNs are equal.
template <std::floating_point T>
bool equalNanLast(T a, T b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

template <std::floating_point T>
std::vector<T> sortedNanLast(std::vector<T> values) {
    std::sort(values.begin(), values.end(), lessNanLast<T>);
    return values;
}

// The bin of a position given in bins (value / range * num_bins): truncated
// towards zero with saturation (NaN, zero and negative positions give bin 0),
// then capped at the last bin. num_bins must be at least 1.
template <std::floating_point T>
std::size_t binIndex(T position, std::size_t num_bins) {
    if (!(position > T(0))) return 0;
    constexpr T kTwoTo64 = T(18446744073709551616.0);
    if (position >= kTwoTo64) return num_bins - 1;
    return std::min<std::size_t>(static_cast<std::size_t>(position), num_bins - 1);
}

}  // namespace trelk::anomaly
