#include "core/distances/point_columns.hpp"

#include "core/target_clones.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trelk::distances {

namespace {

// 64-byte vectors of GCC's vector extension: one AVX-512 register, two AVX2 or
// four SSE2 registers depending on the clone. The arithmetic is elementwise
// IEEE arithmetic with the roundings of the scalar formula.
template <typename T>
struct LanesOf;
template <>
struct LanesOf<double> {
    typedef double type __attribute__((vector_size(64)));
    typedef long long mask __attribute__((vector_size(64)));
};
template <>
struct LanesOf<float> {
    typedef float type __attribute__((vector_size(64)));
    typedef int mask __attribute__((vector_size(64)));
};
template <typename T>
using Lanes = typename LanesOf<T>::type;
template <typename T>
constexpr std::size_t kWidth = sizeof(Lanes<T>) / sizeof(T);

// Lane l of `sum` receives the squares of (p_k - x_k) for the point j + l,
// k = 0 .. dim - 1, added in order starting from 0.
template <typename T>
[[gnu::always_inline]] inline void laneSums(const T* p, const T* columns, std::size_t stride, std::size_t dim,
                                            std::size_t j, Lanes<T>& sum) noexcept {
    sum = Lanes<T>{};
    const T* x = columns + j;
    for (std::size_t k = 0; k < dim; ++k, x += stride) {
        Lanes<T> other;
        std::memcpy(&other, x, sizeof other);
        const Lanes<T> d = p[k] - other;
        sum = sum + d * d;
    }
}

template <typename T>
[[gnu::always_inline]] inline T pointSum(const T* p, const T* columns, std::size_t stride, std::size_t dim,
                                         std::size_t j) noexcept {
    T sum = 0;
    const T* x = columns + j;
    for (std::size_t k = 0; k < dim; ++k, x += stride) {
        const T d = p[k] - *x;
        sum = sum + d * d;
    }
    return sum;
}

// The baseline's 16-byte instructions used on each quarter of a 64-byte
// vector: correctly rounded square roots (std::sqrt would keep a branch for
// errno) and the sign mask of a comparison.
template <typename T>
struct Quarter;
template <>
struct Quarter<double> {
    using type = __m128d;
    [[gnu::always_inline]] static type root(type v) noexcept { return _mm_sqrt_pd(v); }
    [[gnu::always_inline]] static unsigned signs(type v) noexcept { return static_cast<unsigned>(_mm_movemask_pd(v)); }
};
template <>
struct Quarter<float> {
    using type = __m128;
    [[gnu::always_inline]] static type root(type v) noexcept { return _mm_sqrt_ps(v); }
    [[gnu::always_inline]] static unsigned signs(type v) noexcept { return static_cast<unsigned>(_mm_movemask_ps(v)); }
};

template <typename T>
[[gnu::always_inline]] inline void takeRoots(Lanes<T>& v) noexcept {
    typename Quarter<T>::type part[4];
    std::memcpy(part, &v, sizeof v);
    for (auto& q : part) q = Quarter<T>::root(q);
    std::memcpy(&v, part, sizeof v);
}

// Bit l set when lane l of `sum` is at most `bound`.
template <typename T>
[[gnu::always_inline]] inline unsigned laneBits(const Lanes<T>& sum, T bound) noexcept {
    const typename LanesOf<T>::mask inside = sum <= bound;
    typename Quarter<T>::type part[4];
    std::memcpy(part, &inside, sizeof inside);
    unsigned bits = 0;
    for (unsigned q = 0; q < 4; ++q) bits |= Quarter<T>::signs(part[q]) << (q * kWidth<T> / 4);
    return bits;
}

// Plain stores throughout: the caller's matrix is typically freshly allocated,
// and the pages the kernel has just zeroed are still in the caches.
template <typename T>
[[gnu::always_inline]] inline void matrixRows(const T* rows, const T* columns, std::size_t n, std::size_t dim,
                                              T* out) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const T* p = rows + i * dim;
        T* row = out + i * n;
        std::size_t j = 0;
        for (; j + kWidth<T> <= n; j += kWidth<T>) {
            Lanes<T> sum;
            laneSums(p, columns, n, dim, j, sum);
            takeRoots<T>(sum);
            std::memcpy(row + j, &sum, sizeof sum);
        }
        for (; j < n; ++j) row[j] = std::sqrt(pointSum(p, columns, n, dim, j));
    }
}

