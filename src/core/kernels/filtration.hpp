#pragma once

// In-place filtration helpers: a threshold filter over filter values and a
// sort of persistence pairs by birth. Nothing is checked: a null pointer is
// fine with n = 0.

#include <cstddef>

#include "core/pair.hpp"

namespace trelk::filtration {

// Every value that compares below `threshold` becomes +0.0; values equal to or
// above it and NaN stay. `start_dim` and `end_dim` are accepted for interface
// compatibility and do not restrict the range: all n values are filtered.
void simdBatchFilterValues(double* values, std::size_t n, std::size_t start_dim,
                           std::size_t end_dim, double threshold);

// Unstable sort into ascending birth. Only `birth` is compared; pairs with a
// NaN birth go last (equal among themselves), so the ordering stays a strict
// weak ordering whatever the input.
void simdSortPairsByBirth(Pair* pairs, std::size_t n);

}  // namespace trelk::filtration
