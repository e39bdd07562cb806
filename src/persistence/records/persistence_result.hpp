#pragma once

#include <cstddef>
#include <vector>

#include "core/pair.hpp"
#include "persistence/records/persistence_diagnostics.hpp"

namespace trelk::persistence {

// Payload of a successful persistence call of the front ends.
struct PersistenceResult {
    std::vector<Pair> pairs;
    std::vector<std::size_t> betti_numbers;
    PersistenceDiagnostics diagnostics;
};

}  // namespace trelk::persistence
