/*
 * Point-cloud entry points: compute checks options and points, runs the fast Vietoris-Rips
 * computation, drops short finite pairs, counts Betti numbers from the survivors and fills the
 * diagnostics. The Ph4/Ph5/Ph6 variants differ only by lowering max_dim before calling compute;
 * the cohomology variant only by the backend it sets. Every refusal returns before the clock
 * starts, so elapsed_ms covers only the computation and the filtering.
 */
#include "persistence/front_end.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/error_code.hpp"
#include "persistence/betti_numbers.hpp"
#include "persistence/vr_config.hpp"
#include "persistence/vr_strategy.hpp"

namespace trelk::persistence {

using optimization::ErrorCode;
using optimization::PH_INVALID_INPUT;
using FrontEndResult = core::Result<PersistenceResult>;

namespace {

// The text of the first failed point check, or an empty string. After the
// checks of the point buffer itself come the limits of the Vietoris-Rips
// layer, which would otherwise answer with an empty diagram: the point count
// and the coordinate bound.
std::string pointProblem(core::BufferView<const double> points, std::size_t dimension) {
    // The zero-dimension test must come first: the divisibility and count checks below divide by
    // dimension.
    if (dimension == 0) return "point dimension must be positive";
    if (points.size == 0) return "point buffer must not be empty";
    if (points.size % dimension != 0) return "point buffer size must be divisible by point dimension";
    // Finiteness is checked before the bound because fabs(NaN) > bound is false, so a NaN would
    // otherwise pass the bound loop.
    for (const double x : points) {
        if (!std::isfinite(x)) return "point coordinates must be finite";
    }
    // The point count is checked only after divisibility, so the quotient is exact.
    if (points.size / dimension > kMaxVrPoints) {
        return "point count must be at most " + std::to_string(kMaxVrPoints);
    }
    const double bound = vrCoordinateBound(dimension);
    for (const double x : points) {
        if (std::fabs(x) > bound) return vrCoordinateBoundMessage(dimension);
    }
    return {};
}

// Removes, keeping the order, the finite pairs of lifetime below `tolerance`.
// A NaN or -inf death never compares below it and stays.
void dropShortPairs(std::vector<Pair>& pairs, double tolerance) {
    std::erase_if(pairs, [tolerance](const Pair& p) {
        return p.death != INFINITY && std::fabs(p.death - p.birth) < tolerance;
    });
}

PersistenceOptions withMaxDimAtMost(PersistenceOptions options, std::size_t cap) {
    // Only lowers: max_dim 8 with cap 5 becomes 5, while max_dim 3 stays 3.
    options.max_dim = std::min(options.max_dim, cap);
    return options;
}

}  // namespace

FrontEndResult compute(core::BufferView<const double> points, std::size_t dimension,
                       const PersistenceOptions& options) {
    // Options are checked before points, so when both are wrong only the options' message is
    // returned.
    if (const std::string_view problem = validatePersistenceOptions(options); !problem.empty()) {
        return FrontEndResult::failure(PH_INVALID_INPUT, std::string(problem));
    }
    if (std::string problem = pointProblem(points, dimension); !problem.empty()) {
        return FrontEndResult::failure(PH_INVALID_INPUT, std::move(problem));
    }
    const auto start = std::chrono::steady_clock::now();

    PersistenceResult result;
    // Only std::exception and its subclasses become PH_ABORT; anything else thrown leaves compute
    // uncaught.
    try {
        result.pairs = computeVrPersistenceFast(points, dimension, vrConfigForOptions(options));
    } catch (const std::exception& error) {
        return FrontEndResult::failure(ErrorCode::PH_ABORT, error.what());
    }
    const bool approximate = options.mode == PersistenceMode::APPROX;
    // The 1e-12 cut removes zero-length pairs such as (0, 0) from coincident points; infinite
    // deaths are never removed.
    dropShortPairs(result.pairs, 1e-12);
    if (approximate) dropShortPairs(result.pairs, options.error_tolerance);
    result.betti_numbers = bettiNumbersFromPairs(result.pairs);
    const auto end = std::chrono::steady_clock::now();

    PersistenceDiagnostics& diagnostics = result.diagnostics;
    // Nanoseconds divided by 1e6 keep fractions of a millisecond: 2,500,000 ns gives 2.5 ms.
    diagnostics.elapsed_ms =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / 1e6;
    diagnostics.operations = result.pairs.size();
    diagnostics.pairs = result.pairs.size();
    // Estimate of 32 bytes per kept pair plus 8 per input coordinate: 100 points in 3 dimensions
    // with 10 pairs give 320 + 2400 = 2720.
    diagnostics.memory_bytes = 32 * result.pairs.size() + 8 * points.size;
    diagnostics.backend = options.backend;
    diagnostics.mode = options.mode;
    diagnostics.approximation_applied = approximate;
    diagnostics.approximation_tolerance = options.error_tolerance;
    return FrontEndResult::success(std::move(result));
}

FrontEndResult computePersistencePh4(core::BufferView<const double> points, std::size_t dimension,
                                     const PersistenceOptions& options) {
    return compute(points, dimension, withMaxDimAtMost(options, 4));
}

FrontEndResult computePersistencePh5(core::BufferView<const double> points, std::size_t dimension,
                                     const PersistenceOptions& options) {
    return compute(points, dimension, withMaxDimAtMost(options, 5));
}

FrontEndResult computePersistencePh6(core::BufferView<const double> points, std::size_t dimension,
                                     const PersistenceOptions& options) {
    return compute(points, dimension, withMaxDimAtMost(options, 6));
}

FrontEndResult computePersistenceCohomology(core::BufferView<const double> points, std::size_t dimension,
                                            const PersistenceOptions& options) {
    PersistenceOptions cohomology = options;
    // The copy differs from the caller's options only in its backend, which compute passes through
    // to the diagnostics.
    cohomology.backend = PersistenceBackend::CPU_ADAPTIVE_ACCELERATION;
    return compute(points, dimension, cohomology);
}

}  // namespace trelk::persistence
