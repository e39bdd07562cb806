#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/determinism/determinism_contract.hpp"
#include "persistence/vietoris_rips/front_end.hpp"

namespace trelk::persistence {

// A stateful front end over the persistence entry points for callers that want
// reproducibility bookkeeping: a configuration, a determinism contract of the
// component "PH5PH6", the metrics of the last run, a bounded error log and a
// digest of the last input. Every computation goes through
// run_canonical_persistence, which checks the rows, digests them, calls an
// entry point with fixed options (EXACT, CPU_EXACT, max_radius 1.0, threads 0,
// error_tolerance = numerical_tolerance) and turns the pairs into
// ([dimension, position], lifetime) entries.
//
// Not safe for concurrent use: every run writes the metrics, the log, the
// digest and the contract's params_hash.
template <typename Point, typename Scalar>
class PH5PH6Engine {
    static_assert(std::is_same_v<Scalar, double> && std::is_same_v<typename Point::value_type, double>,
                  "the persistence entry points read double coordinates");

public:
    using Rows = std::vector<Point>;

    // Row-major points of equal length, the form the Python bindings hold:
    // `rows` points of `cols` coordinates at `data`.
    struct PointRows {
        const Scalar* data = nullptr;
        std::size_t rows = 0;
        std::size_t cols = 0;
    };

    // The four compute methods below.
    enum class Method { Cohomology, CompressedWitness, BlockSparse, Hybrid };

    struct Config {
        double numerical_tolerance = 1e-12;   // entry-point error_tolerance; validateDeterministicResult's tolerance
        std::uint64_t max_iterations = 10000; // must be non-zero; not used otherwise
        bool validate_results = true;
        core::DeterminismLevel determinism_level = core::DeterminismLevel::BASIC;
        bool require_bitwise_reproducibility = false;
        bool enable_checksum_validation = true; // copied into the contract
        std::string computation_id;             // copied into the contract
        // The first seeds the contract; all eight enter the input digest.
        std::array<std::uint64_t, 8> seeds = {42, 43, 44, 45, 46, 47, 48, 49};
    };

    // Describes the last run; a run that fails keeps the reset values below
    // (apart from input_digest once the input passed its checks).
    struct ComputationMetrics {
        double computation_time_ms = 0.0;     // steady-clock time of the entry-point call
        std::uint64_t peak_memory_bytes = 0;  // the result's memory_bytes
        std::uint64_t original_simplices = 0; // the result's operations
        std::uint64_t final_simplices = 0;    // entries returned
        double compression_ratio = 1.0;       // final / original, 1.0 when original is 0
        double quality_score = 1.0;
        bool passed_stability_checks = true;
        std::uint64_t numerical_errors = 0;
        std::array<std::uint64_t, 4> input_digest{};
        std::array<std::uint64_t, 4> output_digest{};
        std::array<unsigned char, 16> rng_seed{};  // copied from the contract
        core::DeterminismLevel determinism_level = core::DeterminismLevel::BASIC;
        bool checksum_validation_passed = true;
        std::vector<std::string> messages;  // never filled
    };

    struct ErrorRecord {
        std::string message;
        std::int32_t code = 0;
    };

    // key = {dimension clamped below at 0, position of the pair in the result}.
    struct Entry {
        std::array<std::uint64_t, 2> key{};
        Scalar lifetime = 0;
    };
    using Entries = std::vector<Entry>;

    static constexpr std::size_t kMaxErrorRecords = 128;

    // Throws std::invalid_argument for a numerical_tolerance that is not finite
    // or negative, then for max_iterations 0.
    explicit PH5PH6Engine(const Config& config);

    // Cohomology runs computePersistenceCohomology; the other three run compute
    // and give identical entries. No result when the run failed (see the log).
    std::optional<Entries> computePersistenceCohomology(const Rows& rows, std::uint64_t max_dimension);
    std::optional<Entries> computePersistenceCompressedWitness(const Rows& rows, std::uint64_t max_dimension);
    std::optional<Entries> computePersistenceBlockSparse(const Rows& rows, std::uint64_t max_dimension);
    std::optional<Entries> computePersistenceHybrid(const Rows& rows, std::uint64_t max_dimension);
    // The same on row-major points (same checks, records and digests).
    std::optional<Entries> computeRowMajor(Method method, const PointRows& points, std::uint64_t max_dimension);

