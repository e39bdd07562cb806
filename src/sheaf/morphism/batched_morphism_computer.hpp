#pragma once

#include <memory>
#include <vector>

#include "sheaf/morphism/sparse_morphism.hpp"

namespace trelk::sheaf::morphism {

// Registered morphisms between stalks, applied to a whole batch of stalk
// vectors at once: each target stalk receives the sum of the images of its
// sources' vectors. All work runs on the caller's thread; one thread at a time.
class BatchedMorphismComputer {
public:
    // cache_block_size below 2 means 1. The batch is walked in blocks of this
    // size, which does not change any result.
    explicit BatchedMorphismComputer(int cache_block_size);
    ~BatchedMorphismComputer();
    BatchedMorphismComputer(BatchedMorphismComputer&&) noexcept;
    BatchedMorphismComputer& operator=(BatchedMorphismComputer&&) noexcept;

    // Validates the morphism (SparseMorphism::validate and its exceptions) and
    // stores a copy under (from_stalk, to_stalk), replacing an earlier one.
    void addMorphism(int from_stalk, int to_stalk, const SparseMorphism& morphism);

    // out becomes one vector per entry of stalk_order (which must be as long as
    // stalk_data): entry i is the single-precision sum, in registry order, of
    // M applied (SparseMorphism::apply) to stalk_data[p] over every registered
    // M from some stalk f to stalk_order[i], where p is the first position of
    // f in stalk_order; sources absent from stalk_order contribute nothing and
    // an entry nothing reaches stays empty. Images of different lengths for one
    // entry throw std::invalid_argument. After an exception out keeps the
    // entries computed before it. out must not be stalk_data.
    void computeBatch(const std::vector<int>& stalk_order, const std::vector<std::vector<float>>& stalk_data,
                      std::vector<std::vector<float>>& out) const;

    // The same sums through raw buffers, for the first num_stalks entries of
    // stalk_order (positions of sources still count over all of it). For
    // entry i, with m the largest to_dim of the morphisms registered into
    // stalk_order[i] (whether or not their sources are present), outputs[i]
    // (m floats) is zeroed and every image is added into its leading to_dim
    // floats; entries with m = 0 are skipped and their pointers never read.
    // inputs[p] must hold the from_dim of every morphism reading it.
    // Before any output is written, throws std::invalid_argument when
    // num_stalks is negative, when stalk_order, inputs or outputs is shorter
    // than num_stalks, or when a contributing source's first position lies
    // beyond inputs; a null output or input pointer throws on reaching it.
    void computeBatchSIMD(const std::vector<int>& stalk_order, const std::vector<const float*>& inputs,
                          const std::vector<float*>& outputs, int num_stalks) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelk::sheaf::morphism
