#include "sheaf/morphism/batched_morphism_computer.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <unordered_map>

#include "sheaf/morphism/morphism_registry.hpp"

namespace trelk::sheaf::morphism {

namespace {

// Stalk id -> index of its first occurrence.
std::unordered_map<int, std::size_t> firstPositions(const std::vector<int>& stalk_order) {
    std::unordered_map<int, std::size_t> positions;
    positions.reserve(stalk_order.size());
    for (std::size_t i = 0; i < stalk_order.size(); ++i) positions.emplace(stalk_order[i], i);
    return positions;
}

// Calls f(morphism, position) for every registered morphism into `target`
// whose source occurs in the batch, in registry order.
template <typename F>
void forEachContribution(const MorphismRegistry& registry, const std::unordered_map<int, std::size_t>& positions,
                         int target, F&& f) {
    for (const auto& [key, morphism] : registry.entries()) {
        if (key.second != target) continue;
        const auto source = positions.find(key.first);
        if (source != positions.end()) f(morphism, source->second);
    }
}

}  // namespace

struct BatchedMorphismComputer::Impl {
    std::size_t block_size;
    MorphismRegistry registry;
};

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
    out.assign(n, {});
    const auto positions = firstPositions(stalk_order);
    std::vector<float> image;
    for (std::size_t block = 0; block < n; block += impl_->block_size) {
        const std::size_t end = std::min(n, block + impl_->block_size);
        for (std::size_t i = block; i < end; ++i) {
            std::vector<float>& sum = out[i];
            forEachContribution(impl_->registry, positions, stalk_order[i],
                                [&](const SparseMorphism& morphism, std::size_t p) {
                                    morphism.apply(stalk_data[p], image);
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
    const MorphismRegistry& registry = impl_->registry;

    // A source first listed beyond the inputs has no input pointer to read.
    for (std::size_t i = 0; i < count; ++i) {
        forEachContribution(registry, positions, stalk_order[i], [&](const SparseMorphism&, std::size_t p) {
            if (p >= inputs.size()) throw std::invalid_argument(kShortInputs);
        });
    }

    std::vector<float> image;
    for (std::size_t i = 0; i < count; ++i) {
        const int target = stalk_order[i];
        int width = 0;
        for (const auto& [key, morphism] : registry.entries()) {
            if (key.second == target) width = std::max(width, morphism.to_dim);
        }
        if (width == 0) continue;
        float* sum = outputs[i];
        if (sum == nullptr) throw std::invalid_argument("SIMD batch output pointer is null");
        std::fill(sum, sum + width, 0.0f);
        image.resize(static_cast<std::size_t>(width));
        forEachContribution(registry, positions, target, [&](const SparseMorphism& morphism, std::size_t p) {
            if (inputs[p] == nullptr) throw std::invalid_argument("SIMD batch input pointer is null");
            morphism.applySIMD(inputs[p], image.data());
            for (int k = 0; k < morphism.to_dim; ++k) sum[k] += image[k];
        });
    }
}

}  // namespace trelk::sheaf::morphism
