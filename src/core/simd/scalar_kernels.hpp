#pragma once

// Portable vector kernels over raw arrays: element-wise arithmetic, reductions,
// activation functions, two matrix kernels and a byte quantiser, in double
// (no suffix), single (`_f32`) and half (`_f16`) precision.
//
// Callers inside the system reach these kernels only through the kernel table
// (core/simd/kernel_table.hpp); the names are exported for native callers too.
//
// Reproducibility: every kernel walks its arrays in ascending index order and
// rounds after every single operation in the element type's IEEE 754
// arithmetic. A product and the sum it feeds are two roundings (never a fused
// multiply-add), sums are never regrouped, so the same input always gives the
// same bits. Reductions keep one running accumulator per result.
//
// Half precision: every half element and half scalar argument is widened
// exactly to float, the formula runs in float, and a value stored into a half
// array is rounded to half once (to nearest, ties to even; overflow gives
// infinity). The half reductions accumulate in float and return float.
//
// Kernels do not allocate, do not throw, keep no state, and check neither
// pointers, counts nor overlap. A count of 0 touches no element; reductions
// then return their empty value (+0, and 0 for reduce_max/reduce_min).

#include <cstddef>
#include <cstdint>

namespace trelk::simd {

// IEEE 754 binary16.
using half = _Float16;

namespace scalar {

// ---- untyped ---------------------------------------------------------------

// Copies `bytes` bytes in ascending order. The result equals a forward
// byte-by-byte copy also when the ranges overlap: with the destination k bytes
// after the source, the first k source bytes repeat through the destination.
void memcpy(void* dst, const void* src, std::size_t bytes);
// Sets every byte to `value` converted to unsigned char.
void memset(void* dst, int value, std::size_t bytes);

// ---- double precision ----------------------------------------------------
// In-place arrays come first unless noted; n is the element count.

void add(double* a, const double* b, std::size_t n);         // a[i] = a[i] + b[i]
void sub(double* a, const double* b, std::size_t n);         // a[i] = a[i] - b[i]
void mul(double* a, const double* b, std::size_t n);         // a[i] = a[i] * b[i]
void scale(double* a, double s, std::size_t n);              // a[i] = a[i] * s
void axpy(double alpha, const double* x, double* y, std::size_t n);       // y[i] += alpha * x[i]
void fmad(const double* a, const double* b, double* c, std::size_t n);    // c[i] += a[i] * b[i]
double reduce_sum(const double* x, std::size_t n);
// First element, then replaced by any later element that is greater (smaller);
// a NaN first element stays the result, later NaNs are never taken.
double reduce_max(const double* x, std::size_t n);
double reduce_min(const double* x, std::size_t n);
double dot(const double* a, const double* b, std::size_t n);
double norm2(const double* x, std::size_t n);                // sqrt(sum of x[i] * x[i])
double sqdiff_sum(const double* a, const double* b, std::size_t n);       // sum of (a[i] - b[i])^2
void abs(double* x, std::size_t n);                          // clears the sign bit (NaNs too)
void neg(double* x, std::size_t n);                          // flips the sign bit (NaNs too)
void sqrt(double* x, std::size_t n);
void exp(double* x, std::size_t n);                          // libm exp
void log(double* x, std::size_t n);                          // libm log
void relu(double* x, std::size_t n);                         // x < 0 -> +0; -0 and NaN unchanged
void sigmoid(double* x, std::size_t n);                      // 1 / (1 + exp(-x))
void tanh(double* x, std::size_t n);                         // libm tanh
void min(double* a, const double* b, std::size_t n);         // a[i] < b[i] ? a[i] : b[i]
void max(double* a, const double* b, std::size_t n);         // a[i] > b[i] ? a[i] : b[i]
// v = x < lo ? lo : x; x = v > hi ? hi : v.
void clamp(double* x, double lo, double hi, std::size_t n);
// y = alpha * A * x + beta * y with A row-major m x n. y is scaled by beta
// first unless beta == 1; then each row sum s (ascending columns) is added as
// y[r] = y[r] + alpha * s.
void gemv(double alpha, const double* A, const double* x, double beta, double* y,
          std::size_t m, std::size_t n);
// A[r][c] = A[r][c] + (alpha * x[r]) * y[c], the product alpha * x[r] rounded
// first; A is row-major m x n.
void ger(double alpha, const double* x, const double* y, double* A, std::size_t m, std::size_t n);

// ---- single precision ------------------------------------------------------

void add_f32(float* a, const float* b, std::size_t n);
void sub_f32(float* a, const float* b, std::size_t n);
void mul_f32(float* a, const float* b, std::size_t n);
void scale_f32(float* a, float s, std::size_t n);
void axpy_f32(float alpha, const float* x, float* y, std::size_t n);
void fmad_f32(const float* a, const float* b, float* c, std::size_t n);
float reduce_sum_f32(const float* x, std::size_t n);
float reduce_max_f32(const float* x, std::size_t n);
float reduce_min_f32(const float* x, std::size_t n);
float dot_f32(const float* a, const float* b, std::size_t n);
float norm2_f32(const float* x, std::size_t n);
float sqdiff_sum_f32(const float* a, const float* b, std::size_t n);
void abs_f32(float* x, std::size_t n);
void neg_f32(float* x, std::size_t n);
void sqrt_f32(float* x, std::size_t n);
void exp_f32(float* x, std::size_t n);                       // libm expf
void log_f32(float* x, std::size_t n);                       // libm logf
void relu_f32(float* x, std::size_t n);
void sigmoid_f32(float* x, std::size_t n);
void tanh_f32(float* x, std::size_t n);                      // libm tanhf
void min_f32(float* a, const float* b, std::size_t n);
void max_f32(float* a, const float* b, std::size_t n);
void clamp_f32(float* x, float lo, float hi, std::size_t n);
void gemv_f32(float alpha, const float* A, const float* x, float beta, float* y,
              std::size_t m, std::size_t n);
void ger_f32(float alpha, const float* x, const float* y, float* A, std::size_t m, std::size_t n);
// sqrt(sqdiff_sum_f32(a, b, n)).
float euclidean_f32(const float* a, const float* b, std::size_t n);
// Cosine distance 1 - c, c = dot(a, b) / (|a| |b|) clamped to [-1, 1], from
// three separate ascending passes; 1 when n is 0 or either norm is 0.
float cosine_f32(const float* a, const float* b, std::size_t n);

// ---- half precision (computed in float, rounded once per store) -------------

void add_f16(half* a, const half* b, std::size_t n);
void sub_f16(half* a, const half* b, std::size_t n);
void mul_f16(half* a, const half* b, std::size_t n);
void scale_f16(half* a, half s, std::size_t n);
void axpy_f16(half alpha, const half* x, half* y, std::size_t n);
void fmad_f16(const half* a, const half* b, half* c, std::size_t n);
float reduce_sum_f16(const half* x, std::size_t n);
float reduce_max_f16(const half* x, std::size_t n);
float reduce_min_f16(const half* x, std::size_t n);
float dot_f16(const half* a, const half* b, std::size_t n);
float norm2_f16(const half* x, std::size_t n);
float sqdiff_sum_f16(const half* a, const half* b, std::size_t n);
void abs_f16(half* x, std::size_t n);
void neg_f16(half* x, std::size_t n);
void sqrt_f16(half* x, std::size_t n);
void exp_f16(half* x, std::size_t n);                        // libm expf
void log_f16(half* x, std::size_t n);                        // libm logf
void relu_f16(half* x, std::size_t n);
void sigmoid_f16(half* x, std::size_t n);
void tanh_f16(half* x, std::size_t n);                       // libm tanhf
void min_f16(half* a, const half* b, std::size_t n);
void max_f16(half* a, const half* b, std::size_t n);
void clamp_f16(half* x, half lo, half hi, std::size_t n);
// The beta scaling rounds each y[r] to half; the row sum stays in float and
// y[r] + alpha * s is rounded to half once.
void gemv_f16(half alpha, const half* A, const half* x, half beta, half* y,
              std::size_t m, std::size_t n);
void ger_f16(half alpha, const half* x, const half* y, half* A, std::size_t m, std::size_t n);
// One byte per element: v clamped to [0, 1] (NaN passes), w = v * levels + 0.5
// in float, truncated to a saturating int32 (NaN gives 0), low eight bits
// stored; levels = 2^bits - 1. Bits outside 0..31 count as the nearest of 0
// and 31.
void quantize_f16(const half* input, std::size_t n, int bits, std::uint8_t* output);
// output[i] = half(float(code) * (1 / levels)), the reciprocal rounded once to
// float; bits as in quantize_f16 (bits 0 gives NaN for code 0, inf otherwise).
void dequantize_f16(const std::uint8_t* input, std::size_t n, int bits, half* output);

}  // namespace scalar
}  // namespace trelk::simd
