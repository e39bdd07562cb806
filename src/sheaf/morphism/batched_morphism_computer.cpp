/*
 * Applies the registered morphisms to a batch of stalk vectors, summing into each entry the images
 * of every source present in the batch. Both batch methods first build two lookups: each stalk
 * id's first position, and the morphisms grouped by target. forEachContribution then passes each
 * matching morphism and its source position to a callback that applies and accumulates.
 * computeBatchSIMD checks counts and source positions before it writes any caller buffer.
 */
#include "sheaf/morphism/batched_morphism_computer.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sheaf/morphism/morphism_registry.hpp"

namespace trelk::sheaf::morphism {

namespace {

// Stalk id -> index of its first occurrence.
std::unordered_map<int, std::size_t> firstPositions(const std::vector<int>& stalk_order) {
    std::unordered_map<int, std::size_t> positions;
    positions.reserve(stalk_order.size());
    // emplace keeps an existing key, so a repeated id keeps its first index: order {5, 7, 5} maps
    // 5 to 0 and 7 to 1.
    for (std::size_t i = 0; i < stalk_order.size(); ++i) positions.emplace(stalk_order[i], i);
    return positions;
}

// The registered morphisms into each target stalk, with their sources, in
// registry order: one pass over the registry instead of one per target.
using Incoming = std::unordered_map<int, std::vector<std::pair<int, const SparseMorphism*>>>;

Incoming incomingMorphisms(const MorphismRegistry& registry) {
    Incoming incoming;
    // The pointers address the registry's own entries and are used only within the call that
    // builds them.
    for (const auto& [key, morphism] : registry.entries()) incoming[key.second].emplace_back(key.first, &morphism);
    return incoming;
}

// The morphisms into `target`, or null when none is registered.
const Incoming::mapped_type* into(const Incoming& incoming, int target) {
    const auto found = incoming.find(target);
    return found == incoming.end() ? nullptr : &found->second;
}

// Calls f(morphism, position) for every registered morphism into `target`
// whose source occurs in the batch, in registry order.
template <typename F>
void forEachContribution(const Incoming& incoming, const std::unordered_map<int, std::size_t>& positions, int target,
                         F&& f) {
    const auto* morphisms = into(incoming, target);
    if (morphisms == nullptr) return;
    for (const auto& [from, morphism] : *morphisms) {
        const auto source = positions.find(from);
        if (source != positions.end()) f(*morphism, source->second);
    }
}

}  // namespace

struct BatchedMorphismComputer::Impl {
    std::size_t block_size;
    MorphismRegistry registry;
};

// Clamping to at least 1 keeps the block loop below advancing; -3, 0 and 1 all give 1.
BatchedMorphismComputer::BatchedMorphismComputer(int cache_block_size)
    : impl_(std::make_unique<Impl>(Impl{cache_block_size < 2 ? 1 : static_cast<std::size_t>(cache_block_size), {}})) {}

BatchedMorphismComputer::~BatchedMorphismComputer() = default;
BatchedMorphismComputer::BatchedMorphismComputer(BatchedMorphismComputer&&) noexcept = default;
BatchedMorphismComputer& BatchedMorphismComputer::operator=(BatchedMorphismComputer&&) noexcept = default;

void BatchedMorphismComputer::addMorphism(int from_stalk, int to_stalk, const SparseMorphism& morphism) {
    impl_->registry.add(from_stalk, to_stalk, morphism);
}

void BatchedMorphismComputer::computeBatch(const std::vector<int>& stalk_order,
                                           const std::vector<std::vector<float>>& stalk_data,
                                           std::vector<std::vector<float>>& out) const {
    if (stalk_order.size() != stalk_data.size())
        throw std::invalid_argument("stalk_order and stalk_data sizes differ");
    const std::size_t n = stalk_order.size();
    // assign discards whatever out held, so an entry no morphism reaches comes out empty.
    out.assign(n, {});
    const auto positions = firstPositions(stalk_order);
    const auto incoming = incomingMorphisms(impl_->registry);
    std::vector<float> image;
    // With n = 5 and block size 2 the blocks are [0, 2), [2, 4) and [4, 5); each entry is visited
    // exactly once.
    for (std::size_t block = 0; block < n; block += impl_->block_size) {
        const std::size_t end = std::min(n, block + impl_->block_size);
        for (std::size_t i = block; i < end; ++i) {
            std::vector<float>& sum = out[i];
            forEachContribution(incoming, positions, stalk_order[i],
                                [&](const SparseMorphism& morphism, std::size_t p) {
                                    // apply validates on every call and replaces image whole, so
                                    // the shared buffer carries nothing from one contribution to
                                    // the next.
                                    morphism.apply(stalk_data[p], image);
                                    // The first image is copied so the sum takes its length. For
                                    // example, order {1, 2} with M from 1 to 2 and N from 2 to 2
                                    // gives out[0] empty and out[1] = M(data[0]) + N(data[1]).
                                    if (sum.empty()) {
                                        sum = image;
                                    } else if (sum.size() != image.size()) {
                                        throw std::invalid_argument(
                                            "Batched morphism outputs for a stalk have inconsistent dimensions");
                                    } else {
                                        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += image[k];
                                    }
                                });
        }
    }
}

void BatchedMorphismComputer::computeBatchSIMD(const std::vector<int>& stalk_order,
                                               const std::vector<const float*>& inputs,
                                               const std::vector<float*>& outputs, int num_stalks) const {
    constexpr const char* kShortInputs = "SIMD batch inputs are smaller than num_stalks";
    if (num_stalks < 0) throw std::invalid_argument(kShortInputs);
    const auto count = static_cast<std::size_t>(num_stalks);
    if (stalk_order.size() < count || inputs.size() < count || outputs.size() < count)
        throw std::invalid_argument(kShortInputs);
    const auto positions = firstPositions(stalk_order);
    const auto incoming = incomingMorphisms(impl_->registry);

    // A source first listed beyond the inputs has no input pointer to read.
    for (std::size_t i = 0; i < count; ++i) {
        // This pass only checks, so a short inputs vector throws before any output is touched;
        // positions span all of stalk_order, which may be longer than inputs.
        forEachContribution(incoming, positions, stalk_order[i], [&](const SparseMorphism&, std::size_t p) {
            if (p >= inputs.size()) throw std::invalid_argument(kShortInputs);
        });
    }

    std::vector<float> image;
    for (std::size_t i = 0; i < count; ++i) {
        const int target = stalk_order[i];
        const auto* morphisms = into(incoming, target);
        if (morphisms == nullptr) continue;
        int width = 0;
        // Morphisms whose sources are absent still count toward the width, so the zeroed span does
        // not depend on which sources the batch holds.
        for (const auto& [from, morphism] : *morphisms) width = std::max(width, morphism->to_dim);
        if (width == 0) continue;
        float* sum = outputs[i];
        if (sum == nullptr) throw std::invalid_argument("SIMD batch output pointer is null");
        std::fill(sum, sum + width, 0.0f);
        // No to_dim exceeds width, so applySIMD stays inside image.
        image.resize(static_cast<std::size_t>(width));
        forEachContribution(incoming, positions, target, [&](const SparseMorphism& morphism, std::size_t p) {
            // This runs after the output was zeroed, so a null input leaves that output cleared.
            if (inputs[p] == nullptr) throw std::invalid_argument("SIMD batch input pointer is null");
            morphism.applySIMD(inputs[p], image.data());
            // A narrower image adds only into its leading to_dim floats; the rest keeps earlier
            // sums or zero.
            for (int k = 0; k < morphism.to_dim; ++k) sum[k] += image[k];
        });
    }
}

}  // namespace trelk::sheaf::morphism
