#include "spectral/dense_matrix.hpp"

#include <stdexcept>

namespace trelk::spectral {

DenseMatrix zeroMatrix(std::size_t rows, std::size_t cols) {
    return DenseMatrix(rows, std::vector<double>(cols, 0.0));
}

DenseMatrix transposeMatrix(const DenseMatrix& input) {
    if (input.empty() || input.front().empty()) return {};
    const std::size_t rows = input.size();
    const std::size_t cols = input.front().size();
    for (const auto& row : input) {
        if (row.size() < cols) throw std::invalid_argument("matrix transpose requires rows at least as long as the first");
    }
    DenseMatrix result = zeroMatrix(cols, rows);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) result[j][i] = input[i][j];
    }
    return result;
}

void checkProductShapes(const DenseMatrix& a, const DenseMatrix& b) {
    if (a.empty() || b.empty()) return;
    const std::size_t p = a.front().size();
    const std::size_t q = b.front().size();
    if (p == 0 || q == 0) return;
    bool fits = b.size() >= p;
    for (const auto& row : a) fits = fits && row.size() >= p;
    for (std::size_t j = 0; fits && j < p; ++j) fits = b[j].size() >= q;
    if (!fits) throw std::invalid_argument("matrix product operands have incompatible shapes");
}

}  // namespace trelk::spectral
