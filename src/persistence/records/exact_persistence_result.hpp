#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pair.hpp"

namespace trelk::persistence {

// Result of the two exact reductions (the fast Vietoris-Rips cohomology and the
// exact incremental engine).
struct ExactPersistenceResult {
    std::vector<Pair> pairs;
    std::vector<std::size_t> betti_numbers;
    // Column additions over the two-element field the reduction performed;
    // producers that do not count leave it 0.
    std::uint64_t column_additions = 0;
};

}  // namespace trelk::persistence
