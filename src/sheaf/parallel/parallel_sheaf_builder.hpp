#pragma once

#include <memory>
#include <vector>

#include "sheaf/parallel/stalk_data.hpp"

namespace trelk::sheaf::parallel {

// Builds `num_stalks` stalks of one common dimension with deterministic
// pseudo-random contents, places them on a grid of 10 x 10 layers, indexes the
// positions in a spatial hash of cell size 1 and counts neighbours there.
// Everything runs on the caller's thread: `num_threads` and `use_simd` are
// carried only. The positions, hash, neighbour total and checksum stay inside.
class ParallelSheafBuilder {
public:
    struct SheafConfig {
        int num_stalks = 0;
        int stalk_dimension = 0;
        bool use_simd = true;
        int num_threads = 0;
    };

    // std::invalid_argument "<field> must be non-negative" for the first
    // negative of num_stalks, stalk_dimension, num_threads.
    explicit ParallelSheafBuilder(const SheafConfig& config);
    ~ParallelSheafBuilder();
    ParallelSheafBuilder(ParallelSheafBuilder&&) noexcept;
    ParallelSheafBuilder& operator=(ParallelSheafBuilder&&) noexcept;

    // Stalk i: id i, dimension d, value j = (h mod 1000) / 1000 in float with
    // h = ((i + 1) * 0x9E3779B1) ^ ((j + 1) * 0x85EBCA77) in wrapping 32-bit
    // arithmetic; position (i mod 10, (i / 10) mod 10, i / 100). Each build
    // replaces every result at once: one that runs out of memory leaves the
    // previous results whole.
    void build();

    // A copy of the stalks in id order; empty before the first build.
    std::vector<StalkData> getStalks() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelk::sheaf::parallel
