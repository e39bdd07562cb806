#pragma once

#include <cstddef>
#include <memory>

namespace trelk::sheaf::morphism {

// A bump pool of floats for morphism values. Blocks are handed out one after
// another from a zero-filled buffer; nothing is freed until reset(), which
// makes the whole buffer available again (keeping its length and contents).
// Used from one thread at a time.
class MorphismMemoryPool {
public:
    // A buffer of initial_size / 4 floats (at least one); 0 bytes means 1 MiB.
    explicit MorphismMemoryPool(std::size_t initial_size);
    ~MorphismMemoryPool();
    MorphismMemoryPool(MorphismMemoryPool&&) noexcept;
    MorphismMemoryPool& operator=(MorphismMemoryPool&&) noexcept;

    // The next nnz floats. When they do not fit, the buffer first grows to
    // max(used + nnz, 2 * length) floats: the new floats are zero, the old ones
    // keep their values and move, so every block handed out before is
    // invalidated. nnz 0 reserves nothing and returns the end of the used
    // region, which may be the end of the buffer: that block has no float to
    // read. A negative nnz (std::invalid_argument) or a failed growth
    // (std::bad_alloc, std::length_error) changes nothing.
    float* allocateMorphism(int nnz);

    // Hands the whole buffer out again from its start.
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelk::sheaf::morphism
