/*
 * Computes the distance of two equal-length rows. For float and double, the kernel forms reach the
 * process-wide kernel table through table(), which initialises it and calls the slot that Slots
 * maps for the type. For long double, kHasKernels is false, so calls are routed at compile time to
 * the plain loops or to scalar_cosine_distance. Every path ends in check_finite_result with its
 * label, and dense_pair_distance picks the form from a metric byte.
 */
#include "algorithms/pair_distance.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "algorithms/checks.hpp"
#include "core/simd/kernel_table.hpp"

namespace trelk::algorithms {

namespace {

// Labels passed to check_finite_result, so an overflow message names its metric.
constexpr const char* kEuclidean = "euclidean distance";
constexpr const char* kManhattan = "manhattan distance";
constexpr const char* kCosine = "cosine distance";

// The kernel table's slots for float and double.
template <typename T>
struct Slots;

template <>
struct Slots<float> {
    static constexpr auto sqdiff_sum = &simd::SimdKernelTable::sqdiff_sum_f32;
    static constexpr auto sub = &simd::SimdKernelTable::sub_f32;
    static constexpr auto abs = &simd::SimdKernelTable::abs_f32;
    static constexpr auto reduce_sum = &simd::SimdKernelTable::reduce_sum_f32;
    static constexpr auto dot = &simd::SimdKernelTable::dot_f32;
    static constexpr auto norm2 = &simd::SimdKernelTable::norm2_f32;
};

template <>
struct Slots<double> {
    static constexpr auto sqdiff_sum = &simd::SimdKernelTable::sqdiff_sum;
    static constexpr auto sub = &simd::SimdKernelTable::sub;
    static constexpr auto abs = &simd::SimdKernelTable::abs;
    static constexpr auto reduce_sum = &simd::SimdKernelTable::reduce_sum;
    static constexpr auto dot = &simd::SimdKernelTable::dot;
    static constexpr auto norm2 = &simd::SimdKernelTable::norm2;
};

// Calls one slot, read right after simd_init() as the table asks.
template <auto slot, typename... Args>
auto table(Args... args) {
    simd::simd_init();
    return (simd::SIMD.*slot)(args...);
}

// Slots has no long double specialisation, so the kernel branches must be discarded by if
// constexpr for long double.
template <typename T>
constexpr bool kHasKernels = std::is_same_v<T, float> || std::is_same_v<T, double>;

}  // namespace

template <typename T>
T kernel_euclidean_distance(const T* a, const T* b, std::size_t n) {
    if constexpr (kHasKernels<T>) {
        // The table returns the sum of squared differences; the root is taken here and then
        // checked, so an overflowing sum reaches the check as infinity.
        return check_finite_result(kEuclidean, std::sqrt(table<Slots<T>::sqdiff_sum>(a, b, n)));
    } else {
        return plain_euclidean_distance(a, b, n);
    }
}

template <typename T>
T kernel_manhattan_distance(const T* a, const T* b, std::size_t n) {
    if constexpr (kHasKernels<T>) {
        // The subtraction and absolute-value kernels work in place, so each
        // chunk of a is copied into a fixed local buffer first.
        constexpr std::size_t kChunk = 64 / sizeof(T);
        T chunk[kChunk];
        T total = 0;
        // Example: 20 doubles give chunks of 8, 8 and 4 (m = min(8, 20 - 16)); the last chunk uses
        // only the first m slots of the buffer.
        for (std::size_t k = 0; k < n; k += kChunk) {
            const std::size_t m = std::min(kChunk, n - k);
            std::memcpy(chunk, a + k, m * sizeof(T));
            table<Slots<T>::sub>(chunk, b + k, m);
            table<Slots<T>::abs>(chunk, m);
            total += table<Slots<T>::reduce_sum>(static_cast<const T*>(chunk), m);
        }
        // Checked once, on the total; every chunk sum is non-negative, so an infinite one carries
        // through the additions.
        return check_finite_result(kManhattan, total);
    } else {
        return plain_manhattan_distance(a, b, n);
    }
}

template <typename T>
T kernel_cosine_distance(const T* a, const T* b, std::size_t n) {
    if constexpr (kHasKernels<T>) {
        const T dot = table<Slots<T>::dot>(a, b, n);
        const T na = table<Slots<T>::norm2>(a, n);
        const T nb = table<Slots<T>::norm2>(b, n);
        // Tested before dividing, so a zero norm never reaches dot / (na * nb).
        if (na == T(0) || nb == T(0)) return T(1);
        T c = dot / (na * nb);
        // Rounding can put the ratio just outside [-1, 1]; clamping keeps the distance within [0,
        // 2].
        if (c < T(-1)) c = T(-1);
        if (c > T(1)) c = T(1);
        return check_finite_result(kCosine, T(1) - c);
    } else {
        return scalar_cosine_distance(a, b, n);
    }
}

template <typename T>
T plain_euclidean_distance(const T* a, const T* b, std::size_t n) {
    T sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const T d = a[k] - b[k];
        sum += d * d;
    }
    return check_finite_result(kEuclidean, std::sqrt(sum));
}

template <typename T>
T plain_manhattan_distance(const T* a, const T* b, std::size_t n) {
    T sum = 0;
    for (std::size_t k = 0; k < n; ++k) sum += std::fabs(a[k] - b[k]);
    return check_finite_result(kManhattan, sum);
}

template <typename T>
T chebyshev_distance(const T* a, const T* b, std::size_t n) {
    T largest = 0;
    // A NaN difference leaves largest unchanged, because std::max returns its first argument when
    // largest < NaN is false.
    for (std::size_t k = 0; k < n; ++k) largest = std::max(largest, T(std::fabs(a[k] - b[k])));
    return check_finite_result("chebyshev distance", largest);
}

template <typename T>
T dense_pair_distance(const T* a, const T* b, std::size_t n, MetricType metric) {
    switch (metric) {
        case MetricType::EUCLIDEAN:
            return kernel_euclidean_distance(a, b, n);
        case MetricType::MANHATTAN:
            return kernel_manhattan_distance(a, b, n);
        case MetricType::COSINE:
            return kernel_cosine_distance(a, b, n);
        case MetricType::CHEBYSHEV:
            return chebyshev_distance(a, b, n);
    }
    // Reached only by values the switch does not name, such as 4.
    return plain_euclidean_distance(a, b, n);
}

// Explicitly instantiates every function for one type, so the definitions can stay out of the
// header.
#define TRELK_INSTANTIATE_PAIR_DISTANCES(T)                                            \
    template T kernel_euclidean_distance<T>(const T*, const T*, std::size_t);          \
    template T kernel_manhattan_distance<T>(const T*, const T*, std::size_t);          \
    template T kernel_cosine_distance<T>(const T*, const T*, std::size_t);             \
    template T plain_euclidean_distance<T>(const T*, const T*, std::size_t);           \
    template T plain_manhattan_distance<T>(const T*, const T*, std::size_t);           \
    template T chebyshev_distance<T>(const T*, const T*, std::size_t);                 \
    template T dense_pair_distance<T>(const T*, const T*, std::size_t, MetricType);

TRELK_INSTANTIATE_PAIR_DISTANCES(float)
TRELK_INSTANTIATE_PAIR_DISTANCES(double)
TRELK_INSTANTIATE_PAIR_DISTANCES(long double)

#undef TRELK_INSTANTIATE_PAIR_DISTANCES

}  // namespace trelk::algorithms
