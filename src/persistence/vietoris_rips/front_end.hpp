#pragma once

// The point-cloud front end: the entry points the Python functions
// compute_persistence* call. Each checks the options, then the points
// (PointCloud), plans the computation once (selectVrPath with AUTO), runs the
// Vietoris-Rips pipeline and finishes the result.

#include <cstddef>

#include "core/buffer_view.hpp"
#include "core/result.hpp"
#include "persistence/records/persistence_options.hpp"
#include "persistence/records/persistence_result.hpp"
#include "persistence/vietoris_rips/point_cloud.hpp"

namespace trelk::persistence {

// The shape of every point-cloud entry point below: row-major points, their
// dimension and the options.
using PointCloudEntryPoint = core::Result<PersistenceResult> (*)(core::BufferView<const double>, std::size_t,
                                                                 const PersistenceOptions&);

// Persistence of a point cloud (row-major, `dimension` coordinates per point).
// Checks, in order, the options (see validatePersistenceOptions), then the
// points (vietoris_rips::PointProblem: dimension 0, an empty buffer, a size
// not divisible by the dimension, a coordinate that is not finite, more than
// kMaxVrPoints points, a coordinate beyond vrCoordinateBound(dimension)); each
// refusal is code 0x604 with its text, so no input the Vietoris-Rips layer
// cannot handle passes as an empty diagram. Any max_dim is accepted. Then
// computes as vietoris_rips::computeCheckedCloud.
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

namespace vietoris_rips {

// The five entry points above, as the options each computes with.
enum class FrontEndVariant { Plain, Ph4, Ph5, Ph6, Cohomology };

// The options as the variant adjusts them: max_dim capped at 4, 5 or 6, or the
// backend CPU_ADAPTIVE_ACCELERATION.
PersistenceOptions variantOptions(FrontEndVariant variant, PersistenceOptions options);

// The computation behind the entry points, for options and points already
// checked: the plan selectVrPath(n, dimension, AUTO), the pipeline with the
// options' max_dim and max_radius (+inf: no threshold), then the result
// (finishing::finishResult): finite pairs with |death - birth| < 1e-12 are
// dropped, in APPROX mode also those below error_tolerance; Betti numbers of
// the kept pairs; diagnostics with operations = pairs = kept pairs and
// memory_bytes = 32 * pairs + 8 * coordinates. An exception derived from
// std::exception becomes code 0x600 with its text, except std::bad_alloc,
// which propagates.
core::Result<PersistenceResult> computeCheckedCloud(const PointCloud& cloud, const PersistenceOptions& options);

}  // namespace vietoris_rips

}  // namespace trelk::persistence
