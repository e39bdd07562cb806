/*
 * Counts, per dimension, the pairs whose death is +inf; the vector runs from 0 to the largest
 * dimension seen, so an empty list gives {0}.
 */
#include "persistence/finishing/betti_numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trelk::persistence {

std::vector<std::size_t> bettiNumbersFromPairs(const std::vector<Pair>& pairs) {
    std::int32_t top = 0;
    for (const Pair& p : pairs) top = std::max(top, p.dimension);
    std::vector<std::size_t> betti(static_cast<std::size_t>(top) + 1, 0);
    for (const Pair& p : pairs) {
        // A NaN death is not equal to INFINITY and so adds nothing.
        if (p.dimension >= 0 && p.death == INFINITY) ++betti[static_cast<std::size_t>(p.dimension)];
    }
    return betti;
}

}  // namespace trelk::persistence
