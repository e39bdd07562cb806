/*
 * Routes every point-cloud entry point through one shared path. computeVariant checks the caller's
 * options, then the points, and only then applies the variant's adjustment, so validation always
 * sees the options as given. computeCheckedCloud plans the Vietoris-Rips path, runs the pipeline
 * inside a try block that turns exceptions into PH_ABORT failures, and passes the raw pairs and
 * the start time to finishResult. The public functions differ only in the FrontEndVariant they
 * pass.
 */
#include "persistence/vietoris_rips/front_end.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/error_code.hpp"
#include "core/result.hpp"
#include "persistence/finishing/finishing.hpp"
#include "persistence/vietoris_rips/pipeline.hpp"
#include "persistence/vietoris_rips/vr_plan.hpp"

namespace trelk::persistence {

using optimization::ErrorCode;
using optimization::PH_INVALID_INPUT;
using FrontEndResult = core::Result<PersistenceResult>;

namespace vietoris_rips {

// The options are taken by value, so the caller's copy is never changed. For example, max_dim 7
// under Ph5 becomes 5, while max_dim 3 stays 3 because min keeps the smaller value.
PersistenceOptions variantOptions(FrontEndVariant variant, PersistenceOptions options) {
    switch (variant) {
        case FrontEndVariant::Plain:
            break;
        case FrontEndVariant::Ph4:
            options.max_dim = std::min<std::size_t>(options.max_dim, 4);
            break;
        case FrontEndVariant::Ph5:
            options.max_dim = std::min<std::size_t>(options.max_dim, 5);
            break;
        case FrontEndVariant::Ph6:
            options.max_dim = std::min<std::size_t>(options.max_dim, 6);
            break;
        case FrontEndVariant::Cohomology:
            options.backend = PersistenceBackend::CPU_ADAPTIVE_ACCELERATION;
            break;
    }
    return options;
}

FrontEndResult computeCheckedCloud(const PointCloud& cloud, const PersistenceOptions& options) {
    // The clock starts before planning, so the elapsed time covers the plan and the pipeline run.
    const auto start = std::chrono::steady_clock::now();
    std::vector<Pair> pairs;
    try {
        const VrPlan plan = selectVrPath(cloud.size(), cloud.dimension(), common::VRAlgorithm::AUTO);
        // clampedMaxDim caps the size_t max_dim at the int maximum before narrowing it, so a huge
        // max_dim cannot wrap to a negative dimension.
        pairs = runVrPipeline(cloud, plan, clampedMaxDim(options.max_dim), options.max_radius);
    } catch (const std::exception& error) {
        return FrontEndResult::failure(ErrorCode::PH_ABORT, core::reportedText(error));
    }
    finishing::ResultRules rules;
    // Near-zero pairs are dropped in every mode. In APPROX mode, finishResult also applies the
    // lifetime filter at error_tolerance.
    rules.min_lifetime = 1e-12;
    rules.backend = options.backend;
    // Adds 8 bytes per coordinate to the memory estimate. points().size counts doubles, so 10
    // points in 3 dimensions add 240 bytes.
    rules.memory_extra_bytes = 8 * static_cast<std::uint64_t>(cloud.points().size);
    return FrontEndResult::success(finishing::finishResult(std::move(pairs), options, rules, start));
}

namespace {

// The checks of the entry points, then the variant's computation.
FrontEndResult computeVariant(core::BufferView<const double> points, std::size_t dimension,
                              const PersistenceOptions& options, FrontEndVariant variant) {
    if (const std::string_view problem = validatePersistenceOptions(options); !problem.empty()) {
        return FrontEndResult::failure(PH_INVALID_INPUT, std::string(problem));
    }
    // The points are checked only after the options pass, so an input that is bad in both ways
    // reports the options text.
    const std::variant<PointCloud, PointProblem> checked = PointCloud::check(points, dimension);
    if (const PointProblem* problem = std::get_if<PointProblem>(&checked)) {
        return FrontEndResult::failure(PH_INVALID_INPUT, pointProblemText(*problem, dimension));
    }
    return computeCheckedCloud(std::get<PointCloud>(checked), variantOptions(variant, options));
}

}  // namespace

}  // namespace vietoris_rips

using vietoris_rips::FrontEndVariant;

FrontEndResult compute(core::BufferView<const double> points, std::size_t dimension,
                       const PersistenceOptions& options) {
    return vietoris_rips::computeVariant(points, dimension, options, FrontEndVariant::Plain);
}

FrontEndResult computePersistencePh4(core::BufferView<const double> points, std::size_t dimension,
                                     const PersistenceOptions& options) {
    return vietoris_rips::computeVariant(points, dimension, options, FrontEndVariant::Ph4);
}

FrontEndResult computePersistencePh5(core::BufferView<const double> points, std::size_t dimension,
                                     const PersistenceOptions& options) {
    return vietoris_rips::computeVariant(points, dimension, options, FrontEndVariant::Ph5);
}

FrontEndResult computePersistencePh6(core::BufferView<const double> points, std::size_t dimension,
                                     const PersistenceOptions& options) {
    return vietoris_rips::computeVariant(points, dimension, options, FrontEndVariant::Ph6);
}

FrontEndResult computePersistenceCohomology(core::BufferView<const double> points, std::size_t dimension,
                                            const PersistenceOptions& options) {
    return vietoris_rips::computeVariant(points, dimension, options, FrontEndVariant::Cohomology);
}

}  // namespace trelk::persistence
