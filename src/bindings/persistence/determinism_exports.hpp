#pragma once

#include <cstdint>

// Process-wide determinism state that pytrelk_internal exports to native
// callers that load the module's library. Nothing in the module reads it.
//
// The binding sources are compiled with hidden visibility, so each name carries
// default visibility itself. tls_seed is constant-initialised (constinit): it
// has no initialisation function, and a caller's compiler reaches it through
// the exported thread-local symbol alone (on this platform any access wrapper
// is generated inline in the caller).
#define TRELK_DETERMINISM_EXPORT __attribute__((visibility("default")))

namespace trelk::determinism {

// Cross-count reproducibility flag; false until set. Plain flag, no synchronisation.
TRELK_DETERMINISM_EXPORT extern bool cross_count;

// Stores `value` in cross_count.
TRELK_DETERMINISM_EXPORT void set_cross_count_reproducible(bool value);

// The calling thread's RNG seed, zero until set; written by the Python
// function determinism_seed.
TRELK_DETERMINISM_EXPORT extern constinit thread_local std::uint64_t tls_seed;

}  // namespace trelk::determinism
