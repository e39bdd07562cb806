/*
 * Checks and applies a morphism stored as a row-compressed matrix of to_dim rows over from_dim
 * columns. apply and applySIMD both validate on each call. Both then compute each output element
 * through rowSums as the single-precision sum of a row's products.
 */
#include "sheaf/morphism/sparse_morphism.hpp"

#include <limits>
#include <stdexcept>

namespace trelk::sheaf::morphism {

void SparseMorphism::validate() const {
    if (from_dim < 0 || to_dim < 0) throw std::invalid_argument("SparseMorphism dimensions must be non-negative");
    // The size check comes first, so row_ptr holds at least one element before front() and back()
    // are read.
    if (row_ptr.size() != static_cast<std::size_t>(to_dim) + 1)
        throw std::invalid_argument("SparseMorphism row_ptr size must equal to_dim + 1");
    if (col_idx.size() != values.size()) throw std::invalid_argument("SparseMorphism col_idx and values sizes differ");
    if (row_ptr.front() != 0) throw std::invalid_argument("SparseMorphism row_ptr endpoints are inconsistent");
    // The range check comes before the cast to int, so nnz cannot wrap.
    if (values.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("SparseMorphism nnz exceeds int range");
    const int nnz = static_cast<int>(values.size());
    if (row_ptr.back() != nnz) throw std::invalid_argument("SparseMorphism row_ptr endpoints are inconsistent");
    for (std::size_t r = 0; r < static_cast<std::size_t>(to_dim); ++r) {
        // With row_ptr[0] = 0 and each step non-decreasing and at most nnz, every k below indexes
        // col_idx within bounds.
        if (row_ptr[r + 1] < row_ptr[r] || row_ptr[r + 1] > nnz)
            throw std::invalid_argument("SparseMorphism row_ptr must be monotonic and in range");
        for (int k = row_ptr[r]; k < row_ptr[r + 1]; ++k) {
            if (col_idx[k] < 0 || col_idx[k] >= from_dim)
                throw std::invalid_argument("SparseMorphism column index is out of range");
        }
    }
}

void SparseMorphism::validateInput(std::size_t input_length) const {
    validate();
    if (input_length < static_cast<std::size_t>(from_dim))
        throw std::invalid_argument("SparseMorphism input is smaller than from_dim");
}

void SparseMorphism::rowSums(const float* input, float* output) const {
    for (std::size_t r = 0; r < static_cast<std::size_t>(to_dim); ++r) {
        float sum = 0.0f;
        for (int k = row_ptr[r]; k < row_ptr[r + 1]; ++k) {
            const float product = values[k] * input[col_idx[k]];
            sum += product;
        }
        // A row without entries gives 0.
        output[r] = sum;
    }
}

void SparseMorphism::apply(const std::vector<float>& input, std::vector<float>& output) const {
    validateInput(input.size());
    // The sums go to a temporary that replaces output only at the end, so a throw leaves output as
    // it was.
    std::vector<float> sums(static_cast<std::size_t>(to_dim));
    rowSums(input.data(), sums.data());
    output = std::move(sums);
}

void SparseMorphism::applySIMD(const float* input, float* output) const {
    validate();
    // With no rows nothing is written, so null pointers pass in that case; the input's length
    // cannot be checked through a raw pointer.
    if (to_dim == 0) return;
    if (input == nullptr || output == nullptr)
        throw std::invalid_argument("SparseMorphism SIMD input and output pointers must be non-null");
    rowSums(input, output);
}

}  // namespace trelk::sheaf::morphism