// The sums of one query point p and the points j in [first, last).
template <typename T>
[[gnu::always_inline]] inline void sumsFrom(const T* p, const T* columns, std::size_t stride, std::size_t dim,
                                            std::size_t first, std::size_t last, T* out) noexcept {
    std::size_t j = first;
    for (; j + kWidth<T> <= last; j += kWidth<T>) {
        Lanes<T> sum;
        laneSums(p, columns, stride, dim, j, sum);
        std::memcpy(out + (j - first), &sum, sizeof sum);
    }
    for (; j < last; ++j) out[j - first] = pointSum(p, columns, stride, dim, j);
}

// Appends, for each of the kQueryRows query points p[r], the sums of the
// points j in [first, last) that are at most bound[r], point by point.
template <typename T>
[[gnu::always_inline]] inline void appendWithin(const T* const* p, const T* columns, std::size_t stride,
                                                std::size_t dim, std::size_t first, std::size_t last,
                                                const T* bound, std::size_t* const* index, T* const* squared,
                                                std::size_t* count) noexcept {
    for (std::size_t j = first; j < last; ++j) {
        for (std::size_t r = 0; r < kQueryRows; ++r) {
            const T sum = pointSum(p[r], columns, stride, dim, j);
            if (sum <= bound[r]) {
                index[r][count[r]] = j;
                squared[r][count[r]++] = sum;
            }
        }
    }
}

// The same by runs of lanes: each load of the columns serves every query.
template <typename T>
[[gnu::always_inline]] inline void withinRows(const T* const* p, const T* columns, std::size_t stride,
                                              std::size_t dim, std::size_t first, std::size_t last, const T* bound,
                                              std::size_t* const* index, T* const* squared,
                                              std::size_t* count) noexcept {
    constexpr std::size_t R = kQueryRows;
    std::size_t j = first;
    for (; j + kWidth<T> <= last; j += kWidth<T>) {
        Lanes<T> sum[R];
        for (std::size_t r = 0; r < R; ++r) sum[r] = Lanes<T>{};
        const T* x = columns + j;
        for (std::size_t k = 0; k < dim; ++k, x += stride) {
            Lanes<T> other;
            std::memcpy(&other, x, sizeof other);
            for (std::size_t r = 0; r < R; ++r) {
                const Lanes<T> d = p[r][k] - other;
                sum[r] = sum[r] + d * d;
            }
        }
        for (std::size_t r = 0; r < R; ++r) {
            for (unsigned bits = laneBits<T>(sum[r], bound[r]); bits != 0; bits &= bits - 1) {
                const unsigned lane = static_cast<unsigned>(__builtin_ctz(bits));
                index[r][count[r]] = j + lane;
                squared[r][count[r]++] = sum[r][lane];
            }
        }
    }
    appendWithin(p, columns, stride, dim, j, last, bound, index, squared, count);
}

// One clone per instruction set, chosen when the library is loaded.
#define TRELK_CLONES TRELK_TARGET_CLONES("avx512f", "avx2", "default")

