#pragma once

#include <cstddef>
#include <vector>

#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "persistence/vr_config.hpp"

namespace trelk::persistence {

// Entry of every Vietoris-Rips computation: guards the input (unusable input
// gives an empty list, see isUsableVrInput), then runs the strategy that the
// configuration's algorithm and the input size select (detail::selectVrPath)
// and returns its pairs unchanged. A radius of +inf means no threshold: paths
// that need a finite radius use the enclosing radius instead, which leaves the
// diagram unchanged.
std::vector<Pair> computeVrPersistenceFast(core::BufferView<const double> points, std::size_t dimension,
                                           const common::VRConfig& config);

namespace detail {

enum class VrPath {
    SmallInput,    // computeVrPersistenceFastSimd
    Standard,      // computeVrPersistenceStandard
    MediumHybrid,  // computeVrPersistenceMediumHybrid
    LargeWitness,  // computeVrPersistenceLargeWitness, the path's own landmark count
    Dispatch,      // computeVrPersistenceDispatch without edge collapse
};

// The strategy computeVrPersistenceFast runs for n points of `dimension`
// coordinates:
//   AUTO           small input when dimension <= 16 and n <= 200
//   SMALL_SIMD     small input when dimension <= 16 and n <= 1024
//   MEDIUM_HYBRID  medium hybrid when 512 <= n <= 10000, except 512 .. 1023
//                  points of more than 16 coordinates, which the medium path
//                  would hand to the small path and that back here
//   LARGE_WITNESS  large witness when n >= 5000
//   DISPATCH       always the dispatching path
// and the standard path otherwise, also for values outside 0 .. 5.
VrPath selectVrPath(std::size_t n, std::size_t dimension, common::VRAlgorithm algorithm) noexcept;

}  // namespace detail

}  // namespace trelk::persistence
