#include "core/simd/scalar_kernels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace trelk::simd {
namespace {

// Every kernel is written once over the storage type T of its arrays. It loads
// elements widened to the arithmetic type, evaluates one operation per
// statement (so each is rounded on its own; the build never contracts to
// fused multiply-adds) and rounds once when it stores into a T array.
template <typename T>
struct Arithmetic {
    using type = T;
};
template <>
struct Arithmetic<half> {
    using type = float;  // half precision computes in float
};
template <typename T>
using arith_t = typename Arithmetic<T>::type;

template <typename T>
inline arith_t<T> load(T v) {
    return static_cast<arith_t<T>>(v);
}
// The single rounding of a result into the storage type.
template <typename T>
inline T store(arith_t<T> v) {
    return static_cast<T>(v);
}

// Unsigned integer with the width of T, for the sign-bit kernels.
template <typename T>
using bits_t = std::conditional_t<
    sizeof(T) == 8, std::uint64_t,
    std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>;
template <typename T>
constexpr bits_t<T> kSignBit = static_cast<bits_t<T>>(bits_t<T>{1} << (8 * sizeof(T) - 1));

// a[i] = f(a[i], b[i]).
template <typename T, typename F>
inline void zip_into(T* a, const T* b, std::size_t n, F f) {
    for (std::size_t i = 0; i < n; ++i) a[i] = store<T>(f(load(a[i]), load(b[i])));
}
// x[i] = f(x[i]).
template <typename T, typename F>
inline void map_in_place(T* x, std::size_t n, F f) {
    for (std::size_t i = 0; i < n; ++i) x[i] = store<T>(f(load(x[i])));
}
// x[i] = x[i] with its bits combined by op with the sign bit.
template <typename T, typename Op>
inline void sign_bits(T* x, std::size_t n, Op op) {
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = std::bit_cast<T>(static_cast<bits_t<T>>(op(std::bit_cast<bits_t<T>>(x[i]), kSignBit<T>)));
    }
}

template <typename T>
void add(T* a, const T* b, std::size_t n) {
    zip_into(a, b, n, [](auto p, auto q) { return p + q; });
}
template <typename T>
void sub(T* a, const T* b, std::size_t n) {
    zip_into(a, b, n, [](auto p, auto q) { return p - q; });
}
template <typename T>
void mul(T* a, const T* b, std::size_t n) {
    zip_into(a, b, n, [](auto p, auto q) { return p * q; });
}
template <typename T>
void scale(T* a, T s, std::size_t n) {
    const arith_t<T> f = load(s);
    map_in_place(a, n, [f](auto v) { return v * f; });
}
template <typename T>
void axpy(T alpha, const T* x, T* y, std::size_t n) {
    const arith_t<T> al = load(alpha);
    for (std::size_t i = 0; i < n; ++i) {
        const arith_t<T> p = al * load(x[i]);
        y[i] = store<T>(load(y[i]) + p);
    }
}
template <typename T>
void fmad(const T* a, const T* b, T* c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const arith_t<T> p = load(a[i]) * load(b[i]);
        c[i] = store<T>(load(c[i]) + p);
    }
}

template <typename T>
arith_t<T> reduce_sum(const T* x, std::size_t n) {
    arith_t<T> s = 0;
    for (std::size_t i = 0; i < n; ++i) s = s + load(x[i]);
    return s;
}
// Running extreme: x[0], replaced by x[i] whenever better(x[i], current).
template <typename T, typename Better>
arith_t<T> reduce_extreme(const T* x, std::size_t n, Better better) {
    if (n == 0) return 0;
    arith_t<T> m = load(x[0]);
    for (std::size_t i = 1; i < n; ++i) {
        const arith_t<T> v = load(x[i]);
        if (better(v, m)) m = v;
    }
    return m;
}
template <typename T>
arith_t<T> reduce_max(const T* x, std::size_t n) {
    return reduce_extreme(x, n, [](auto v, auto m) { return v > m; });
}
template <typename T>
arith_t<T> reduce_min(const T* x, std::size_t n) {
    return reduce_extreme(x, n, [](auto v, auto m) { return v < m; });
}
template <typename T>
arith_t<T> dot(const T* a, const T* b, std::size_t n) {
    arith_t<T> s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const arith_t<T> p = load(a[i]) * load(b[i]);
        s = s + p;
    }
    return s;
}
template <typename T>
arith_t<T> norm2(const T* x, std::size_t n) {
    return std::sqrt(dot(x, x, n));
}
template <typename T>
arith_t<T> sqdiff_sum(const T* a, const T* b, std::size_t n) {
    arith_t<T> s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const arith_t<T> d = load(a[i]) - load(b[i]);
        const arith_t<T> sq = d * d;
        s = s + sq;
    }
    return s;
}

