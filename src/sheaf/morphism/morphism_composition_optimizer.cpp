/*
 * Composes row-compressed sparse morphisms along chains of stalks and keeps the results apart from
 * the base morphisms. registerChain fetches each link from the base registry and folds the links
 * left to right through compose. It stores the result only after the whole chain succeeds.
 * getComposed looks in the composite registry before the base one.
 */
#include "sheaf/morphism/morphism_composition_optimizer.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "sheaf/morphism/morphism_registry.hpp"

namespace trelk::sheaf::morphism {

namespace {

// B after A: the matrix product B * A. Row r of the result sums, over the
// entries (q, b) of B's row r in order and the entries (c, a) of A's row q in
// order, the rounded product b * a into column c; its columns are then sorted
// and exact zeros (either sign) dropped, NaN kept.
SparseMorphism compose(const SparseMorphism& a, const SparseMorphism& b) {
    // Validation lets the loops below index row_ptr and col_idx unchecked; the dimension test then
    // makes every column q of b a valid row of a.
    a.validate();
    b.validate();
    if (a.to_dim != b.from_dim) throw std::invalid_argument("Morphism composition dimension mismatch");

    SparseMorphism result;
    result.from_dim = a.from_dim;
    result.to_dim = b.to_dim;
    result.row_ptr.reserve(static_cast<std::size_t>(b.to_dim) + 1);
    result.row_ptr.push_back(0);

    // The map gathers a row's columns in arbitrary order, hence the sort below. For example, a
    // with rows {(1, 2)} and {(0, 3)} and b with the single row {(0, 1), (1, 1)} give the row (0,
    // 3), (1, 2).
    std::unordered_map<int, float> accumulator;
    std::vector<std::pair<int, float>> row;
    for (std::size_t r = 0; r < static_cast<std::size_t>(b.to_dim); ++r) {
        accumulator.clear();
        for (int k = b.row_ptr[r]; k < b.row_ptr[r + 1]; ++k) {
            const int q = b.col_idx[k];
            const float bv = b.values[k];
            for (int j = a.row_ptr[q]; j < a.row_ptr[q + 1]; ++j) {
                const float product = bv * a.values[j];
                accumulator[a.col_idx[j]] += product;
            }
        }
        row.assign(accumulator.begin(), accumulator.end());
        std::sort(row.begin(), row.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [column, value] : row) {
            // Sums that cancel to zero, and -0.0, are dropped; NaN compares unequal to zero and is
            // kept.
            if (value == 0.0f) continue;
            result.col_idx.push_back(column);
            result.values.push_back(value);
        }
        // Checked per row before the cast, so row_ptr never holds a wrapped count.
        if (result.values.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw std::length_error("composed morphism nnz exceeds int range");
        result.row_ptr.push_back(static_cast<int>(result.values.size()));
    }
    return result;
}

}  // namespace

struct MorphismCompositionOptimizer::Impl {
    MorphismRegistry base;
    MorphismRegistry composed;

    const SparseMorphism& link(int from, int to) const {
        const SparseMorphism* found = base.find(from, to);
        if (found == nullptr) throw std::invalid_argument("Cannot compose a chain with a missing morphism");
        return *found;
    }
};

MorphismCompositionOptimizer::MorphismCompositionOptimizer() : impl_(std::make_unique<Impl>()) {}
MorphismCompositionOptimizer::~MorphismCompositionOptimizer() = default;
MorphismCompositionOptimizer::MorphismCompositionOptimizer(MorphismCompositionOptimizer&&) noexcept = default;
MorphismCompositionOptimizer& MorphismCompositionOptimizer::operator=(MorphismCompositionOptimizer&&) noexcept =
    default;

void MorphismCompositionOptimizer::addMorphism(int from, int to, const SparseMorphism& morphism) {
    impl_->base.add(from, to, morphism);
}

void MorphismCompositionOptimizer::registerChain(const std::vector<int>& stalk_chain) {
    if (stalk_chain.size() < 2) return;
    // Links are fetched and composed before anything is stored, so a missing link or a mismatch
    // leaves both registries unchanged; a chain {4, 4} stores a copy of the base (4, 4).
    SparseMorphism composite = impl_->link(stalk_chain[0], stalk_chain[1]);
    for (std::size_t k = 1; k + 1 < stalk_chain.size(); ++k)
        composite = compose(composite, impl_->link(stalk_chain[k], stalk_chain[k + 1]));
    impl_->composed.store(stalk_chain.front(), stalk_chain.back(), std::move(composite));
}

SparseMorphism MorphismCompositionOptimizer::getComposed(int from, int to) const {
    if (const SparseMorphism* composite = impl_->composed.find(from, to)) return *composite;
    if (const SparseMorphism* morphism = impl_->base.find(from, to)) return *morphism;
    return SparseMorphism{};
}

}  // namespace trelk::sheaf::morphism
