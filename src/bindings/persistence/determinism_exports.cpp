/*
 * Defines the exported cross-count flag, its setter and the per-thread seed.
 */
#include "bindings/persistence/determinism_exports.hpp"

namespace trelk::determinism {

bool cross_count = false;

constinit thread_local std::uint64_t tls_seed = 0;

void set_cross_count_reproducible(bool value) { cross_count = value; }

}  // namespace trelk::determinism
