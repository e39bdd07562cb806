/*
 * Forwards the element-wise activations and the softmax reductions to the SIMD kernel table,
 * calling simd_init before each table access. Batch normalisation is a plain loop that never
 * touches the table.
 */
#include "core/kernels/nn.hpp"

#include <cmath>

#include "core/simd/kernel_table.hpp"

namespace trelk::nn {

using simd::SIMD;
using simd::simd_init;

void simdReLU(double* x, std::size_t n) {
    simd_init();
    SIMD.relu(x, n);
}

void simdSigmoid(double* x, std::size_t n) {
    simd_init();
    SIMD.sigmoid(x, n);
}

void simdTanh(double* x, std::size_t n) {
    simd_init();
    SIMD.tanh(x, n);
}

void simdBatchNorm(double* x, std::size_t n, double mean, double std_inv) {
    for (std::size_t i = 0; i < n; ++i) x[i] = (x[i] - mean) * std_inv;
}

void simdSoftmax(double* x, std::size_t n) {
    if (n == 0) return;
    simd_init();
    const double m = SIMD.reduce_max(x, n);
    // Subtracting the maximum keeps exp finite for large inputs.
    for (std::size_t i = 0; i < n; ++i) x[i] = std::exp(x[i] - m);
    simd_init();
    const double s = SIMD.reduce_sum(x, n);
    // s is at least 1 for finite inputs, because the maximum element contributes exp(0) = 1 to the
    // sum.
    const double inv = 1.0 / s;
    simd_init();
    SIMD.scale(x, inv, n);
}

}  // namespace trelk::nn
