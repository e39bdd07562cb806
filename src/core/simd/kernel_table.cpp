/*
 * Defines the single process-wide kernel table and fills it with the scalar kernels. simd_init
 * runs trelk_simd_assign_scalar on SIMD through a function-local static, so the fill happens on
 * the first call only and every later call just returns. Detection and naming of instruction-set
 * families stand apart from the table: detect_simd_arch always answers SCALAR, and the table never
 * consults it.
 */
#include "core/simd/kernel_table.hpp"

namespace trelk::simd {

// Namespace-scope storage with no initializer is zero-initialized, so every slot is a null pointer
// until the first simd_init; calling through a slot before then calls a null pointer.
SimdKernelTable SIMD;

void simd_init() {
    // Thread-safe initialisation of the local static runs the fill exactly
    // once; concurrent first callers wait until it has finished.
    static const bool filled = [] {
        trelk_simd_assign_scalar(&SIMD);
        // The bool is never read; it only gives the one-time fill an initializer to run in, and
        // (void)filled keeps the unused-variable warning quiet.
        return true;
    }();
    (void)filled;
}

SimdArch detect_simd_arch() {
    // No processor query is made, so the answer matches the only kernel set this file can install.
    return SimdArch::SCALAR;
}

const char* simd_arch_name(SimdArch arch) {
    // No default label, so a compiler can warn when an enumerator is added without a name here.
    switch (arch) {
        case SimdArch::SCALAR: return "scalar";
        case SimdArch::SSE4_1: return "SSE4.1";
        case SimdArch::AVX2: return "AVX2";
        case SimdArch::AVX512: return "AVX-512";
        case SimdArch::NEON: return "NEON";
        case SimdArch::SVE: return "SVE";
    }
    // Reached only for values outside the six enumerators, for example static_cast<SimdArch>(7).
    return "unknown";
}

}  // namespace trelk::simd

// Replaces the whole table in one aggregate assignment, so every slot is overwritten. With
// designated initialisers, any field left out of the list would be set to null rather than keep
// its old pointer.
extern "C" void trelk_simd_assign_scalar(trelk::simd::SimdKernelTable* table) {
    namespace scalar = trelk::simd::scalar;
    // Designated initialisers must follow the field order, so the compiler
    // checks that each slot gets the kernel of its own name and signature.
    *table = trelk::simd::SimdKernelTable{
        .memcpy = &scalar::memcpy,
        .memset = &scalar::memset,
        .add = &scalar::add,
        .sub = &scalar::sub,
        .mul = &scalar::mul,
        .scale = &scalar::scale,
        .axpy = &scalar::axpy,
        .fmad = &scalar::fmad,
        .reduce_sum = &scalar::reduce_sum,
        .reduce_max = &scalar::reduce_max,
        .reduce_min = &scalar::reduce_min,
        .dot = &scalar::dot,
        .norm2 = &scalar::norm2,
        .sqdiff_sum = &scalar::sqdiff_sum,
        .abs = &scalar::abs,
        .neg = &scalar::neg,
        .sqrt = &scalar::sqrt,
        .exp = &scalar::exp,
        .log = &scalar::log,
        .relu = &scalar::relu,
        .sigmoid = &scalar::sigmoid,
        .tanh = &scalar::tanh,
        .min = &scalar::min,
        .max = &scalar::max,
        .clamp = &scalar::clamp,
        .fmad_f32 = &scalar::fmad_f32,
        .add_f32 = &scalar::add_f32,
        .sub_f32 = &scalar::sub_f32,
        .mul_f32 = &scalar::mul_f32,
        .scale_f32 = &scalar::scale_f32,
        .axpy_f32 = &scalar::axpy_f32,
        .reduce_sum_f32 = &scalar::reduce_sum_f32,
        .reduce_max_f32 = &scalar::reduce_max_f32,
        .reduce_min_f32 = &scalar::reduce_min_f32,
        .dot_f32 = &scalar::dot_f32,
        .norm2_f32 = &scalar::norm2_f32,
        .neg_f32 = &scalar::neg_f32,
        .sqrt_f32 = &scalar::sqrt_f32,
        .exp_f32 = &scalar::exp_f32,
        .log_f32 = &scalar::log_f32,
        .sigmoid_f32 = &scalar::sigmoid_f32,
        .tanh_f32 = &scalar::tanh_f32,
        .abs_f32 = &scalar::abs_f32,
        .relu_f32 = &scalar::relu_f32,
        .min_f32 = &scalar::min_f32,
        .max_f32 = &scalar::max_f32,
        .clamp_f32 = &scalar::clamp_f32,
        .sqdiff_sum_f32 = &scalar::sqdiff_sum_f32,
        .euclidean_f32 = &scalar::euclidean_f32,
        .cosine_f32 = &scalar::cosine_f32,
        .gemv_f32 = &scalar::gemv_f32,
        .ger_f32 = &scalar::ger_f32,
        .add_f16 = &scalar::add_f16,
        .sub_f16 = &scalar::sub_f16,
        .mul_f16 = &scalar::mul_f16,
        .scale_f16 = &scalar::scale_f16,
        .axpy_f16 = &scalar::axpy_f16,
        .fmad_f16 = &scalar::fmad_f16,
        .reduce_sum_f16 = &scalar::reduce_sum_f16,
        .reduce_max_f16 = &scalar::reduce_max_f16,
        .reduce_min_f16 = &scalar::reduce_min_f16,
        .dot_f16 = &scalar::dot_f16,
        .norm2_f16 = &scalar::norm2_f16,
        .neg_f16 = &scalar::neg_f16,
        .sqrt_f16 = &scalar::sqrt_f16,
        .exp_f16 = &scalar::exp_f16,
        .log_f16 = &scalar::log_f16,
        .relu_f16 = &scalar::relu_f16,
        .sigmoid_f16 = &scalar::sigmoid_f16,
        .tanh_f16 = &scalar::tanh_f16,
        .abs_f16 = &scalar::abs_f16,
        .min_f16 = &scalar::min_f16,
        .max_f16 = &scalar::max_f16,
        .clamp_f16 = &scalar::clamp_f16,
        .sqdiff_sum_f16 = &scalar::sqdiff_sum_f16,
        .gemv_f16 = &scalar::gemv_f16,
        .ger_f16 = &scalar::ger_f16,
        .quantize_f16 = &scalar::quantize_f16,
        .dequantize_f16 = &scalar::dequantize_f16,
        .gemv = &scalar::gemv,
        .ger = &scalar::ger,
    };
}