template <typename T>
void abs(T* x, std::size_t n) {
    sign_bits(x, n, [](auto v, auto sign) { return v & ~sign; });
}
template <typename T>
void neg(T* x, std::size_t n) {
    sign_bits(x, n, [](auto v, auto sign) { return v ^ sign; });
}
template <typename T>
void sqrt(T* x, std::size_t n) {
    map_in_place(x, n, [](auto v) { return std::sqrt(v); });
}
// std::exp/log/tanh of a float call expf/logf/tanhf.
template <typename T>
void exp(T* x, std::size_t n) {
    map_in_place(x, n, [](auto v) { return std::exp(v); });
}
template <typename T>
void log(T* x, std::size_t n) {
    map_in_place(x, n, [](auto v) { return std::log(v); });
}
template <typename T>
void tanh(T* x, std::size_t n) {
    map_in_place(x, n, [](auto v) { return std::tanh(v); });
}
template <typename T>
void relu(T* x, std::size_t n) {
    // Only negative elements are written: -0 and NaN keep their bits.
    for (std::size_t i = 0; i < n; ++i) {
        if (load(x[i]) < 0) x[i] = T(0);
    }
}
template <typename T>
void sigmoid(T* x, std::size_t n) {
    map_in_place(x, n, [](auto v) {
        const auto t = std::exp(-v);
        const auto d = 1 + t;
        return 1 / d;
    });
}
// min/max/clamp select one of their inputs, so they store it unchanged.
template <typename T>
void min(T* a, const T* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) a[i] = load(a[i]) < load(b[i]) ? a[i] : b[i];
}
template <typename T>
void max(T* a, const T* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) a[i] = load(a[i]) > load(b[i]) ? a[i] : b[i];
}
template <typename T>
void clamp(T* x, T lo, T hi, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const T v = load(x[i]) < load(lo) ? lo : x[i];
        x[i] = load(v) > load(hi) ? hi : v;
    }
}

template <typename T>
void gemv(T alpha, const T* A, const T* x, T beta, T* y, std::size_t m, std::size_t n) {
    const arith_t<T> al = load(alpha);
    const arith_t<T> be = load(beta);
    if (be != 1) {  // a NaN beta scales too
        for (std::size_t r = 0; r < m; ++r) y[r] = store<T>(load(y[r]) * be);
    }
    for (std::size_t r = 0; r < m; ++r) {
        const arith_t<T> s = dot(A + r * n, x, n);
        const arith_t<T> p = al * s;
        y[r] = store<T>(load(y[r]) + p);
    }
}
template <typename T>
void ger(T alpha, const T* x, const T* y, T* A, std::size_t m, std::size_t n) {
    if (m == 0 || n == 0) return;
    const arith_t<T> al = load(alpha);
    for (std::size_t r = 0; r < m; ++r) {
        const arith_t<T> ax = al * load(x[r]);
        T* row = A + r * n;
        for (std::size_t c = 0; c < n; ++c) {
            const arith_t<T> p = ax * load(y[c]);
            row[c] = store<T>(load(row[c]) + p);
        }
    }
}

