/*
 * Chooses the small-input plan for small, low-dimensional clouds and otherwise the general
 * selector's, then runs it through compat::runGuarded; two fixed hardware hints sit beside it.
 */
#include "persistence/compat/vr_small.hpp"

#include "persistence/compat/vr_strategy.hpp"

namespace trelk::persistence {

namespace compat {

vietoris_rips::VrPlan smallInputEntryPlan(std::size_t n, std::size_t dimension, common::VRAlgorithm algorithm) {
    // Both limits must hold; exceeding either the dimension or the point count sends the cloud to
    // selectVrPath.
    if (dimension <= vietoris_rips::kSmallInputMaxDimension && n <= vietoris_rips::kSmallInputLimit) {
        return vietoris_rips::VrPlan::smallInput(vietoris_rips::kSmallInputLimit);
    }
    return vietoris_rips::selectVrPath(n, dimension, algorithm);
}

}  // namespace compat

std::vector<Pair> computeVrPersistenceFastSimd(core::BufferView<const double> points, std::size_t dimension,
                                               const common::VRConfig& config) {
    const std::size_t n = compat::pointCount(points, dimension);
    return compat::runGuarded(points, dimension, config, compat::smallInputEntryPlan(n, dimension, config.algorithm));
}

bool isAvx512Available() noexcept { return false; }

std::size_t getOptimalSimdBlockSize(std::size_t n) noexcept {
    if (n == 0) return 0;
    // Example: n = 4 gives 128, n = 5 gives 64.
    return n < 5 ? 128 : 64;
}

}  // namespace trelk::persistence
