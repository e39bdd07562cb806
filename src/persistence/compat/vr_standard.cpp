/*
 * Runs the standard Vietoris-Rips plan through compat::runGuarded for every input size, so the
 * point count never changes the plan.
 */
#include "persistence/compat/vr_standard.hpp"

#include "persistence/compat/vr_strategy.hpp"

namespace trelk::persistence {

std::vector<Pair> computeVrPersistenceStandard(core::BufferView<const double> points, std::size_t dimension,
                                               const common::VRConfig& config) {
    return compat::runGuarded(points, dimension, config, vietoris_rips::VrPlan::standard());
}

}  // namespace trelk::persistence
