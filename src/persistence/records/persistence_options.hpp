#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelk::persistence {

enum class PersistenceMode : std::int32_t {
    EXACT = 0,
    APPROX = 1,  // adds the front ends' lifetime filter at error_tolerance
};

// The backend changes no computation: it only sets the acceleration flags of
// the Vietoris-Rips configuration and is reported back in the diagnostics.
enum class PersistenceBackend : std::int32_t {
    CPU_EXACT = 0,
    CPU_ADAPTIVE_ACCELERATION = 1,
    CUDA_HYBRID = 2,
};

// Options of one persistence computation.
struct PersistenceOptions {
    PersistenceMode mode = PersistenceMode::EXACT;
    PersistenceBackend backend = PersistenceBackend::CPU_EXACT;
    std::size_t max_dim = 2;          // highest homology dimension reported
    double max_radius = 1.0;          // Vietoris-Rips scale limit; +inf passes validation
    std::size_t threads = 0;          // carried into the configuration; starts no thread
    double error_tolerance = 1e-12;   // lifetime threshold of the APPROX filter
};

// Checks the options the way both front ends do before anything else (see
// records::findOptionsProblem). Returns the text of the first failed check
// (reported with PH_INVALID_INPUT), or an empty view when the options are
// usable.
std::string_view validatePersistenceOptions(const PersistenceOptions& options) noexcept;

namespace records {

// What is wrong with options, in the order the checks run. max_dim, threads,
// mode and backend are not checked.
enum class OptionsProblem {
    None,
    RadiusNotFinite,   // max_radius NaN or -inf (+inf means no threshold)
    RadiusNegative,    // max_radius < 0 (-0.0 passes)
    ToleranceInvalid,  // error_tolerance not finite or < 0
};

OptionsProblem findOptionsProblem(const PersistenceOptions& options) noexcept;

}  // namespace records

}  // namespace trelk::persistence
