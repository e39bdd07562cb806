#pragma once

// The process-wide table of vector kernels.
//
// All vector arithmetic of the system goes through `trelk::simd::SIMD`, a
// plain structure of 81 function pointers. A caller never names a kernel
// directly; it calls `simd_init()` immediately before every read of a slot
// (also when it reads several slots in a row) and calls the kernel through the
// pointer it read. Never cache a slot pointer. For example:
//
//     trelk::simd::simd_init();
//     const double m = trelk::simd::SIMD.reduce_max(x, n);
//     trelk::simd::simd_init();
//     trelk::simd::SIMD.scale(x, 1.0 / m, n);
//
// This build has one kernel set, the portable scalar kernels of
// core/simd/scalar_kernels.hpp, whose comments give the exact semantics of
// every slot (ascending order, one rounding per operation, no fused
// multiply-add, half precision computed in float). Each slot is named after the
// scalar kernel that fills it and has its signature. `SimdArch` and
// `detect_simd_arch` describe the processor only; the table does not consult
// them.
//
// Lifecycle: SIMD has static storage and no initializer, so every slot is null
// until the first `simd_init()`; from then on it holds the scalar kernels for
// the rest of the process and is only read. `simd_init` is safe to call from
// any thread; the fill completes before any call of it returns.
//
// The table, its filler `trelk_simd_assign_scalar` (plain C symbol) and the
// scalar kernels are exported from both Python modules for native callers.

#include <cstddef>
#include <cstdint>

#include "core/simd/scalar_kernels.hpp"

namespace trelk::simd {

// Instruction-set families, for display only.
enum class SimdArch : int {
    SCALAR = 0,
    SSE4_1 = 1,
    AVX2 = 2,
    AVX512 = 3,
    NEON = 4,
    SVE = 5,
};

// 81 slots in a fixed order, part of the exported binary interface:
// 0-24 untyped and double precision, 25-51 single precision (starting with
// fmad_f32), 52-78 half precision, 79-80 the double-precision gemv and ger.
struct SimdKernelTable {
    // -- slots 0-24: untyped and double precision
    void (*memcpy)(void* dst, const void* src, std::size_t bytes);
    void (*memset)(void* dst, int value, std::size_t bytes);
    void (*add)(double* a, const double* b, std::size_t n);
    void (*sub)(double* a, const double* b, std::size_t n);
    void (*mul)(double* a, const double* b, std::size_t n);
    void (*scale)(double* a, double s, std::size_t n);
    void (*axpy)(double alpha, const double* x, double* y, std::size_t n);
    void (*fmad)(const double* a, const double* b, double* c, std::size_t n);
    double (*reduce_sum)(const double* x, std::size_t n);
    double (*reduce_max)(const double* x, std::size_t n);
    double (*reduce_min)(const double* x, std::size_t n);
    double (*dot)(const double* a, const double* b, std::size_t n);
    double (*norm2)(const double* x, std::size_t n);
    double (*sqdiff_sum)(const double* a, const double* b, std::size_t n);
    void (*abs)(double* x, std::size_t n);
    void (*neg)(double* x, std::size_t n);
    void (*sqrt)(double* x, std::size_t n);
    void (*exp)(double* x, std::size_t n);
    void (*log)(double* x, std::size_t n);
    void (*relu)(double* x, std::size_t n);
    void (*sigmoid)(double* x, std::size_t n);
    void (*tanh)(double* x, std::size_t n);
    void (*min)(double* a, const double* b, std::size_t n);
    void (*max)(double* a, const double* b, std::size_t n);
    void (*clamp)(double* x, double lo, double hi, std::size_t n);

