#include "persistence/geometry/distance_matrices.hpp"

#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "core/target_clones.hpp"
#include "persistence/geometry/coordinate_bound.hpp"

namespace trelk::persistence {

namespace {

constexpr std::uint64_t kMaxMatrixElements = std::uint64_t{1} << 61;

// 32-byte vectors of GCC's vector extension: one AVX register, or two SSE2
// registers in the baseline build.
template <typename T>
struct LanesOf;
template <>
struct LanesOf<double> {
    typedef double type __attribute__((vector_size(32)));
};
template <>
struct LanesOf<float> {
    typedef float type __attribute__((vector_size(32)));
};
template <typename T>
using Lanes = typename LanesOf<T>::type;

// Vectors travel by reference: returning 32-byte vectors by value would tie
// the helpers to the AVX calling convention.
template <typename T, typename V>
[[gnu::always_inline]] inline void load(V& v, const T* p) {
    std::memcpy(&v, p, sizeof v);
}

template <typename T, typename V>
[[gnu::always_inline]] inline void store(T* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline void takeSquareRoot(LanesOf<double>::type& v) {
    __m128d half[2];
    std::memcpy(half, &v, sizeof v);
    half[0] = _mm_sqrt_pd(half[0]);
    half[1] = _mm_sqrt_pd(half[1]);
    std::memcpy(&v, half, sizeof v);
}

// dst[j - jb] = sum over k of (p[k] - x_j[k])^2 for j in [jb, je), where the
// coordinates of point j are stored transposed: x_j[k] = xt[k*stride + j].
// Every sum starts at 0 and adds the squares in coordinate order; the lanes run
// over j, so vectorisation never reorders the additions of one pair. With
// kRoot the square root of each sum is stored. The sums of two vectors of
// pairs stay in registers across all coordinates, which for full matrices of
// many coordinates beats the base library's kernel (core/distances), whose
// runs are summed one coordinate at a time through memory; the results are
// the same bits.
template <typename T, bool kRoot>
[[gnu::always_inline]] inline void squaredRow(const T* p, const T* xt, std::size_t stride, std::size_t dim,
                                              std::size_t jb, std::size_t je, T* dst) {
    constexpr std::size_t kWidth = sizeof(Lanes<T>) / sizeof(T);
    std::size_t j = jb;
    for (; j + 2 * kWidth <= je; j += 2 * kWidth) {
        Lanes<T> acc0 = {}, acc1 = {};
        const T* x = xt + j;
        for (std::size_t k = 0; k < dim; ++k, x += stride) {
            const Lanes<T> pk = p[k] - Lanes<T>{};  // broadcast (x - 0 folds to x)
            Lanes<T> x0, x1;
            load(x0, x);
            load(x1, x + kWidth);
            const Lanes<T> d0 = pk - x0;
            const Lanes<T> d1 = pk - x1;
            acc0 = acc0 + d0 * d0;
            acc1 = acc1 + d1 * d1;
        }
        if constexpr (kRoot) {
            takeSquareRoot(acc0);
            takeSquareRoot(acc1);
        }
        store(dst + (j - jb), acc0);
        store(dst + (j - jb) + kWidth, acc1);
    }
    for (; j < je; ++j) {
        T s = 0;
        const T* x = xt + j;
        for (std::size_t k = 0; k < dim; ++k, x += stride) {
            const T d = p[k] - *x;
            s = s + d * d;
        }
        if constexpr (kRoot) s = std::sqrt(s);
        dst[j - jb] = s;
    }
}

// Distances of point p to the points j in [jb, je), written to dst[0 .. je - jb).
TRELK_TARGET_CLONES("avx2", "default") void distanceRow(const double* p, const double* xt, std::size_t n,
                                                                   std::size_t dim, std::size_t jb, std::size_t je,
                                                                   double* dst) {
    squaredRow<double, true>(p, xt, n, dim, jb, je, dst);
}

TRELK_TARGET_CLONES("avx2", "default") void squaredRowF32(const float* p, const float* xt, std::size_t n,
                                                                     std::size_t dim, float* row) {
    squaredRow<float, false>(p, xt, n, dim, 0, n, row);
}

template <typename T>
std::vector<T> transposed(const T* points, std::size_t dim, std::size_t n) {
    std::vector<T> xt(dim * n);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < dim; ++k) xt[k * n + j] = points[j * dim + k];
    }
    return xt;
}

// A zero-filled matrix. Large matrices are asked to live on transparent huge
// pages before they are first touched: zero-filling them then takes a few
// hundred page faults instead of one per 4 KiB (the kernel may ignore the hint).
template <typename T>
std::vector<T> zeroMatrix(std::uint64_t elements) {
    std::vector<T> matrix;
    // Too large for a vector on this platform: report it as the allocation failure it is.
    if (elements > matrix.max_size()) throw std::bad_alloc();
    matrix.reserve(elements);
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(matrix.data());
    const std::uintptr_t end = begin + elements * sizeof(T);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = end & ~(kHugePage - 1);
    if (last > first && last - first >= 2 * kHugePage)
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    matrix.resize(elements);
    return matrix;
}

// The work shared by the double-precision variants: the checked input and its
// transposed copy, then the output, either one flat zero-filled matrix or n
// zero-filled rows; row i of the output starts at row_[i]. Refused input
// allocates nothing.
class DistanceJob {
public:
    DistanceJob(const std::vector<double>& points, std::uint64_t dim, std::uint64_t n) {
        if (dim == 0 || n == 0) return;
        std::uint64_t total = 0;
        if (__builtin_mul_overflow(dim, n, &total) || total != points.size()) return;
        const double bound = vrCoordinateBound(dim);
        for (const double x : points) {
            if (!(std::fabs(x) <= bound)) return;  // also refuses NaN and infinities
        }
        if (__builtin_mul_overflow(n, n, &elements_) || elements_ >= kMaxMatrixElements) return;
        points_ = points.data();
        dim_ = dim;
        n_ = n;
        accepted_ = true;
    }

