#pragma once

#include <cstddef>
#include <vector>

namespace trelk::sheaf::morphism {

// A restriction map between two stalks in compressed-row form: `to_dim` rows
// over `from_dim` columns. Row r holds the entries k with
// row_ptr[r] <= k < row_ptr[r + 1]; columns within a row may come in any order
// and may repeat (the products sum repeated columns). The invariants are not
// enforced on assignment: every consumer runs validate() first.
struct SparseMorphism {
    int from_dim = 0;
    int to_dim = 0;
    std::vector<int> row_ptr;
    std::vector<int> col_idx;
    std::vector<float> values;

    // Throws on the first broken invariant, in this order (all
    // std::invalid_argument but the length check):
    //   negative dimension; row_ptr not to_dim + 1 long; col_idx and values of
    //   different lengths; row_ptr[0] != 0; more than 2^31 - 1 entries
    //   (std::length_error); last offset != number of entries; then row by
    //   row: the row's end offset below its start or beyond the entries, and
    //   each of its columns outside [0, from_dim).
    // A value-initialised morphism fails the row_ptr length check.
    void validate() const;

    // validate(), then the input-length check of the products: an input of
    // `input_length` floats must hold at least from_dim of them.
    void validateInput(std::size_t input_length) const;

    // output = the to_dim row sums over input (entries beyond from_dim are
    // ignored). Each row sums in single precision from 0 in entry order, every
    // product rounded before it is added. output is replaced only on success;
    // it may be the input vector itself.
    void apply(const std::vector<float>& input, std::vector<float>& output) const;

    // The same row sums, bit for bit, written through output[0 .. to_dim).
    // With to_dim 0 nothing is touched and null pointers are fine; otherwise
    // both must be non-null, input must hold from_dim floats and output
    // to_dim floats, and the two must not overlap. Allocates nothing and
    // writes nothing when it throws.
    void applySIMD(const float* input, float* output) const;

private:
    void rowSums(const float* input, float* output) const;
};

}  // namespace trelk::sheaf::morphism
