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

// Dense products a * b: r = |a| rows of q = |b[0]| entries (0 when b has no
// rows), each entry accumulated over the ascending inner index up to
// p = |a[0]|. Every row of a must hold at least p entries and b at least p
// rows of at least q entries, else std::invalid_argument; nothing is read, so
// any operands pass, when r, p or q is 0.
//
// plainProduct adds every term; skippingProduct skips the zero entries of a
// and adds v * (row j of b) through the kernel table's axpy, so a zero that
// meets a non-finite entry of b gives no NaN there.
DenseMatrix plainProduct(const DenseMatrix& a, const DenseMatrix& b);
DenseMatrix skippingProduct(const DenseMatrix& a, const DenseMatrix& b);

// Keeps the first k entries when 0 < k < size; k = 0 keeps everything.
template <typename T>
void keepLeading(std::vector<T>& values, std::size_t k) {
    if (k > 0 && k < values.size()) values.resize(k);
}

}  // namespace trelk::spectral
