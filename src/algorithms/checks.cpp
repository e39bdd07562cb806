/*
 * Checks input buffers, sizes and results for the distance routines. validate_shape checks the
 * span length and then passes the first rows*dim values to validate_values, which bounds each
 * magnitude so that later sums of squares stay finite. checked_multiply and check_finite_result
 * turn overflow into exceptions, and scalar_cosine_distance uses the latter on its root and ratio.
 */
#include "algorithms/checks.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace trelk::algorithms {

namespace {

// Copies the view into an owning string before appending, since a string_view cannot be
// concatenated and need not be null-terminated.
std::string labelled(std::string_view label, const char* suffix) {
    std::string text(label);
    text += suffix;
    return text;
}

// The largest finite magnitude the bound is derived from: float's own maximum
// for float, double's for double and long double.
template <typename T>
constexpr double kBoundBase = std::numeric_limits<double>::max();
template <>
constexpr double kBoundBase<float> = static_cast<double>(std::numeric_limits<float>::max());

}  // namespace

template <typename T>
void validate_values(const T* values, std::size_t count, std::size_t dim, std::string_view label) {
    if (count == 0) return;
    // Float with dim 4: sqrt(3.4e38) is about 1.84e19, divided by 4 about 4.6e18, its root about
    // 2.15e9, halved about 1.07e9. Two such values differ by at most sqrt(sqrt(MAX)/dim), so dim
    // squared differences sum to at most sqrt(MAX), and a product of two such sums stays below
    // MAX.
    const double limit =
        dim == 0 ? kBoundBase<T> : std::sqrt(std::sqrt(kBoundBase<T>) / static_cast<double>(dim)) / 2.0;
    // One branch-free pass over everything (NaN and infinities fail the
    // comparison too); only a failing buffer is scanned again for the first
    // offender and its message.
    bool inside = true;
    for (std::size_t i = 0; i < count; ++i) inside &= std::fabs(static_cast<double>(values[i])) <= limit;
    if (inside) return;
    // Reached only after the first pass failed, so this loop always throws; finiteness is tested
    // first so NaN and infinities get their own message.
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) throw std::invalid_argument(labelled(label, " values must be finite"));
        if (std::fabs(static_cast<double>(values[i])) > limit) {
            throw std::invalid_argument(labelled(label, " values exceed safe distance range"));
        }
    }
}

template <typename T>
void validate_shape(const T* data, std::size_t size, std::size_t rows, std::size_t dim, std::string_view label) {
    std::size_t total = 0;
    // With dim 0 the product stays 0, so any rows passes and no value is read.
    if (dim != 0 && __builtin_mul_overflow(rows, dim, &total)) {
        throw std::invalid_argument(labelled(label, " shape overflows size_t"));
    }
    if (size < total) throw std::invalid_argument(labelled(label, " span is smaller than rows * dim"));
    validate_values(data, total, dim, label);
}

std::size_t checked_multiply(std::size_t a, std::size_t b, std::string_view label) {
    std::size_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        throw std::invalid_argument(labelled(label, " size overflows size_t"));
    }
    return product;
}

template <typename T>
T check_finite_result(std::string_view label, T value) {
    if (!std::isfinite(value)) throw std::overflow_error(labelled(label, " overflowed"));
    return value;
}

template <typename T>
T scalar_cosine_distance(const T* a, const T* b, std::size_t n) {
    T dot = 0;
    T sa = 0;
    T sb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        dot += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    // An overflowing dot product or norm is refused here, before the root.
    if (!std::isfinite(dot) || !std::isfinite(sa) || !std::isfinite(sb)) {
        throw std::overflow_error("cosine distance overflowed");
    }
    const T tiny = static_cast<T>(1e-10);
    // Example: a = (1e-6, 0) has squared norm 1e-12, at most 1e-10, so it counts as zero and
    // against a larger b the result is 1.
    if (sa <= tiny || sb <= tiny) return sa <= tiny && sb <= tiny ? T(0) : T(1);
    // A single root of the product instead of two roots.
    const T root = check_finite_result("cosine distance", std::sqrt(sa * sb));
    T c = check_finite_result("cosine distance", dot / root);
    // Rounding can push the ratio just past 1 or -1, e.g. for a == b; the clamp keeps the distance
    // within [0, 2].
    if (c < T(-1)) c = T(-1);
    if (c > T(1)) c = T(1);
    return T(1) - c;
}

#define TRELK_INSTANTIATE_CHECKS(T)                                                                  \
    template void validate_values<T>(const T*, std::size_t, std::size_t, std::string_view);          \
    template void validate_shape<T>(const T*, std::size_t, std::size_t, std::size_t, std::string_view); \
    template T check_finite_result<T>(std::string_view, T);                                          \
    template T scalar_cosine_distance<T>(const T*, const T*, std::size_t);

// These three types are the only instantiations of the templates declared in checks.hpp.
TRELK_INSTANTIATE_CHECKS(float)
TRELK_INSTANTIATE_CHECKS(double)
TRELK_INSTANTIATE_CHECKS(long double)

#undef TRELK_INSTANTIATE_CHECKS

}  // namespace trelk::algorithms
