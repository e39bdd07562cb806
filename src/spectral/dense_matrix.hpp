#pragma once

// Dense matrices of the spectral operators: row-major vectors of rows, the
// same type as the complexes' boundary matrices.

#include <complex>
#include <cstddef>
#include <vector>

#include "core/algebra/cellular_complex.hpp"

namespace trelk::spectral {

using DenseMatrix = algebra::DenseMatrix;
using ComplexMatrix = std::vector<std::vector<std::complex<double>>>;

// Rows x cols zeros.
DenseMatrix zeroMatrix(std::size_t rows, std::size_t cols);

// result[j][i] = input[i][j]: as many rows as the first input row has entries,
// one column per input row; no rows for an input without rows or with an empty
// first row. Entries beyond the first row's length are ignored. Throws
// std::invalid_argument when a row is shorter than the first.
DenseMatrix transposeMatrix(const DenseMatrix& input);

// Checks what a product a * b reads: with p the length of a's first row and q
// that of b's first row, every row of a holds at least p entries and b holds
// at least p rows of at least q entries. Throws std::invalid_argument. Nothing
// is read when a has no rows or p or q is 0, so such operands always pass.
void checkProductShapes(const DenseMatrix& a, const DenseMatrix& b);

// Keeps the first k entries when 0 < k < size; k = 0 keeps everything.
template <typename T>
void keepLeading(std::vector<T>& values, std::size_t k) {
    if (k > 0 && k < values.size()) values.resize(k);
}

}  // namespace trelk::spectral