    bool refused() const { return !accepted_; }

    // Output into one flat matrix, entry i*n + j.
    void intoFlat() {
        matrix_ = zeroMatrix<double>(elements_);
        prepare();
        for (std::uint64_t i = 0; i < n_; ++i) row_[i] = matrix_.data() + i * n_;
    }

    // Output straight into n rows of n doubles.
    void intoRows(std::vector<std::vector<double>>& rows) {
        rows.clear();
        rows.resize(n_);
        prepare();
        for (std::uint64_t i = 0; i < n_; ++i) {
            rows[i].assign(n_, 0.0);
            row_[i] = rows[i].data();
        }
    }

    // Upper-triangle part of rows [i0, i1) x columns [j0, j1): row i gets the
    // columns from max(i + 1, j0). Rows are computed in strips of eight and
    // each strip is mirrored at once, so that every line of the lower triangle
    // is written in one visit instead of eight. The next row's point is
    // prefetched into the second-level cache; the columns are read as
    // contiguous transposed streams, which the hardware prefetches itself.
    void tile(std::uint64_t i0, std::uint64_t i1, std::uint64_t j0, std::uint64_t j1) {
        constexpr std::uint64_t kStrip = 8;
        for (std::uint64_t s0 = i0; s0 < i1; s0 += kStrip) {
            const std::uint64_t s1 = std::min(s0 + kStrip, i1);
            for (std::uint64_t i = s0; i < s1; ++i) {
                const std::uint64_t jb = std::max(i + 1, j0);
                if (i + 1 < n_) __builtin_prefetch(points_ + (i + 1) * dim_, 0, 2);
                if (jb < j1) distanceRow(points_ + i * dim_, xt_.data(), n_, dim_, jb, j1, row_[i] + jb);
            }
            for (std::uint64_t j = std::max(s0 + 1, j0); j < j1; ++j) {
                double* column = row_[j];
                const std::uint64_t rows_end = std::min(s1, j);
                for (std::uint64_t i = s0; i < rows_end; ++i) column[i] = row_[i][j];
            }
        }
    }

    std::vector<double> take() { return std::move(matrix_); }

private:
    void prepare() {
        xt_ = transposed(points_, dim_, n_);
        row_.assign(n_, nullptr);
    }

    bool accepted_ = false;
    const double* points_ = nullptr;
    std::uint64_t dim_ = 0;
    std::uint64_t n_ = 0;
    std::uint64_t elements_ = 0;
    std::vector<double> xt_;
    std::vector<double> matrix_;
    std::vector<double*> row_;
};

// End of the band starting at `start` with the given edge, clamped to n
// without overflowing for huge edges.
std::uint64_t bandEnd(std::uint64_t start, std::uint64_t edge, std::uint64_t n) {
    return start + std::min(edge, n - start);
}

// Square tiles of edge `tile` (0 selects getOptimalTileSize()) over the upper triangle.
void runTiled(DistanceJob& job, std::uint64_t n, std::uint64_t tile) {
    if (tile == 0) tile = getOptimalTileSize();
    for (std::uint64_t i0 = 0; i0 < n; i0 = bandEnd(i0, tile, n)) {
        const std::uint64_t i1 = bandEnd(i0, tile, n);
        for (std::uint64_t j0 = i0; j0 < n; j0 = bandEnd(j0, tile, n)) job.tile(i0, i1, j0, bandEnd(j0, tile, n));
    }
}

// Rows in max(nodes, 1) consecutive blocks, each visited in column bands.
void runNumaAware(DistanceJob& job, std::uint64_t n, std::int32_t nodes) {
    const std::uint64_t blocks = nodes > 1 ? static_cast<std::uint64_t>(nodes) : 1;
    const std::uint64_t height = n / blocks + (n % blocks != 0);
    const std::uint64_t columns = getOptimalTileSize();
    for (std::uint64_t b0 = 0; b0 < n; b0 = bandEnd(b0, height, n)) {
        const std::uint64_t b1 = bandEnd(b0, height, n);
        // Every row i of the block gets the columns i + 1 .. n - 1, visited in
        // bands so that the columns' coordinates stay in cache.
        for (std::uint64_t j0 = b0; j0 < n; j0 = bandEnd(j0, columns, n)) {
            const std::uint64_t j1 = bandEnd(j0, columns, n);
            job.tile(b0, std::min(b1, j1), j0, j1);
        }
    }
}

}  // namespace

