#pragma once

#include <cstddef>

#include "core/buffer_view.hpp"
#include "core/result.hpp"
#include "persistence/persistence_options.hpp"
#include "persistence/persistence_result.hpp"

namespace trelk::persistence {

// The shape of every point-cloud entry point below: row-major points, their
// dimension and the options.
using PointCloudEntryPoint = core::Result<PersistenceResult> (*)(core::BufferView<const double>, std::size_t,
                                                                 const PersistenceOptions&);

// Persistence of a point cloud (row-major, `dimension` coordinates per point).
// Checks, in order, the options (see validatePersistenceOptions), then the
// points: dimension 0, an empty buffer, a size not divisible by the dimension,
// a coordinate that is not finite, more than kMaxVrPoints points, a coordinate
// beyond vrCoordinateBound(dimension) (message vrCoordinateBoundMessage); each
// refusal is code 0x604 with its text, so no input the Vietoris-Rips layer
// cannot handle passes as an empty diagram. Any max_dim is accepted. Then runs
// the Vietoris-Rips strategy selector with algorithm AUTO; an exception
// derived from std::exception becomes code 0x600 with its text.
// Finite pairs with |death - birth| < 1e-12 are dropped, in APPROX mode also
// those below error_tolerance; Betti numbers come from the kept pairs.
// max_radius = +inf means no threshold.
core::Result<PersistenceResult> compute(core::BufferView<const double> points, std::size_t dimension,
                                        const PersistenceOptions& options);

// compute with max_dim capped at 4, 5 and 6.
core::Result<PersistenceResult> computePersistencePh4(core::BufferView<const double> points,
                                                      std::size_t dimension, const PersistenceOptions& options);
core::Result<PersistenceResult> computePersistencePh5(core::BufferView<const double> points,
                                                      std::size_t dimension, const PersistenceOptions& options);
core::Result<PersistenceResult> computePersistencePh6(core::BufferView<const double> points,
                                                      std::size_t dimension, const PersistenceOptions& options);

// compute with the backend CPU_ADAPTIVE_ACCELERATION (same pairs; the backend
// is reported in the diagnostics).
core::Result<PersistenceResult> computePersistenceCohomology(core::BufferView<const double> points,
                                                             std::size_t dimension,
                                                             const PersistenceOptions& options);

}  // namespace trelk::persistence
