#pragma once

#include <memory>
#include <vector>

#include "sheaf/morphism/sparse_morphism.hpp"

namespace trelk::sheaf::morphism {

// Registered morphisms between stalks, and composites along chains of stalks
// computed ahead of use. Base morphisms (addMorphism) and composites
// (registerChain) are kept apart: chains read base morphisms only, and adding
// a base morphism leaves earlier composites as they are. One thread at a time.
class MorphismCompositionOptimizer {
public:
    MorphismCompositionOptimizer();
    ~MorphismCompositionOptimizer();
    MorphismCompositionOptimizer(MorphismCompositionOptimizer&&) noexcept;
    MorphismCompositionOptimizer& operator=(MorphismCompositionOptimizer&&) noexcept;

    // Validates the morphism (SparseMorphism::validate and its exceptions) and
    // stores a copy under (from, to), replacing an earlier one.
    void addMorphism(int from, int to, const SparseMorphism& morphism);

    // For a chain s0, s1, ..., sn (n >= 1) stores under (s0, sn) the composite
    // that applies the base morphisms (s0, s1), (s1, s2), ... in turn: the
    // product of their matrices, in single precision with each product rounded
    // before it is added, columns sorted within each row and exact zeros
    // dropped. Chains of fewer than two ids do nothing. Throws
    // std::invalid_argument for a missing link or for a link whose from_dim
    // differs from the to_dim composed so far, std::length_error when the
    // composite has more than 2^31 - 1 entries; a failure changes nothing.
    void registerChain(const std::vector<int>& stalk_chain);

    // A copy of the composite stored under (from, to), else of the base
    // morphism, else a value-initialised SparseMorphism (which fails validate).
    SparseMorphism getComposed(int from, int to) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelk::sheaf::morphism