CacheSizes detectCacheSizes() { return CacheSizes{32768, 262144, 8388608}; }

std::uint64_t getOptimalTileSize() {
    std::uint64_t t = static_cast<std::uint64_t>(std::sqrt(170.0) * 64.0);
    t = std::max<std::uint64_t>(std::min<std::uint64_t>(t, 512), 16);
    t &= ~std::uint64_t{15};
    return std::max<std::uint64_t>(t, 16);
}

std::vector<double> computeDistanceMatrixTiled(const std::vector<double>& points, std::uint64_t dim,
                                               std::uint64_t n, std::uint64_t tile) {
    DistanceJob job(points, dim, n);
    if (job.refused()) return {};
    job.intoFlat();
    runTiled(job, n, tile);
    return job.take();
}

std::vector<double> computeDistanceMatrixNumaAware(const std::vector<double>& points, std::uint64_t dim,
                                                   std::uint64_t n, std::int32_t nodes) {
    DistanceJob job(points, dim, n);
    if (job.refused()) return {};
    job.intoFlat();
    runNumaAware(job, n, nodes);
    return job.take();
}

std::vector<double> computeDistanceMatrixHierarchical(const std::vector<double>& points, std::uint64_t dim,
                                                      std::uint64_t n) {
    DistanceJob job(points, dim, n);
    if (job.refused()) return {};
    job.intoFlat();
    const std::uint64_t outer = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::sqrt(1048576.0)), 64);
    const std::uint64_t inner = getOptimalTileSize();
    for (std::uint64_t I0 = 0; I0 < n; I0 += outer) {
        const std::uint64_t I1 = bandEnd(I0, outer, n);
        for (std::uint64_t J0 = I0; J0 < n; J0 += outer) {
            const std::uint64_t J1 = bandEnd(J0, outer, n);
            for (std::uint64_t i0 = I0; i0 < I1; i0 += inner) {
                const std::uint64_t i1 = bandEnd(i0, inner, I1);
                for (std::uint64_t j0 = std::max(J0, i0); j0 < J1; j0 += inner) {
                    job.tile(i0, i1, j0, bandEnd(j0, inner, J1));
                }
            }
        }
    }
    return job.take();
}

std::vector<float> computeDistanceMatrixTiledF32(const std::vector<float>& points, std::uint64_t dim,
                                                 std::uint64_t n) {
    if (n == 0 || n >= (std::uint64_t{1} << 31)) return {};
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(dim, n, &total) || total > points.size()) return {};
    std::vector<float> matrix = zeroMatrix<float>(n * n);
    if (dim == 0) return matrix;
    const std::vector<float> xt = transposed(points.data(), dim, n);
    for (std::uint64_t i = 0; i < n; ++i) squaredRowF32(points.data() + i * dim, xt.data(), n, dim, matrix.data() + i * n);
    return matrix;
}

namespace geometry {

bool fillDistanceRowsTiled(const std::vector<double>& points, std::uint64_t dim, std::uint64_t n,
                           std::uint64_t tile, std::vector<std::vector<double>>& rows) {
    DistanceJob job(points, dim, n);
    if (job.refused()) {
        rows.clear();
        return false;
    }
    job.intoRows(rows);
    runTiled(job, n, tile);
    return true;
}

bool fillDistanceRowsNumaAware(const std::vector<double>& points, std::uint64_t dim, std::uint64_t n,
                               std::int32_t nodes, std::vector<std::vector<double>>& rows) {
    DistanceJob job(points, dim, n);
    if (job.refused()) {
        rows.clear();
        return false;
    }
    job.intoRows(rows);
    runNumaAware(job, n, nodes);
    return true;
}

}  // namespace geometry

}  // namespace trelk::persistence
