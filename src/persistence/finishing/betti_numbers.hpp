#pragma once

#include <cstddef>
#include <vector>

#include "core/pair.hpp"

namespace trelk::persistence {

// Betti numbers from a pair list: one counter per dimension 0 .. D, where D is
// the largest non-negative dimension present (0 when there is none); every pair
// of non-negative dimension with an infinite death adds 1 to its dimension.
// Pairs of negative dimension are ignored; finite pairs only lengthen the vector.
std::vector<std::size_t> bettiNumbersFromPairs(const std::vector<Pair>& pairs);

}  // namespace trelk::persistence