    // -- slots 25-51: single precision
    void (*fmad_f32)(const float* a, const float* b, float* c, std::size_t n);
    void (*add_f32)(float* a, const float* b, std::size_t n);
    void (*sub_f32)(float* a, const float* b, std::size_t n);
    void (*mul_f32)(float* a, const float* b, std::size_t n);
    void (*scale_f32)(float* a, float s, std::size_t n);
    void (*axpy_f32)(float alpha, const float* x, float* y, std::size_t n);
    float (*reduce_sum_f32)(const float* x, std::size_t n);
    float (*reduce_max_f32)(const float* x, std::size_t n);
    float (*reduce_min_f32)(const float* x, std::size_t n);
    float (*dot_f32)(const float* a, const float* b, std::size_t n);
    float (*norm2_f32)(const float* x, std::size_t n);
    void (*neg_f32)(float* x, std::size_t n);
    void (*sqrt_f32)(float* x, std::size_t n);
    void (*exp_f32)(float* x, std::size_t n);
    void (*log_f32)(float* x, std::size_t n);
    void (*sigmoid_f32)(float* x, std::size_t n);
    void (*tanh_f32)(float* x, std::size_t n);
    void (*abs_f32)(float* x, std::size_t n);
    void (*relu_f32)(float* x, std::size_t n);
    void (*min_f32)(float* a, const float* b, std::size_t n);
    void (*max_f32)(float* a, const float* b, std::size_t n);
    void (*clamp_f32)(float* x, float lo, float hi, std::size_t n);
    float (*sqdiff_sum_f32)(const float* a, const float* b, std::size_t n);
    float (*euclidean_f32)(const float* a, const float* b, std::size_t n);
    float (*cosine_f32)(const float* a, const float* b, std::size_t n);
    void (*gemv_f32)(float alpha, const float* A, const float* x, float beta, float* y,
                     std::size_t m, std::size_t n);
    void (*ger_f32)(float alpha, const float* x, const float* y, float* A, std::size_t m,
                    std::size_t n);

    // -- slots 52-78: half precision (reductions return float)
    void (*add_f16)(half* a, const half* b, std::size_t n);
    void (*sub_f16)(half* a, const half* b, std::size_t n);
    void (*mul_f16)(half* a, const half* b, std::size_t n);
    void (*scale_f16)(half* a, half s, std::size_t n);
    void (*axpy_f16)(half alpha, const half* x, half* y, std::size_t n);
    void (*fmad_f16)(const half* a, const half* b, half* c, std::size_t n);
    float (*reduce_sum_f16)(const half* x, std::size_t n);
    float (*reduce_max_f16)(const half* x, std::size_t n);
    float (*reduce_min_f16)(const half* x, std::size_t n);
    float (*dot_f16)(const half* a, const half* b, std::size_t n);
    float (*norm2_f16)(const half* x, std::size_t n);
    void (*neg_f16)(half* x, std::size_t n);
    void (*sqrt_f16)(half* x, std::size_t n);
    void (*exp_f16)(half* x, std::size_t n);
    void (*log_f16)(half* x, std::size_t n);
    void (*relu_f16)(half* x, std::size_t n);
    void (*sigmoid_f16)(half* x, std::size_t n);
    void (*tanh_f16)(half* x, std::size_t n);
    void (*abs_f16)(half* x, std::size_t n);
    void (*min_f16)(half* a, const half* b, std::size_t n);
    void (*max_f16)(half* a, const half* b, std::size_t n);
    void (*clamp_f16)(half* x, half lo, half hi, std::size_t n);
    float (*sqdiff_sum_f16)(const half* a, const half* b, std::size_t n);
    void (*gemv_f16)(half alpha, const half* A, const half* x, half beta, half* y,
                     std::size_t m, std::size_t n);
    void (*ger_f16)(half alpha, const half* x, const half* y, half* A, std::size_t m,
                    std::size_t n);
    void (*quantize_f16)(const half* input, std::size_t n, int bits, std::uint8_t* output);
    void (*dequantize_f16)(const std::uint8_t* input, std::size_t n, int bits, half* output);

    // -- slots 79-80: double-precision matrix kernels
    void (*gemv)(double alpha, const double* A, const double* x, double beta, double* y,
                 std::size_t m, std::size_t n);
    void (*ger)(double alpha, const double* x, const double* y, double* A, std::size_t m,
                std::size_t n);
};

inline constexpr std::size_t kSimdKernelCount = 81;
static_assert(sizeof(SimdKernelTable) == kSimdKernelCount * sizeof(void (*)()),
              "the kernel table holds exactly its function pointers");

// The one process-wide table; all slots null until simd_init().
extern SimdKernelTable SIMD;

// Fills SIMD with the scalar kernels on the first call in the process; every
// later call returns at once. Call it before each read of a slot.
void simd_init();

// Always SimdArch::SCALAR in this build, whatever the processor.
SimdArch detect_simd_arch();

// "scalar", "SSE4.1", "AVX2", "AVX-512", "NEON", "SVE"; "unknown" for any
// other value. The pointer is to static storage.
const char* simd_arch_name(SimdArch arch);

}  // namespace trelk::simd

// Stores the 81 scalar kernels into `table`, each into the slot of the same
// name. Works on any table object; simd_init() uses it on SIMD.
extern "C" void trelk_simd_assign_scalar(trelk::simd::SimdKernelTable* table);
