#pragma once

// In-place neural-network primitives over double arrays.
//
// ReLU, sigmoid and tanh run the kernel table's slots of the same name;
// batch normalisation is a direct loop; softmax reads the maximum and the sum
// through the table, calls libm exp directly and scales by one reciprocal.
// Nothing is checked: a null pointer is fine with n = 0, any other mismatch
// between pointer and count is the caller's fault.

#include <cstddef>

namespace trelk::nn {

// x < 0 -> +0.0; -0.0 and NaN stay.
void simdReLU(double* x, std::size_t n);
// 1 / (1 + exp(-x)).
void simdSigmoid(double* x, std::size_t n);
// libm tanh.
void simdTanh(double* x, std::size_t n);
// x[i] = (x[i] - mean) * std_inv; no epsilon, the caller passes 1 / std.
void simdBatchNorm(double* x, std::size_t n, double mean, double std_inv);
// Softmax over all n elements taken as one sequence: m = max, e = exp(x - m),
// s = sum e, x = e * (1 / s) (which may differ in the last bit from e / s).
// n = 0 touches nothing.
void simdSoftmax(double* x, std::size_t n);

}  // namespace trelk::nn
