/*
 * Implements the float bump pool with one vector and a count of floats handed out. Allocation
 * moves the count forward and grows the vector when a request does not fit.
 */
#include "sheaf/morphism/morphism_memory_pool.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace trelk::sheaf::morphism {

namespace {

constexpr std::size_t kDefaultBytes = 1048576;

}  // namespace

struct MorphismMemoryPool::Impl {
    std::vector<float> buffer;
    std::size_t used = 0;
};

MorphismMemoryPool::MorphismMemoryPool(std::size_t initial_size) : impl_(std::make_unique<Impl>()) {
    const std::size_t bytes = initial_size == 0 ? kDefaultBytes : initial_size;
    // Bytes round down to whole floats: 10 bytes give 2 floats, while 3 bytes give 0, which is
    // raised to 1.
    impl_->buffer.resize(std::max<std::size_t>(bytes / sizeof(float), 1));
}

MorphismMemoryPool::~MorphismMemoryPool() = default;
MorphismMemoryPool::MorphismMemoryPool(MorphismMemoryPool&&) noexcept = default;
MorphismMemoryPool& MorphismMemoryPool::operator=(MorphismMemoryPool&&) noexcept = default;

float* MorphismMemoryPool::allocateMorphism(int nnz) {
    if (nnz < 0) throw std::invalid_argument("Morphism allocation size must be non-negative");
    std::vector<float>& buffer = impl_->buffer;
    // used never exceeds the buffer's length, so need cannot wrap.
    const std::size_t need = impl_->used + static_cast<std::size_t>(nnz);
    if (need > buffer.size()) {
        // Example: with 4 floats and 3 used, nnz 6 needs 9; doubling gives 8, so the buffer
        // becomes 9 floats. The guard keeps the doubling from wrapping.
        const std::size_t doubled =
            buffer.size() > std::numeric_limits<std::size_t>::max() / 2 ? std::numeric_limits<std::size_t>::max()
                                                                       : 2 * buffer.size();
        // resize() changes nothing when it throws (floats copy without throwing).
        buffer.resize(std::max(need, doubled));
    }
    float* block = buffer.data() + impl_->used;
    // used moves only after any growth has succeeded, so a throw leaves it as it was.
    impl_->used = need;
    return block;
}

void MorphismMemoryPool::reset() { impl_->used = 0; }

}  // namespace trelk::sheaf::morphism