    // Clears the log and resets the metrics, checks the rows (records code
    // 0x604 and returns nothing on refusal), digests the input into the
    // metrics, the engine and the contract's params_hash, calls the entry point
    // (a failure records 0x600) and returns the entries.
    std::optional<Entries> run_canonical_persistence(const Rows& rows, std::uint64_t max_dimension,
                                                     PointCloudEntryPoint entry_point);
    // The same on row-major points: the checks of the rows are those of an
    // empty buffer, zero columns and non-finite coordinates.
    std::optional<Entries> runCanonicalRowMajor(const PointRows& points, std::uint64_t max_dimension,
                                                PointCloudEntryPoint entry_point);

    // Appends a record, dropping the oldest beyond kMaxErrorRecords.
    void recordError(std::string message, std::int32_t code);

    ComputationMetrics getComputationMetrics() const { return metrics_; }
    bool hasErrors() const noexcept { return !error_log_.empty(); }
    // The last record's message, or "No errors recorded".
    std::string getLastError() const;

    // Two cohomology runs agree entry by entry: equal keys, lifetimes within
    // numerical_tolerance (two infinite lifetimes are equal). False when a run
    // fails. Throws std::invalid_argument for max_dimension 0.
    bool validateDeterministicResult(const Rows& rows, std::uint64_t max_dimension);
    // Up to num_runs cohomology runs all equal to the first, exactly. False at
    // the first failed or differing run. Throws std::invalid_argument for
    // max_dimension 0, then for num_runs 0.
    bool runStabilityTest(const Rows& rows, std::uint64_t max_dimension, std::uint64_t num_runs);
    // The same two on row-major points.
    bool validateDeterministicResultRowMajor(const PointRows& points, std::uint64_t max_dimension);
    bool runStabilityTestRowMajor(const PointRows& points, std::uint64_t max_dimension, std::uint64_t num_runs);

    // The argument checks of the methods above, for callers that must refuse
    // arguments before they convert the rows.
    static void checkMaxDimension(std::uint64_t max_dimension);
    static void checkStabilityTestArguments(std::uint64_t max_dimension, std::uint64_t num_runs);

    // Canonical byte forms, every number 8 bytes little-endian. Input: row
    // count, max_dimension, the eight seeds, then per row its length and the
    // bit patterns of its coordinates. Entries: per entry 2 (the key length),
    // both key values and the bit pattern of the lifetime.
    static std::vector<unsigned char> serializeInput(const Rows& rows, std::uint64_t max_dimension,
                                                     const std::array<std::uint64_t, 8>& seeds);
    // serializeInput of row-major points.
    static std::vector<unsigned char> serializeRowMajorInput(const PointRows& points, std::uint64_t max_dimension,
                                                             const std::array<std::uint64_t, 8>& seeds);
    static std::vector<unsigned char> serializeEntries(const Entries& entries);

    const Config& config() const noexcept { return config_; }
    const core::DeterminismContract& contract() const noexcept { return contract_; }
    const std::deque<ErrorRecord>& errorLog() const noexcept { return error_log_; }
    const std::array<std::uint64_t, 8>& seeds() const noexcept { return seeds_; }
    // Zero until the first run passes its input checks.
    const std::array<std::uint64_t, 4>& inputDigest() const noexcept { return input_digest_; }

private:
    // The front-end entry point a compute method runs.
    static PointCloudEntryPoint entryPointOf(Method method) noexcept;

    // Two cohomology runs agree (validateDeterministicResult); up to num_runs
    // runs equal the first (runStabilityTest). `run` computes one.
    template <typename Run>
    bool runsAgree(Run&& run, std::uint64_t max_dimension);
    template <typename Run>
    bool runsStable(Run&& run, std::uint64_t max_dimension, std::uint64_t num_runs);

    Config config_;
    ComputationMetrics metrics_;
    core::DeterminismContract contract_;
    std::deque<ErrorRecord> error_log_;
    std::array<std::uint64_t, 8> seeds_{};
    std::array<std::uint64_t, 4> input_digest_{};
};

extern template class PH5PH6Engine<std::vector<double>, double>;

}  // namespace trelk::persistence