// 2^bits - 1 as float, bits limited to 0..31 so the shift is always defined.
float quantiser_levels(int bits) {
    const int b = std::clamp(bits, 0, 31);
    return static_cast<float>(static_cast<std::int32_t>((std::int64_t{1} << b) - 1));
}
// Truncation toward zero into int32: NaN gives 0, out-of-range values saturate.
std::int32_t truncate_to_int32(float w) {
    if (std::isnan(w)) return 0;
    if (w >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (w < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(w);
}

}  // namespace

namespace scalar {

void memcpy(void* dst, const void* src, std::size_t bytes) {
    if (bytes == 0) return;
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    const auto di = reinterpret_cast<std::uintptr_t>(d);
    const auto si = reinterpret_cast<std::uintptr_t>(s);
    if (di <= si || di - si >= bytes) {
        // No overlap, or the destination starts first: every source byte is
        // read before the copy overwrites it, as a memmove does.
        std::memmove(d, s, bytes);
        return;
    }
    // The destination starts `period` bytes into the source: a forward copy
    // repeats the first `period` source bytes. Copy them once, then double the
    // filled prefix (always a whole number of periods) with disjoint copies.
    const std::size_t period = di - si;
    std::memcpy(d, s, period);
    std::size_t filled = period;
    while (filled < bytes) {
        const std::size_t chunk = std::min(filled, bytes - filled);
        std::memcpy(d + filled, d, chunk);
        filled += chunk;
    }
}

void memset(void* dst, int value, std::size_t bytes) {
    if (bytes == 0) return;
    std::memset(dst, static_cast<unsigned char>(value), bytes);
}

// The named kernels of one element family; SFX is the family's name suffix
// (empty for double precision).
#define TRELK_SCALAR_FAMILY(T, SFX)                                                              \
    void add##SFX(T* a, const T* b, std::size_t n) { simd::add(a, b, n); }                       \
    void sub##SFX(T* a, const T* b, std::size_t n) { simd::sub(a, b, n); }                       \
    void mul##SFX(T* a, const T* b, std::size_t n) { simd::mul(a, b, n); }                       \
    void scale##SFX(T* a, T s, std::size_t n) { simd::scale(a, s, n); }                          \
    void axpy##SFX(T alpha, const T* x, T* y, std::size_t n) { simd::axpy(alpha, x, y, n); }     \
    void fmad##SFX(const T* a, const T* b, T* c, std::size_t n) { simd::fmad(a, b, c, n); }      \
    arith_t<T> reduce_sum##SFX(const T* x, std::size_t n) { return simd::reduce_sum(x, n); }     \
    arith_t<T> reduce_max##SFX(const T* x, std::size_t n) { return simd::reduce_max(x, n); }     \
    arith_t<T> reduce_min##SFX(const T* x, std::size_t n) { return simd::reduce_min(x, n); }     \
    arith_t<T> dot##SFX(const T* a, const T* b, std::size_t n) { return simd::dot(a, b, n); }    \
    arith_t<T> norm2##SFX(const T* x, std::size_t n) { return simd::norm2(x, n); }               \
    arith_t<T> sqdiff_sum##SFX(const T* a, const T* b, std::size_t n) {                          \
        return simd::sqdiff_sum(a, b, n);                                                        \
    }                                                                                            \
    void abs##SFX(T* x, std::size_t n) { simd::abs(x, n); }                                      \
    void neg##SFX(T* x, std::size_t n) { simd::neg(x, n); }                                      \
    void sqrt##SFX(T* x, std::size_t n) { simd::sqrt(x, n); }                                    \
    void exp##SFX(T* x, std::size_t n) { simd::exp(x, n); }                                      \
    void log##SFX(T* x, std::size_t n) { simd::log(x, n); }                                      \
    void relu##SFX(T* x, std::size_t n) { simd::relu(x, n); }                                    \
    void sigmoid##SFX(T* x, std::size_t n) { simd::sigmoid(x, n); }                              \
    void tanh##SFX(T* x, std::size_t n) { simd::tanh(x, n); }                                    \
    void min##SFX(T* a, const T* b, std::size_t n) { simd::min(a, b, n); }                       \
    void max##SFX(T* a, const T* b, std::size_t n) { simd::max(a, b, n); }                       \
    void clamp##SFX(T* x, T lo, T hi, std::size_t n) { simd::clamp(x, lo, hi, n); }              \
    void gemv##SFX(T alpha, const T* A, const T* x, T beta, T* y, std::size_t m, std::size_t n) { \
        simd::gemv(alpha, A, x, beta, y, m, n);                                                  \
    }                                                                                            \
    void ger##SFX(T alpha, const T* x, const T* y, T* A, std::size_t m, std::size_t n) {         \
        simd::ger(alpha, x, y, A, m, n);                                                         \
    }

TRELK_SCALAR_FAMILY(double, )
TRELK_SCALAR_FAMILY(float, _f32)
TRELK_SCALAR_FAMILY(half, _f16)
#undef TRELK_SCALAR_FAMILY

float euclidean_f32(const float* a, const float* b, std::size_t n) {
    return std::sqrt(simd::sqdiff_sum(a, b, n));
}

float cosine_f32(const float* a, const float* b, std::size_t n) {
    if (n == 0) return 1.0f;
    const float d = simd::dot(a, b, n);
    const float na = std::sqrt(simd::dot(a, a, n));
    const float nb = std::sqrt(simd::dot(b, b, n));
    if (na == 0.0f || nb == 0.0f) return 1.0f;
    const float norms = na * nb;
    float c = d / norms;
    // Rounding can push c just outside [-1, 1]; a NaN c passes both tests.
    if (c < -1.0f) c = -1.0f;
    if (c > 1.0f) c = 1.0f;
    return 1.0f - c;
}

void quantize_f16(const half* input, std::size_t n, int bits, std::uint8_t* output) {
    const float levels = quantiser_levels(bits);
    for (std::size_t i = 0; i < n; ++i) {
        float v = load(input[i]);
        if (v < 0.0f) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        float w = v * levels;
        w = w + 0.5f;
        output[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(truncate_to_int32(w)) & 0xFFu);
    }
}

void dequantize_f16(const std::uint8_t* input, std::size_t n, int bits, half* output) {
    const float inv = 1.0f / quantiser_levels(bits);
    for (std::size_t i = 0; i < n; ++i) {
        const float code = static_cast<float>(input[i]);
        output[i] = store<half>(code * inv);
    }
}

}  // namespace scalar
}  // namespace trelk::simd
