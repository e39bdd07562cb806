#pragma once

// Test helpers shared by the kernel tests: the scalar kernels of one element
// family under common names, and bit-level comparisons.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "core/simd/scalar_kernels.hpp"

namespace trelk_test {

using trelk::simd::half;
namespace scalar = trelk::simd::scalar;

// Arithmetic (and reduction result) type of an element type.
template <typename T>
using acc_t = std::conditional_t<std::is_same_v<T, half>, float, T>;

template <typename T>
using bits_of = std::conditional_t<
    sizeof(T) == 8, std::uint64_t,
    std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>;

template <typename T>
bits_of<T> bits(T v) {
    return std::bit_cast<bits_of<T>>(v);
}

template <typename T>
bool is_nan(T v) {
    return std::isnan(static_cast<acc_t<T>>(v));
}

// Equal bits, or both NaN: arithmetic on NaNs may legitimately return either
// operand's payload, so only NaN-ness is compared for computed results.
template <typename T>
bool same_value(T x, T y) {
    return bits(x) == bits(y) || (is_nan(x) && is_nan(y));
}

template <typename T>
std::string show(T v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g (0x%0*llx)", static_cast<double>(v),
                  static_cast<int>(2 * sizeof(T)), static_cast<unsigned long long>(bits(v)));
    return buf;
}

// Checks got == want element by element: exact bits when `exact`, otherwise
// NaN payloads may differ. Reports the first few mismatches with their input.
template <typename T>
void expect_same(const std::vector<T>& got, const std::vector<T>& want, const std::string& what,
                 bool exact = false, const std::vector<T>* input = nullptr) {
    ASSERT_EQ(got.size(), want.size()) << what;
    int reported = 0;
    for (std::size_t i = 0; i < got.size() && reported < 5; ++i) {
        const bool ok = exact ? bits(got[i]) == bits(want[i]) : same_value(got[i], want[i]);
        if (!ok) {
            ++reported;
            ADD_FAILURE() << what << " [" << i << "]: got " << show(got[i]) << ", want "
                          << show(want[i])
                          << (input ? ", input " + show((*input)[i]) : std::string());
        }
    }
}

// The kernels of one family under the double-precision names.
template <typename T>
struct Family;

#define TRELK_TEST_FAMILY(T, SFX)                                \
    template <>                                                  \
    struct Family<T> {                                           \
        static constexpr auto add = &scalar::add##SFX;           \
        static constexpr auto sub = &scalar::sub##SFX;           \
        static constexpr auto mul = &scalar::mul##SFX;           \
        static constexpr auto scale = &scalar::scale##SFX;       \
        static constexpr auto axpy = &scalar::axpy##SFX;         \
        static constexpr auto fmad = &scalar::fmad##SFX;         \
        static constexpr auto reduce_sum = &scalar::reduce_sum##SFX; \
        static constexpr auto reduce_max = &scalar::reduce_max##SFX; \
        static constexpr auto reduce_min = &scalar::reduce_min##SFX; \
        static constexpr auto dot = &scalar::dot##SFX;           \
        static constexpr auto norm2 = &scalar::norm2##SFX;       \
        static constexpr auto sqdiff_sum = &scalar::sqdiff_sum##SFX; \
        static constexpr auto abs = &scalar::abs##SFX;           \
        static constexpr auto neg = &scalar::neg##SFX;           \
        static constexpr auto sqrt = &scalar::sqrt##SFX;         \
        static constexpr auto exp = &scalar::exp##SFX;           \
        static constexpr auto log = &scalar::log##SFX;           \
        static constexpr auto relu = &scalar::relu##SFX;         \
        static constexpr auto sigmoid = &scalar::sigmoid##SFX;   \
        static constexpr auto tanh = &scalar::tanh##SFX;         \
        static constexpr auto min = &scalar::min##SFX;           \
        static constexpr auto max = &scalar::max##SFX;           \
        static constexpr auto clamp = &scalar::clamp##SFX;       \
        static constexpr auto gemv = &scalar::gemv##SFX;         \
        static constexpr auto ger = &scalar::ger##SFX;           \
    };

TRELK_TEST_FAMILY(double, )
TRELK_TEST_FAMILY(float, _f32)
TRELK_TEST_FAMILY(half, _f16)
#undef TRELK_TEST_FAMILY

}  // namespace trelk_test
