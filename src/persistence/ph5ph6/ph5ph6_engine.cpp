/*
 * Implements PH5PH6Engine: constructor validation, the two runners, thin compute wrappers and the
 * reproducibility tests. Vector rows are checked for equal length and finite coordinates, then
 * copied into one row-major buffer, so both input forms meet in runCanonicalRowMajor. That runner
 * repeats the shared checks, digests the canonical input, calls the entry point chosen by
 * entryPointOf and turns the pairs into entries with an output digest. Every run first clears the
 * error log and resets the metrics, so both describe only the latest run. The test methods call a
 * runner two or more times and leave the last run's state behind.
 */
#include "persistence/ph5ph6/ph5ph6_engine.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/determinism/determinism_enforcer.hpp"
#include "core/error_code.hpp"
#include "core/little_endian.hpp"
#include "core/steady_clock.hpp"
#include "persistence/ph5ph6/fnv1a_lanes.hpp"

namespace trelk::persistence {

namespace {

using optimization::ErrorCode;
using optimization::PH_INVALID_INPUT;

// Code recorded when the entry point reports failure; input refusals use PH_INVALID_INPUT instead.
constexpr std::int32_t kAbort = static_cast<std::int32_t>(ErrorCode::PH_ABORT);
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Every number of the canonical forms takes 8 bytes, whatever its native width.
void appendU64(std::vector<unsigned char>& out, std::uint64_t value) { core::appendLittleEndian(out, value); }

// Lifetimes agree within `tolerance`; an infinite lifetime only matches an
// equal one (NaN matches nothing).
bool lifetimesAgree(double a, double b, double tolerance) {
    // Example with tolerance 1e-12: 1.0 and 1.0 + 5e-13 agree, two positive infinities agree, and
    // infinity and 1.0 do not.
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= tolerance;
}

// Both results present, of equal length, with equal keys and agreeing
// lifetimes position by position.
template <typename Entries, typename LifetimesAgree>
bool sameEntries(const std::optional<Entries>& a, const std::optional<Entries>& b, LifetimesAgree agree) {
    // The comparison is positional, so the same entries in another order count as different; a
    // failed run on either side makes the results disagree.
    if (!a || !b || a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
        if ((*a)[i].key != (*b)[i].key || !agree((*a)[i].lifetime, (*b)[i].lifetime)) return false;
    }
    return true;
}

}  // namespace

template <typename Point, typename Scalar>
PH5PH6Engine<Point, Scalar>::PH5PH6Engine(const Config& config) {
    // Tolerance is checked first, so a config that is bad in both fields throws the tolerance
    // message.
    if (!std::isfinite(config.numerical_tolerance) || config.numerical_tolerance < 0.0) {
        throw std::invalid_argument("PH5PH6Config numerical_tolerance must be finite and non-negative");
    }
    if (config.max_iterations == 0) throw std::invalid_argument("PH5PH6Config max_iterations must be positive");
    config_ = config;
    // The contract comes from the determinism level; its checksum flag, id and RNG seed (seeds[0])
    // are then set from the config, while the other seven seeds only reach the input digest.
    contract_ = core::DeterminismEnforcer::createContract(config.determinism_level, "PH5PH6");
    contract_.checksum_validation = config.enable_checksum_validation;
    contract_.computation_id = config.computation_id;
    contract_.setRngSeed(config.seeds[0]);
    seeds_ = config.seeds;
}

template <typename Point, typename Scalar>
void PH5PH6Engine<Point, Scalar>::checkMaxDimension(std::uint64_t max_dimension) {
    if (max_dimension == 0) throw std::invalid_argument("max_dimension must be positive");
}

template <typename Point, typename Scalar>
void PH5PH6Engine<Point, Scalar>::checkStabilityTestArguments(std::uint64_t max_dimension, std::uint64_t num_runs) {
    checkMaxDimension(max_dimension);
    if (num_runs == 0) throw std::invalid_argument("num_runs must be positive");
}

template <typename Point, typename Scalar>
std::vector<unsigned char> PH5PH6Engine<Point, Scalar>::serializeInput(const Rows& rows, std::uint64_t max_dimension,
                                                                        const std::array<std::uint64_t, 8>& seeds) {
    // Example: three rows of two coordinates reserve 8 * (2 + 8 + 3 + 6) = 152 bytes, exactly what
    // is appended: count, max_dimension, eight seeds, three lengths and six coordinates.
    std::size_t coordinates = 0;
    for (const Point& row : rows) coordinates += row.size();
    std::vector<unsigned char> out;
    out.reserve(8 * (2 + seeds.size() + rows.size() + coordinates));
    appendU64(out, rows.size());
    appendU64(out, max_dimension);
    for (const std::uint64_t seed : seeds) appendU64(out, seed);
    for (const Point& row : rows) {
        appendU64(out, row.size());
        // Coordinates enter by bit pattern, so 0.0 and -0.0 digest differently.
        for (const double x : row) appendU64(out, std::bit_cast<std::uint64_t>(x));
    }
    return out;
}

template <typename Point, typename Scalar>
std::vector<unsigned char> PH5PH6Engine<Point, Scalar>::serializeRowMajorInput(
    const PointRows& points, std::uint64_t max_dimension, const std::array<std::uint64_t, 8>& seeds) {
    std::vector<unsigned char> out;
    // For equal rows this writes the same bytes as serializeInput, because each row's length is
    // cols, so both input forms give the same digest.
    out.reserve(8 * (2 + seeds.size() + points.rows + points.rows * points.cols));
    appendU64(out, points.rows);
    appendU64(out, max_dimension);
    for (const std::uint64_t seed : seeds) appendU64(out, seed);
    for (std::size_t i = 0; i < points.rows; ++i) {
        appendU64(out, points.cols);
        for (std::size_t k = 0; k < points.cols; ++k) {
            appendU64(out, std::bit_cast<std::uint64_t>(static_cast<double>(points.data[i * points.cols + k])));
        }
    }
    return out;
}

template <typename Point, typename Scalar>
std::vector<unsigned char> PH5PH6Engine<Point, Scalar>::serializeEntries(const Entries& entries) {
    std::vector<unsigned char> out;
    // Each entry takes 32 bytes: the key length, two key values and the lifetime.
    out.reserve(32 * entries.size());
    for (const Entry& entry : entries) {
        appendU64(out, entry.key.size());
        for (const std::uint64_t k : entry.key) appendU64(out, k);
        appendU64(out, std::bit_cast<std::uint64_t>(static_cast<double>(entry.lifetime)));
    }
    return out;
}

template <typename Point, typename Scalar>
void PH5PH6Engine<Point, Scalar>::recordError(std::string message, std::int32_t code) {
    error_log_.push_back({std::move(message), code});
    // The deque keeps the newest kMaxErrorRecords records; pushing the 129th drops the oldest.
    if (error_log_.size() > kMaxErrorRecords) error_log_.pop_front();
}

template <typename Point, typename Scalar>
std::string PH5PH6Engine<Point, Scalar>::getLastError() const {
    // back() is the newest record, since recordError appends at the end.
    return error_log_.empty() ? std::string("No errors recorded") : error_log_.back().message;
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::run_canonical_persistence(const Rows& rows, std::uint64_t max_dimension,
                                                            PointCloudEntryPoint entry_point)
    -> std::optional<Entries> {
    // The checks the row-major runner cannot see: rows of other lengths than
    // the first, in row order with the non-finite coordinates (a row's length
    // before its coordinates). They come after the max_dimension, empty and
    // dimension checks, which the row-major runner makes first.
    const std::size_t dimension = rows.empty() ? 0 : rows.front().size();
    // Left empty when max_dimension or the first row's length is 0; runCanonicalRowMajor then
    // refuses the input before it reads the buffer, so the empty buffer is never read.
    std::vector<double> points;
    if (max_dimension != 0 && dimension != 0) {
        points.reserve(rows.size() * dimension);
        for (const Point& row : rows) {
            // A length mismatch is reported before any coordinate of that row is looked at, and
            // rows are scanned in order, so the first bad row decides the message.
            const char* problem = row.size() != dimension ? "Inconsistent point dimensions" : nullptr;
            for (std::size_t k = 0; problem == nullptr && k < row.size(); ++k) {
                if (!std::isfinite(row[k])) problem = "Point coordinates must be finite";
            }
            if (problem != nullptr) {
                // Same reset as runCanonicalRowMajor makes, so a run refused here leaves the same
                // kind of log and metrics as one refused there.
                error_log_.clear();
                metrics_ = ComputationMetrics{};
                recordError(problem, PH_INVALID_INPUT);
                return std::nullopt;
            }
            points.insert(points.end(), row.begin(), row.end());
        }
    }
    // dimension is the first row's length, which every row now has, so rows.size() * dimension
    // matches the copied buffer.
    return runCanonicalRowMajor(PointRows{points.data(), rows.size(), dimension}, max_dimension, entry_point);
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::runCanonicalRowMajor(const PointRows& rows, std::uint64_t max_dimension,
                                                       PointCloudEntryPoint entry_point)
    -> std::optional<Entries> {
    // Reset before any check, so a refusal leaves exactly one record and default metrics.
    error_log_.clear();
    metrics_ = ComputationMetrics{};

    // The check order is fixed: max_dimension, row count, column count, then each coordinate in
    // buffer order; the first failure is the only record.
    if (max_dimension == 0) {
        recordError("max_dimension must be > 0", PH_INVALID_INPUT);
        return std::nullopt;
    }
    if (rows.rows == 0) {
        recordError("Empty input point set", PH_INVALID_INPUT);
        return std::nullopt;
    }
    const std::size_t dimension = rows.cols;
    if (dimension == 0) {
        recordError("Point dimension cannot be zero", PH_INVALID_INPUT);
        return std::nullopt;
    }
    // The view spans rows * cols values, so the caller must supply that many at data.
    const core::BufferView<const double> points{rows.data, rows.rows * dimension};
    for (const double x : points) {
        if (!std::isfinite(x)) {
            recordError("Point coordinates must be finite", PH_INVALID_INPUT);
            return std::nullopt;
        }
    }

    // The digest is taken after the checks pass but before the entry point runs, so a failed
    // entry-point call still leaves the new input digest in the engine and the metrics.
    input_digest_ = Fnv1aLanes::digest(serializeRowMajorInput(rows, max_dimension, seeds_));
    metrics_.input_digest = input_digest_;
    for (std::size_t lane = 0; lane < input_digest_.size(); ++lane) {
        // Lane i fills bytes 8i to 8i+7 of params_hash, little-endian, 32 bytes in all.
        core::storeLittleEndian(contract_.params_hash.data() + 8 * lane, input_digest_[lane]);
    }
    contract_.finalizeParamsHash();

    PersistenceOptions options;
    options.mode = PersistenceMode::EXACT;
    options.backend = PersistenceBackend::CPU_EXACT;
    options.max_dim = max_dimension;
    // These options are the same for every run, apart from max_dim and error_tolerance.
    options.max_radius = 1.0;
    options.threads = 0;
    options.error_tolerance = config_.numerical_tolerance;

    // The clock brackets only the entry-point call; a failed call returns before elapsed is
    // stored, so computation_time_ms stays 0.
    const auto start = std::chrono::steady_clock::now();
    const core::Result<PersistenceResult> result = entry_point(points, dimension, options);
    // A zero code without a payload is no success either.
    if (!result.ok()) {
        // The engine's own message is not kept.
        recordError("Canonical persistence engine failed", kAbort);
        return std::nullopt;
    }
    const double elapsed = core::millisecondsSince(start);

    const PersistenceResult& value = *result.value;
    Entries entries;
    entries.reserve(value.pairs.size());
    for (std::size_t i = 0; i < value.pairs.size(); ++i) {
        const Pair& pair = value.pairs[i];
        // Example: birth 0.5 and death 0.3 give 0, not -0.2; an infinite or NaN death gives an
        // infinite lifetime.
        const double lifetime = std::isinf(pair.death) || std::isnan(pair.death)
                                    ? kInfinity
                                    : std::max(pair.death - pair.birth, 0.0);
        // Negative dimensions are clamped to 0; the key's second value is the pair's position i in
        // the result, so keys are unique within one run.
        const auto dim = static_cast<std::uint64_t>(std::max(pair.dimension, std::int32_t{0}));
        entries.push_back({{dim, static_cast<std::uint64_t>(i)}, lifetime});
    }

    metrics_.computation_time_ms = elapsed;
    metrics_.peak_memory_bytes = value.diagnostics.memory_bytes;
    metrics_.original_simplices = value.diagnostics.operations;
    metrics_.final_simplices = entries.size();
    // Example: 5 entries from 20 operations give 0.25; zero operations give 1.0 instead of a
    // division by zero.
    metrics_.compression_ratio = metrics_.original_simplices == 0
                                     ? 1.0
                                     : static_cast<double>(metrics_.final_simplices) /
                                           static_cast<double>(metrics_.original_simplices);
    // Every successful run sets these fields to fixed values; nothing here measures them.
    metrics_.quality_score = 1.0;
    metrics_.passed_stability_checks = true;
    metrics_.numerical_errors = 0;
    metrics_.rng_seed = contract_.rng_seed;
    metrics_.determinism_level = contract_.level;
    metrics_.checksum_validation_passed = true;
    // The output digest covers keys and lifetime bit patterns in order, so it changes with the
    // order of entries as well as their values.
    metrics_.output_digest = Fnv1aLanes::digest(serializeEntries(entries));
    return entries;
}

template <typename Point, typename Scalar>
PointCloudEntryPoint PH5PH6Engine<Point, Scalar>::entryPointOf(Method method) noexcept {
    // Only Cohomology has its own entry point; CompressedWitness, BlockSparse and Hybrid all run
    // compute, so they give identical results for the same input.
    return method == Method::Cohomology ? &persistence::computePersistenceCohomology : &persistence::compute;
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::computePersistenceCohomology(const Rows& rows, std::uint64_t max_dimension)
    -> std::optional<Entries> {
    return run_canonical_persistence(rows, max_dimension, entryPointOf(Method::Cohomology));
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::computePersistenceCompressedWitness(const Rows& rows, std::uint64_t max_dimension)
    -> std::optional<Entries> {
    return run_canonical_persistence(rows, max_dimension, entryPointOf(Method::CompressedWitness));
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::computePersistenceBlockSparse(const Rows& rows, std::uint64_t max_dimension)
    -> std::optional<Entries> {
    return run_canonical_persistence(rows, max_dimension, entryPointOf(Method::BlockSparse));
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::computePersistenceHybrid(const Rows& rows, std::uint64_t max_dimension)
    -> std::optional<Entries> {
    return run_canonical_persistence(rows, max_dimension, entryPointOf(Method::Hybrid));
}

template <typename Point, typename Scalar>
auto PH5PH6Engine<Point, Scalar>::computeRowMajor(Method method, const PointRows& points,
                                                  std::uint64_t max_dimension) -> std::optional<Entries> {
    // Skips the vector-row checks and the copy; points is used as given, so data must hold rows *
    // cols values.
    return runCanonicalRowMajor(points, max_dimension, entryPointOf(method));
}

template <typename Point, typename Scalar>
template <typename Run>
bool PH5PH6Engine<Point, Scalar>::runsAgree(Run&& run, std::uint64_t max_dimension) {
    // The argument check throws before either run, so an invalid max_dimension leaves the engine
    // state untouched.
    checkMaxDimension(max_dimension);
    const std::optional<Entries> first = run();
    // Each run resets the log and metrics, so afterwards they describe the second run.
    const std::optional<Entries> second = run();
    const double tolerance = config_.numerical_tolerance;
    return sameEntries(first, second, [tolerance](double a, double b) { return lifetimesAgree(a, b, tolerance); });
}

template <typename Point, typename Scalar>
template <typename Run>
bool PH5PH6Engine<Point, Scalar>::runsStable(Run&& run, std::uint64_t max_dimension, std::uint64_t num_runs) {
    checkStabilityTestArguments(max_dimension, num_runs);
    // With num_runs 1 only this run happens; a failed reference returns false without further
    // runs.
    const std::optional<Entries> reference = run();
    if (!reference) return false;
    for (std::uint64_t i = 1; i < num_runs; ++i) {
        // Lifetimes must be exactly equal here (== on doubles, so two equal infinities match),
        // unlike the tolerance in runsAgree; each call recomputes, and the loop stops at the first
        // mismatch.
        if (!sameEntries(reference, run(), [](double a, double b) { return a == b; })) return false;
    }
    return true;
}

template <typename Point, typename Scalar>
bool PH5PH6Engine<Point, Scalar>::validateDeterministicResult(const Rows& rows, std::uint64_t max_dimension) {
    // Both runs use the cohomology entry point, whatever compute method the caller uses elsewhere.
    return runsAgree([&] { return computePersistenceCohomology(rows, max_dimension); }, max_dimension);
}

template <typename Point, typename Scalar>
bool PH5PH6Engine<Point, Scalar>::validateDeterministicResultRowMajor(const PointRows& points,
                                                                      std::uint64_t max_dimension) {
    return runsAgree([&] { return computeRowMajor(Method::Cohomology, points, max_dimension); }, max_dimension);
}

template <typename Point, typename Scalar>
bool PH5PH6Engine<Point, Scalar>::runStabilityTest(const Rows& rows, std::uint64_t max_dimension,
                                                   std::uint64_t num_runs) {
    return runsStable([&] { return computePersistenceCohomology(rows, max_dimension); }, max_dimension, num_runs);
}

template <typename Point, typename Scalar>
bool PH5PH6Engine<Point, Scalar>::runStabilityTestRowMajor(const PointRows& points, std::uint64_t max_dimension,
                                                           std::uint64_t num_runs) {
    return runsStable([&] { return computeRowMajor(Method::Cohomology, points, max_dimension); }, max_dimension,
                      num_runs);
}

// This explicit instantiation, matched by the header's extern template declaration, emits the
// members for vectors of doubles here, so other translation units link against it instead of
// instantiating them.
template class PH5PH6Engine<std::vector<double>, double>;

}  // namespace trelk::persistence
