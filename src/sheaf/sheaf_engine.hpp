#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "sheaf/point.hpp"

namespace trelk::sheaf {

struct SheafConfig {
    int num_stalks = 0;                      // > 0: buildSheaf requires exactly this many stalks
    int stalk_dimension = 0;                 // > 0: every stalk dimension must equal it
    bool use_parallel = true;                // equal dimensions go through the parallel builder
    bool use_simd = true;                    // carried only
    int num_threads = 0;                     // checked, handed to the builder
    int gpu_batch_size = 256;                // checked (at least 1), otherwise unused
    bool use_memory_pool = true;             // carried only
    std::size_t memory_pool_size = 67108864; // carried only
};

struct SheafResult {
    std::vector<float> cohomology;
    double computation_time_ms = 0.0;
    bool success = false;
};

// One sheaf: stalk positions and dimensions as given, the stalks, and their
// total dimension. The only restriction map is the identity of a stalk onto
// itself, and the cohomology of a cocycle is the cocycle.
class SheafEngine {
public:
    // std::invalid_argument "SheafConfig contains an invalid negative or zero
    // field" when num_stalks, stalk_dimension or num_threads is negative or
    // gpu_batch_size is below 1.
    explicit SheafEngine(const SheafConfig& config);
    ~SheafEngine();
    SheafEngine(SheafEngine&&) noexcept;
    SheafEngine& operator=(SheafEngine&&) noexcept;

    // Checks the lists against each other and the configuration, then replaces
    // the sheaf. With use_parallel set and all dimensions equal the stalks come
    // from a ParallelSheafBuilder (its pseudo-random values; the given
    // positions play no part), otherwise they are zero-filled stalks of the
    // given dimensions with ids 0, 1, ... Any failure, checks or building,
    // leaves the engine exactly as it was.
    void buildSheaf(const std::vector<Point>& stalk_positions, const std::vector<int>& stalk_dimensions);

    // A copy of the cocycle, success true and the time the call took; the
    // cocycle must be as long as the total stalk dimension.
    SheafResult computeCohomology(const std::vector<float>& cocycle) const;

    // The identity restriction of a stalk onto itself: output = input.
    void applyMorphism(int from, int to, const std::vector<float>& input, std::vector<float>& output) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelk::sheaf