TRELK_CLONES void runMatrix(const double* rows, const double* columns, std::size_t n, std::size_t dim,
                            double* out) noexcept {
    matrixRows(rows, columns, n, dim, out);
}
TRELK_CLONES void runMatrix(const float* rows, const float* columns, std::size_t n, std::size_t dim,
                            float* out) noexcept {
    matrixRows(rows, columns, n, dim, out);
}
TRELK_CLONES void runFrom(const double* p, const double* columns, std::size_t stride, std::size_t dim,
                          std::size_t first, std::size_t last, double* out) noexcept {
    sumsFrom(p, columns, stride, dim, first, last, out);
}
TRELK_CLONES void runFrom(const float* p, const float* columns, std::size_t stride, std::size_t dim,
                          std::size_t first, std::size_t last, float* out) noexcept {
    sumsFrom(p, columns, stride, dim, first, last, out);
}
TRELK_CLONES void runWithin(const double* const* p, const double* columns, std::size_t stride, std::size_t dim,
                                std::size_t first, std::size_t last, const double* bound, std::size_t* const* index,
                                double* const* squared, std::size_t* count) noexcept {
    withinRows(p, columns, stride, dim, first, last, bound, index, squared, count);
}
TRELK_CLONES void runWithin(const float* const* p, const float* columns, std::size_t stride, std::size_t dim,
                                std::size_t first, std::size_t last, const float* bound, std::size_t* const* index,
                                float* const* squared, std::size_t* count) noexcept {
    withinRows(p, columns, stride, dim, first, last, bound, index, squared, count);
}

#undef TRELK_CLONES

// long double has no vector form: the same sums point by point.
void runMatrix(const long double* rows, const long double* columns, std::size_t n, std::size_t dim,
               long double* out) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            out[i * n + j] = std::sqrt(pointSum(rows + i * dim, columns, n, dim, j));
        }
    }
}
void runFrom(const long double* p, const long double* columns, std::size_t stride, std::size_t dim,
             std::size_t first, std::size_t last, long double* out) noexcept {
    for (std::size_t j = first; j < last; ++j) out[j - first] = pointSum(p, columns, stride, dim, j);
}
void runWithin(const long double* const* p, const long double* columns, std::size_t stride, std::size_t dim,
               std::size_t first, std::size_t last, const long double* bound, std::size_t* const* index,
               long double* const* squared, std::size_t* count) noexcept {
    appendWithin(p, columns, stride, dim, first, last, bound, index, squared, count);
}

}  // namespace

template <typename T>
PointColumns<T>::PointColumns(const T* points, std::size_t n, std::size_t dim)
    : rows_(points), n_(n), dim_(dim), columns_(n * dim) {
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < dim; ++k) columns_[k * n + j] = points[j * dim + k];
    }
}

template <typename T>
void PointColumns<T>::matrix(T* out) const noexcept {
    // Without coordinates every distance is 0 and there are no columns to read.
    if (dim_ == 0) {
        std::fill_n(out, n_ * n_, T(0));
        return;
    }
    runMatrix(rows_, columns_.data(), n_, dim_, out);
}

template <typename T>
void PointColumns<T>::squared_from(const T* p, std::size_t first, std::size_t last, T* out) const noexcept {
    if (first >= last) return;
    // Without coordinates every sum is 0 and there are no columns to read.
    if (dim_ == 0) {
        std::fill(out, out + (last - first), T(0));
        return;
    }
    runFrom(p, columns_.data(), n_, dim_, first, last, out);
}

template <typename T>
void PointColumns<T>::squared_within(const T* const* p, std::size_t first, std::size_t last, const T* bound,
                                     std::size_t* const* index, T* const* squared,
                                     std::size_t* count) const noexcept {
    std::fill_n(count, kQueryRows, std::size_t{0});
    if (first >= last) return;
    if (dim_ == 0) {
        // Every sum is 0; with no coordinates there are no columns to read.
        for (std::size_t r = 0; r < kQueryRows; ++r) {
            if (!(T(0) <= bound[r])) continue;
            for (std::size_t j = first; j < last; ++j) {
                index[r][count[r]] = j;
                squared[r][count[r]++] = T(0);
            }
        }
        return;
    }
    runWithin(p, columns_.data(), n_, dim_, first, last, bound, index, squared, count);
}

template class PointColumns<float>;
template class PointColumns<double>;
template class PointColumns<long double>;

}  // namespace trelk::distances
