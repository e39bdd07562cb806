/*
 * Implements the dense matrix helpers: zero fill, transpose, and two products that share one shape
 * check. productShape reads r, p and q from a's row count, a's first row and b's first row, and
 * validates the operands only when all three are non-zero. Both products then fill a zero r x q
 * result: plainProduct sums every term of each entry, while skippingProduct adds whole rows of b
 * into each result row through the kernel table's axpy, skipping zero entries of a.
 */
#include "spectral/dense_matrix.hpp"

#include <stdexcept>

#include "core/simd/kernel_table.hpp"

namespace trelk::spectral {

DenseMatrix zeroMatrix(std::size_t rows, std::size_t cols) {
    return DenseMatrix(rows, std::vector<double>(cols, 0.0));
}

DenseMatrix transposeMatrix(const DenseMatrix& input) {
    // Checked before anything else is read: an input with no rows, or with an empty first row,
    // gives an empty matrix without any row-length check.
    if (input.empty() || input.front().empty()) return {};
    const std::size_t rows = input.size();
    const std::size_t cols = input.front().size();
    for (const auto& row : input) {
        if (row.size() < cols) {
            throw std::invalid_argument("matrix transpose requires rows at least as long as the first");
        }
    }
    DenseMatrix result = zeroMatrix(cols, rows);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) result[j][i] = input[i][j];
    }
    return result;
}

namespace {

struct ProductShape {
    std::size_t r, p, q;
};

ProductShape productShape(const DenseMatrix& a, const DenseMatrix& b) {
    const ProductShape shape{a.size(), a.empty() ? 0 : a.front().size(), b.empty() ? 0 : b.front().size()};
    if (shape.r == 0 || shape.p == 0 || shape.q == 0) return shape;
    bool fits = b.size() >= shape.p;
    for (const auto& row : a) fits = fits && row.size() >= shape.p;
    for (std::size_t j = 0; fits && j < shape.p; ++j) fits = b[j].size() >= shape.q;
    if (!fits) throw std::invalid_argument("matrix product operands have incompatible shapes");
    return shape;
}

}  // namespace

DenseMatrix plainProduct(const DenseMatrix& a, const DenseMatrix& b) {
    const auto [r, p, q] = productShape(a, b);
    DenseMatrix result = zeroMatrix(r, q);
    // With p or q at 0 the shape check was skipped, so no entry is read and the zero matrix is the
    // whole answer.
    if (p == 0 || q == 0) return result;
    for (std::size_t i = 0; i < r; ++i) {
        for (std::size_t j = 0; j < q; ++j) {
            double sum = 0.0;
            for (std::size_t t = 0; t < p; ++t) sum += a[i][t] * b[t][j];
            result[i][j] = sum;
        }
    }
    return result;
}

DenseMatrix skippingProduct(const DenseMatrix& a, const DenseMatrix& b) {
    const auto [r, p, q] = productShape(a, b);
    DenseMatrix result = zeroMatrix(r, q);
    if (p == 0 || q == 0) return result;
    for (std::size_t i = 0; i < r; ++i) {
        for (std::size_t j = 0; j < p; ++j) {
            const double v = a[i][j];
            if (v == 0.0) continue;
            // Called before every axpy so the kernel table is ready; productShape guarantees
            // result[i] and b[j] both hold at least q entries.
            simd::simd_init();
            simd::SIMD.axpy(v, b[j].data(), result[i].data(), q);
        }
    }
    return result;
}

}  // namespace trelk::spectral
