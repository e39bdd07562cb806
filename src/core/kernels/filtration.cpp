#include "core/kernels/filtration.hpp"

#include <algorithm>
#include <cmath>

namespace trelk::filtration {

void simdBatchFilterValues(double* values, std::size_t n, std::size_t /*start_dim*/,
                           std::size_t /*end_dim*/, double threshold) {
    for (std::size_t i = 0; i < n; ++i) {
        if (values[i] < threshold) values[i] = 0.0;
    }
}

void simdSortPairsByBirth(Pair* pairs, std::size_t n) {
    if (n == 0) return;
    // A plain `<` on births is no strict weak ordering once a NaN is present
    // (NaN would be "equal" to everything, breaking transitivity), which lets
    // std::sort run past the ends of the range. NaN births sort last instead.
    std::sort(pairs, pairs + n, [](const Pair& a, const Pair& b) {
        if (std::isnan(a.birth)) return false;
        if (std::isnan(b.birth)) return true;
        return a.birth < b.birth;
    });
}

}  // namespace trelk::filtration
