#pragma once

#include <cstdint>

#include "persistence/records/persistence_options.hpp"

namespace trelk::persistence {

// What a front end reports about one computation. The field names are also the
// keys of the Python diagnostics dictionary.
struct PersistenceDiagnostics {
    double elapsed_ms = 0.0;        // steady-clock duration in milliseconds
    std::uint64_t operations = 0;   // work count of the computation
    std::uint64_t pairs = 0;        // number of pairs returned
    std::uint64_t memory_bytes = 0; // estimate: 32 bytes per pair and per event, 8 per coordinate
    PersistenceBackend backend = PersistenceBackend::CPU_EXACT;
    PersistenceMode mode = PersistenceMode::EXACT;
    bool approximation_applied = false;   // mode is APPROX
    double approximation_tolerance = 0.0; // the options' error_tolerance
};

}  // namespace trelk::persistence
