/*
 * Tests for the PH5PH6 engine and its FNV-1a lane digest, checked against a packed fixture file, a
 * reference Rips computation and hand-built cases. The digest tests compare whole-buffer and
 * split-buffer hashing, and compare the engine's input and entry byte forms with the fixture's
 * bytes. Runner tests swap the persistence computation for FakeEntryPoint, which records its
 * arguments and returns a prepared result. That struct's state is static and shared by every test,
 * so each test sets an answer before it runs the engine. Later tests run the real methods and
 * compare the row form with the row-major form. They also check the determinism and stability
 * helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/determinism/determinism_contract.hpp"
#include "core/error_code.hpp"
#include "core/test_support.hpp"
#include "persistence/ph5ph6/fnv1a_lanes.hpp"
#include "persistence/ph5ph6/ph5ph6_engine.hpp"
#include "persistence/vietoris_rips/front_end.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::core::DeterminismLevel;
using trelk::testing::fromHex;
using trelk::testing::readFixture;

using Engine = PH5PH6Engine<std::vector<double>, double>;
using Rows = Engine::Rows;
using Lanes = std::array<std::uint64_t, 4>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kInvalid = trelk::optimization::PH_INVALID_INPUT;
// The code the tests expect the runner to record whenever the entry point's result is not a
// success, whatever code the entry point itself returned.
constexpr std::int32_t kAbort = 0x600;

// Parses base-16 text; std::stoull throws on malformed text, so a bad fixture field fails the test
// with an exception rather than a wrong value.
std::uint64_t hexU64(const std::string& s) { return std::stoull(s, nullptr, 16); }

// Reinterprets the 64 parsed bits as a double, so fixtures carry exact values, including signed
// zero, infinities and NaNs; for example, 3ff0000000000000 gives 1.0.
double fromBits(const std::string& s) { return std::bit_cast<double>(hexU64(s)); }

// Reads four consecutive hex fields from index first onward; at() throws if the row is too short.
Lanes lanesAt(const std::vector<std::string>& row, std::size_t first) {
    return {hexU64(row.at(first)), hexU64(row.at(first + 1)), hexU64(row.at(first + 2)), hexU64(row.at(first + 3))};
}

// Splits a flat row-major buffer into rows of dim values, for example six values with dim 3 into
// {1,2,3} and {4,5,6}; points.size() must be a multiple of dim and dim must be non-zero.
Rows rowsOf(const std::vector<double>& points, std::size_t dim) {
    Rows rows;
    for (std::size_t i = 0; i < points.size(); i += dim) rows.emplace_back(points.begin() + i, points.begin() + i + dim);
    return rows;
}

// An entry point that records what it was called with and answers a prepared
// result, for the runner's bookkeeping without the persistence engine.
struct FakeEntryPoint {
    // Static inline state lives for the whole test process, and each call overwrites it with the
    // arguments of the latest run.
    static inline std::vector<double> points;
    static inline std::size_t dimension = 0;
    static inline PersistenceOptions options;
    // Counts every call ever made, so tests compare it with a value taken earlier rather than with
    // an absolute number.
    static inline std::size_t calls = 0;
    // call dereferences this, so it must be set before any run that reaches the entry point,
    // through answerPairs or by direct assignment.
    static inline std::optional<trelk::core::Result<PersistenceResult>> answer;

    // Builds a successful result; the runner turns operations into original_simplices and
    // memory_bytes into peak_memory_bytes, as SuccessfulRunFillsTheMetrics checks.
    static void answerPairs(std::vector<Pair> pairs, std::uint64_t operations, std::uint64_t memory_bytes) {
        PersistenceResult result;
        result.pairs = std::move(pairs);
        result.diagnostics.operations = operations;
        result.diagnostics.memory_bytes = memory_bytes;
        answer.emplace(std::move(result));
    }

    // Has the entry-point signature the runner takes; it returns a copy of the prepared answer, so
    // one answer serves any number of runs.
    static trelk::core::Result<PersistenceResult> call(trelk::core::BufferView<const double> view, std::size_t dim,
                                                       const PersistenceOptions& opts) {
        points.assign(view.begin(), view.end());
        dimension = dim;
        options = opts;
        ++calls;
        return *answer;
    }
};

// The metric values after construction and after a refused or failed run; input_digest is left out
// because a failed engine run keeps it.
void expectResetMetrics(const Engine::ComputationMetrics& m) {
    EXPECT_EQ(m.computation_time_ms, 0.0);
    EXPECT_EQ(m.peak_memory_bytes, 0u);
    EXPECT_EQ(m.original_simplices, 0u);
    EXPECT_EQ(m.final_simplices, 0u);
    EXPECT_EQ(m.compression_ratio, 1.0);
    EXPECT_EQ(m.quality_score, 1.0);
    EXPECT_TRUE(m.passed_stability_checks);
    EXPECT_EQ(m.numerical_errors, 0u);
    EXPECT_EQ(m.output_digest, Lanes{});
    EXPECT_EQ(m.rng_seed, (std::array<unsigned char, 16>{}));
    EXPECT_EQ(m.determinism_level, DeterminismLevel::BASIC);
    EXPECT_TRUE(m.checksum_validation_passed);
    EXPECT_TRUE(m.messages.empty());
}

// --- digests and byte forms --------------------------------------------------

TEST(Fnv1aLanes, LaneZeroIsThePublishedHashAndLanesMatchTheReference) {
    // Published FNV-1a 64 vectors.
    EXPECT_EQ(Fnv1aLanes::digest({})[0], 0xcbf29ce484222325ULL);
    // The single byte 'a' moves lane 0 away from its start value; every lane is a full FNV-1a over
    // the same bytes.
    EXPECT_EQ(Fnv1aLanes::digest({'a'})[0], 0xaf63dc4c8601ec8cULL);
    // The four start values must differ, or some lanes would always hash to the same value.
    const std::set<std::uint64_t> starts(Fnv1aLanes::kStart.begin(), Fnv1aLanes::kStart.end());
    EXPECT_EQ(starts.size(), 4u);

    std::size_t checked = 0;
    // An "fnv" row holds the hex bytes and then the four expected lanes.
    for (const auto& row : readFixture("ph5ph6_digests.txt")) {
        if (row[0] != "fnv") continue;
        const std::vector<unsigned char> bytes = fromHex(row[1]);
        EXPECT_EQ(Fnv1aLanes::digest(bytes), lanesAt(row, 2)) << row[1];
        // Fed in two pieces, the lanes continue where they stopped.
        Fnv1aLanes split;
        // Splitting at a third also covers empty input, where both pieces are empty and the lanes
        // stay at their start values.
        split.update(bytes.data(), bytes.size() / 3);
        split.update(bytes.data() + bytes.size() / 3, bytes.size() - bytes.size() / 3);
        EXPECT_EQ(split.lanes(), lanesAt(row, 2)) << row[1];
        ++checked;
    }
    // Guards against fixture rows being skipped silently because of a mistyped tag.
    EXPECT_EQ(checked, 4u);
}

// An "input" row holds the maximum dimension, eight seeds, the row count, then each row's length
// and the bit patterns of its coordinates, then the expected bytes and lanes.
TEST(PH5PH6Engine, InputBytesAndDigestMatchThePackedReference) {
    std::size_t checked = 0;
    for (const auto& row : readFixture("ph5ph6_digests.txt")) {
        if (row[0] != "input") continue;
        std::size_t at = 1;
        const std::uint64_t maxDim = std::stoull(row.at(at++));
        Engine::Config config;
        for (std::uint64_t& seed : config.seeds) seed = std::stoull(row.at(at++));
        Rows rows(std::stoull(row.at(at++)));
        for (auto& r : rows) {
            r.resize(std::stoull(row.at(at++)));
            for (double& x : r) x = fromBits(row.at(at++));
        }
        const std::vector<unsigned char> bytes = fromHex(row.at(at++));
        const Lanes lanes = lanesAt(row, at);

        // serializeInput is static, so the byte form can be checked without an engine.
        EXPECT_EQ(Engine::serializeInput(rows, maxDim, config.seeds), bytes);
        Engine engine(config);
        // Before its first run an engine has no params hash and a zero input digest.
        EXPECT_FALSE(engine.contract().params_hash_set);
        EXPECT_EQ(engine.inputDigest(), Lanes{});
        // An empty successful answer lets the run finish without any real persistence work.
        FakeEntryPoint::answerPairs({}, 0, 0);
        ASSERT_TRUE(engine.run_canonical_persistence(rows, maxDim, &FakeEntryPoint::call));
        EXPECT_EQ(engine.inputDigest(), lanes);
        EXPECT_EQ(engine.getComputationMetrics().input_digest, lanes);
        // params_hash: lane 0 first, each lane little-endian.
        std::array<unsigned char, 32> hash{};
        // Byte i is byte i % 8 of lane i / 8, so byte 9 is bits 8 to 15 of lane 1.
        for (std::size_t i = 0; i < 32; ++i) hash[i] = static_cast<unsigned char>(lanes[i / 8] >> (8 * (i % 8)));
        EXPECT_EQ(engine.contract().params_hash, hash);
        EXPECT_TRUE(engine.contract().params_hash_set);
        ++checked;
    }
    EXPECT_EQ(checked, 4u);
}

// An "entries" row holds the entry count, then key[0], key[1] and the lifetime bits of each entry,
// then the expected bytes and lanes.
TEST(PH5PH6Engine, EntryBytesAndOutputDigestMatchThePackedReference) {
    std::vector<std::pair<Engine::Entries, Lanes>> cases;
    for (const auto& row : readFixture("ph5ph6_digests.txt")) {
        if (row[0] != "entries") continue;
        std::size_t at = 1;
        Engine::Entries entries(std::stoull(row.at(at++)));
        for (auto& e : entries) {
            e.key[0] = std::stoull(row.at(at++));
            e.key[1] = std::stoull(row.at(at++));
            e.lifetime = fromBits(row.at(at++));
        }
        EXPECT_EQ(Engine::serializeEntries(entries), fromHex(row.at(at++)));
        EXPECT_EQ(Fnv1aLanes::digest(Engine::serializeEntries(entries)), lanesAt(row, at));
        cases.emplace_back(std::move(entries), lanesAt(row, at));
    }
    // The fixture holds exactly three entry cases; the runner test below uses the second one.
    ASSERT_EQ(cases.size(), 3u);

    // Pairs whose entries are the fixture's second case: a finite pair, an
    // essential one, a death before the birth (lifetime 0) and a NaN death of
    // dimension -1 (key [0, 3], lifetime +inf).
    FakeEntryPoint::answerPairs({{0.0, 0.5, 0}, {0.25, kInf, 0}, {0.7, 0.2, 1}, {0.3, kNaN, -1}}, 8, 96);
    Engine engine(Engine::Config{});
    // One one-dimensional point is enough, because the fake entry point ignores the points it is
    // given.
    const auto entries = engine.run_canonical_persistence({{0.0}}, 1, &FakeEntryPoint::call);
    ASSERT_TRUE(entries);
    const Engine::Entries& expected = cases[1].first;
    ASSERT_EQ(entries->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*entries)[i].key, expected[i].key) << i;
        EXPECT_EQ((*entries)[i].lifetime, expected[i].lifetime) << i;
    }
    // The output digest is the lane digest of the serialized entries.
    EXPECT_EQ(engine.getComputationMetrics().output_digest, cases[1].second);

    // No entries: the lanes keep their start values.
    FakeEntryPoint::answerPairs({}, 0, 0);
    ASSERT_TRUE(engine.run_canonical_persistence({{0.0}}, 1, &FakeEntryPoint::call));
    // With no entries no bytes are fed, so the lanes equal Fnv1aLanes::kStart; the fixture's first
    // case digests to the same values.
    EXPECT_EQ(engine.getComputationMetrics().output_digest, Fnv1aLanes::kStart);
    EXPECT_EQ(cases[0].second, Fnv1aLanes::kStart);
}

// --- construction ------------------------------------------------------------

TEST(PH5PH6Engine, ConstructionChecksToleranceThenIterations) {
    // The exact messages of the invalid_argument exceptions the constructor throws.
    const std::string tolerance = "PH5PH6Config numerical_tolerance must be finite and non-negative";
    const std::string iterations = "PH5PH6Config max_iterations must be positive";
    struct Case {
        double tolerance;
        std::uint64_t iterations;
        std::string message;  // empty: accepted
    };
    // Tolerance is checked before iterations, so {NaN, 0} reports tolerance. -0.0 passes because
    // it does not compare below zero, and 1e300 passes because it is finite.
    const Case cases[] = {
        {1e-12, 10000, ""},  {0.0, 1, ""},          {-0.0, 1, ""},         {1e300, 1, ""},
        {-1e-9, 1, tolerance}, {kNaN, 1, tolerance}, {kInf, 1, tolerance}, {-kInf, 1, tolerance},
        {1e-12, 0, iterations}, {kNaN, 0, tolerance},
    };
    for (const Case& c : cases) {
        Engine::Config config;
        config.numerical_tolerance = c.tolerance;
        config.max_iterations = c.iterations;
        // errorText returns the what() text of an invalid_argument thrown by the lambda, or "<no
        // exception>" when nothing is thrown.
        const std::string got =
            trelk::testing::errorText<std::invalid_argument>([&] { Engine engine(config); });
        EXPECT_EQ(got, c.message.empty() ? "<no exception>" : c.message) << c.tolerance << " " << c.iterations;
    }
}

TEST(PH5PH6Engine, ContractAndStateFromTheConfig) {
    Engine::Config defaults;
    EXPECT_EQ(defaults.numerical_tolerance, 1e-12);
    EXPECT_EQ(defaults.max_iterations, 10000u);
    EXPECT_TRUE(defaults.validate_results);
    EXPECT_EQ(defaults.determinism_level, DeterminismLevel::BASIC);
    EXPECT_FALSE(defaults.require_bitwise_reproducibility);
    EXPECT_TRUE(defaults.enable_checksum_validation);
    EXPECT_EQ(defaults.computation_id, "");
    // The default seeds are 42 to 49, one for each of the eight slots.
    EXPECT_EQ(defaults.seeds, (std::array<std::uint64_t, 8>{42, 43, 44, 45, 46, 47, 48, 49}));

    Engine::Config config;
    config.determinism_level = DeterminismLevel::FULL;
    config.enable_checksum_validation = false;
    config.computation_id = "run-7";
    config.seeds = {0x0102030405060708ULL, 1, 2, 3, 4, 5, 6, 7};
    // The engine is built before the config is changed below, so the contract must reflect the
    // values at construction.
    const Engine engine(config);
    config.computation_id = "changed later";  // the engine holds its own copy

    const trelk::core::DeterminismContract& contract = engine.contract();
    EXPECT_EQ(contract.level, DeterminismLevel::FULL);
    EXPECT_EQ(contract.component_name, "PH5PH6");
    EXPECT_FALSE(contract.checksum_validation);
    EXPECT_EQ(contract.computation_id, "run-7");
    EXPECT_EQ(engine.config().computation_id, "run-7");
    // The first eight bytes are seeds[0] in little-endian order; the last eight are zero even
    // though seeds[1] is 1.
    EXPECT_EQ(contract.rng_seed,
              (std::array<unsigned char, 16>{8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(contract.rng_seed_set);
    // FULL sets the extended flags, as createContract does.
    EXPECT_EQ(contract.extended_flags, (std::array<bool, 4>{true, true, true, true}));
    // seeds() hands back all eight configured seeds unchanged.
    EXPECT_EQ(engine.seeds(), config.seeds);
    EXPECT_EQ(engine.inputDigest(), Lanes{});
    EXPECT_FALSE(engine.hasErrors());
    // The placeholder text is returned only while the log is empty.
    EXPECT_EQ(engine.getLastError(), "No errors recorded");
    expectResetMetrics(engine.getComputationMetrics());
}

// --- the canonical runner ----------------------------------------------------

TEST(PH5PH6Engine, RunnerRefusesRowsInItsOrder) {
    // The runner's record texts; a refused run throws nothing and returns an empty optional.
    const std::string maxDim = "max_dimension must be > 0";
    const std::string empty = "Empty input point set";
    const std::string zero = "Point dimension cannot be zero";
    const std::string ragged = "Inconsistent point dimensions";
    const std::string finite = "Point coordinates must be finite";
    struct Case {
        Rows rows;
        std::uint64_t max_dimension;
        std::string message;
    };
    // The checks run in this order: max_dimension before emptiness, then each row's length against
    // zero and against the first row, then finiteness. {{}, {1.0}} therefore reports zero, not
    // ragged.
    const std::vector<Case> cases = {
        {{}, 0, maxDim},
        {{{0.0, 0.0}}, 0, maxDim},
        {{}, 1, empty},
        {{{}, {1.0}}, 1, zero},
        {{{0.0, 0.0}, {1.0}}, 1, ragged},
        {{{0.0, 0.0}, {1.0, 2.0, 3.0}}, 1, ragged},
        {{{0.0, kNaN}}, 1, finite},
        {{{0.0, 0.0}, {-kInf, 0.0}}, 1, finite},
        // Rows in order, a row's length before its coordinates.
        {{{0.0, 0.0}, {1.0}, {kNaN, 0.0}}, 1, ragged},
        {{{0.0, 0.0}, {kNaN, 0.0}, {1.0}}, 1, finite},
        {{{0.0, 0.0}, {kNaN}}, 1, ragged},
    };
    // An answer is set so that a run wrongly reaching the entry point would still not crash; the
    // unchanged call count proves it was never reached.
    FakeEntryPoint::answerPairs({}, 0, 0);
    const std::size_t callsBefore = FakeEntryPoint::calls;
    Engine engine(Engine::Config{});
    for (const Case& c : cases) {
        EXPECT_FALSE(engine.run_canonical_persistence(c.rows, c.max_dimension, &FakeEntryPoint::call));
        // Each run clears the log first, so every refusal leaves exactly one record.
        ASSERT_EQ(engine.errorLog().size(), 1u) << c.message;
        EXPECT_EQ(engine.errorLog().back().message, c.message);
        EXPECT_EQ(engine.errorLog().back().code, kInvalid);
        EXPECT_TRUE(engine.hasErrors());
        EXPECT_EQ(engine.getLastError(), c.message);
        expectResetMetrics(engine.getComputationMetrics());
        EXPECT_EQ(engine.getComputationMetrics().input_digest, Lanes{});
    }
    EXPECT_EQ(FakeEntryPoint::calls, callsBefore);
    EXPECT_EQ(engine.inputDigest(), Lanes{});
    // The params hash stays unset because the input digest is taken only after validation
    // succeeds.
    EXPECT_FALSE(engine.contract().params_hash_set);

    // The compute methods record the same way.
    EXPECT_FALSE(engine.computePersistenceHybrid({{0.0}}, 0));
    EXPECT_EQ(engine.getLastError(), maxDim);
    EXPECT_FALSE(engine.computePersistenceCohomology({}, 1));
    EXPECT_EQ(engine.getLastError(), empty);
}

// The runner flattens the rows into a row-major buffer and passes the number of coordinates per
// point as the dimension.
TEST(PH5PH6Engine, RunnerCallsWithFixedOptionsAndRowMajorPoints) {
    Engine::Config config;
    config.numerical_tolerance = 1e-7;
    Engine engine(config);
    FakeEntryPoint::answerPairs({}, 0, 0);
    ASSERT_TRUE(engine.run_canonical_persistence({{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}}, 9, &FakeEntryPoint::call));
    EXPECT_EQ(FakeEntryPoint::points, (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
    // The dimension is the three coordinates per point, not the maximum homology dimension of 9,
    // which goes into max_dim.
    EXPECT_EQ(FakeEntryPoint::dimension, 3u);
    const PersistenceOptions& o = FakeEntryPoint::options;
    EXPECT_EQ(o.mode, PersistenceMode::EXACT);
    EXPECT_EQ(o.backend, PersistenceBackend::CPU_EXACT);
    EXPECT_EQ(o.max_dim, 9u);
    // The radius is fixed at 1.0 whatever the config says, which is why the real runs below
    // compare with the reference at radius one.
    EXPECT_EQ(o.max_radius, 1.0);
    EXPECT_EQ(o.threads, 0u);
    // numerical_tolerance from the config is passed through as error_tolerance.
    EXPECT_EQ(o.error_tolerance, 1e-7);
}

TEST(PH5PH6Engine, SuccessfulRunFillsTheMetrics) {
    Engine::Config config;
    config.determinism_level = DeterminismLevel::NONE;
    config.seeds[0] = 0xabcd;
    Engine engine(config);
    // An error recorded before the run shows that a successful run clears the log.
    engine.recordError("left over", 1);

    FakeEntryPoint::answerPairs({{0.0, 0.5, 0}, {0.0, kInf, 0}}, 8, 96);
    const auto entries = engine.run_canonical_persistence({{0.0}}, 1, &FakeEntryPoint::call);
    ASSERT_TRUE(entries);
    EXPECT_FALSE(engine.hasErrors());  // the run cleared the log
    EXPECT_EQ(engine.getLastError(), "No errors recorded");
    const Engine::ComputationMetrics m = engine.getComputationMetrics();
    EXPECT_GE(m.computation_time_ms, 0.0);
    EXPECT_EQ(m.peak_memory_bytes, 96u);
    EXPECT_EQ(m.original_simplices, 8u);
    // final_simplices is the number of entries, here one for each of the two pairs.
    EXPECT_EQ(m.final_simplices, 2u);
    // compression_ratio is final_simplices divided by original_simplices: 2 / 8 = 0.25.
    EXPECT_EQ(m.compression_ratio, 0.25);
    EXPECT_EQ(m.quality_score, 1.0);
    EXPECT_TRUE(m.passed_stability_checks);
    EXPECT_EQ(m.numerical_errors, 0u);
    EXPECT_EQ(m.rng_seed, engine.contract().rng_seed);
    // rng_seed is seeds[0] in little-endian order, so 0xabcd gives 0xcd and then 0xab.
    EXPECT_EQ(m.rng_seed[0], 0xcd);
    EXPECT_EQ(m.rng_seed[1], 0xab);
    EXPECT_EQ(m.determinism_level, DeterminismLevel::NONE);
    EXPECT_TRUE(m.checksum_validation_passed);
    EXPECT_TRUE(m.messages.empty());

    // No work counted: the ratio stays 1.
    FakeEntryPoint::answerPairs({{0.0, kInf, 0}}, 0, 40);
    ASSERT_TRUE(engine.run_canonical_persistence({{0.0}}, 1, &FakeEntryPoint::call));
    // With zero operations no division happens and the ratio keeps its reset value of 1, even
    // though one entry was produced.
    EXPECT_EQ(engine.getComputationMetrics().compression_ratio, 1.0);
    EXPECT_EQ(engine.getComputationMetrics().final_simplices, 1u);
}

TEST(PH5PH6Engine, EngineFailureRecordsAbortAndKeepsOnlyTheInputDigest) {
    Engine engine(Engine::Config{});
    const Rows rows = {{0.0, 1.0}, {2.0, 3.0}};
    // The expected digest is computed independently from the same rows, maximum dimension and
    // seeds.
    const Lanes lanes = Fnv1aLanes::digest(Engine::serializeInput(rows, 2, engine.seeds()));
    const std::vector<trelk::core::Result<PersistenceResult>> failures = {
        trelk::core::Result<PersistenceResult>::failure(kAbort, "engine said no"),
        trelk::core::Result<PersistenceResult>::failure(kInvalid),
        // A non-zero code fails even with a payload.
        [] {
            trelk::core::Result<PersistenceResult> r{PersistenceResult{}};
            r.code = 7;
            return r;
        }(),
        // A zero code without a payload is no success.
        trelk::core::Result<PersistenceResult>::failure(0, "odd"),
    };
    for (const auto& failure : failures) {
        // The answer is assigned directly because these results are failures, which answerPairs
        // cannot build.
        FakeEntryPoint::answer = failure;
        EXPECT_FALSE(engine.run_canonical_persistence(rows, 2, &FakeEntryPoint::call));
        ASSERT_EQ(engine.errorLog().size(), 1u);
        EXPECT_EQ(engine.errorLog().back().message, "Canonical persistence engine failed");
        // Every failure is recorded with the same text and kAbort, whatever code and message the
        // entry point gave.
        EXPECT_EQ(engine.errorLog().back().code, kAbort);
        Engine::ComputationMetrics m = engine.getComputationMetrics();
        EXPECT_EQ(m.input_digest, lanes);
        // Clearing the kept input digest shows that every other metric was reset.
        m.input_digest = {};
        expectResetMetrics(m);
        EXPECT_EQ(engine.inputDigest(), lanes);
        // The params hash stays set because it is stored before the entry point is called.
        EXPECT_TRUE(engine.contract().params_hash_set);
    }
}

// The log keeps 128 records and drops the oldest first, so after 130 records the front is "error
// 2".
TEST(PH5PH6Engine, ErrorLogKeepsTheNewest128Records) {
    Engine engine(Engine::Config{});
    for (int i = 0; i < 130; ++i) engine.recordError("error " + std::to_string(i), i);
    ASSERT_EQ(engine.errorLog().size(), 128u);
    EXPECT_EQ(engine.errorLog().front().message, "error 2");
    EXPECT_EQ(engine.errorLog().front().code, 2);
    EXPECT_EQ(engine.getLastError(), "error 129");
    // An empty message still counts as an error; getLastError returns it as it is, not the
    // placeholder.
    engine.recordError("", 0);
    EXPECT_EQ(engine.getLastError(), "");
    EXPECT_TRUE(engine.hasErrors());
}

// --- real runs -----------------------------------------------------------------

TEST(PH5PH6Engine, CohomologyEntriesMatchTheReferenceAtRadiusOne) {
    // Two seeds give two different clouds of 24 points in three dimensions.
    for (const unsigned seed : {3u, 11u}) {
        const std::size_t n = 24;
        const std::vector<double> points = trelk::testing::uniformCloud(n, 3, seed);
        const Rows rows = rowsOf(points, 3);
        Engine engine(Engine::Config{});
        const auto entries = engine.computePersistenceCohomology(rows, 2);
        ASSERT_TRUE(entries);

        // Keys number the pairs; as multisets per dimension the lifetimes are
        // the reference's death - birth (+inf for essential classes).
        std::vector<std::pair<std::uint64_t, double>> got;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            // key[1] is the entry's index in the output, and key[0] carries the pair's dimension.
            EXPECT_EQ((*entries)[i].key[1], i);
            got.emplace_back((*entries)[i].key[0], (*entries)[i].lifetime);
        }
        const auto reference = trelk::testing::referenceRipsPersistence(
            trelk::testing::condensedDistances(points, 3), static_cast<int>(n), 2, 1.0);
        std::vector<std::pair<std::uint64_t, double>> want;
        for (const Pair& p : reference.pairs) {
            want.emplace_back(p.dimension, std::isinf(p.death) ? kInf : p.death - p.birth);
        }
        // Both lists are sorted because only the multisets have to match, not the order.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, want[i].first) << i;
            if (std::isinf(want[i].second)) {
                EXPECT_EQ(got[i].second, kInf) << i;
            } else {
                // Finite lifetimes are compared within 1e-12, and essential classes must be
                // exactly +inf.
                EXPECT_NEAR(got[i].second, want[i].second, 1e-12) << i;
            }
        }
        EXPECT_EQ(engine.getComputationMetrics().final_simplices, entries->size());
        // The output digest covers the entries this run returned.
        EXPECT_EQ(engine.getComputationMetrics().output_digest,
                  Fnv1aLanes::digest(Engine::serializeEntries(*entries)));

        // The other three methods run compute: same entries, position by position.
        using Method = std::optional<Engine::Entries> (Engine::*)(const Rows&, std::uint64_t);
        // Each method is called on the same engine and rows through a member pointer.
        for (const Method method : {&Engine::computePersistenceCompressedWitness,
                                    &Engine::computePersistenceBlockSparse, &Engine::computePersistenceHybrid}) {
            const auto other = (engine.*method)(rows, 2);
            ASSERT_TRUE(other);
            ASSERT_EQ(other->size(), entries->size());
            for (std::size_t i = 0; i < other->size(); ++i) {
                EXPECT_EQ((*other)[i].key, (*entries)[i].key);
                EXPECT_EQ((*other)[i].lifetime, (*entries)[i].lifetime);
            }
        }
    }
}

TEST(PH5PH6Engine, RowMajorPointsAreTheRows) {
    // The form the bindings hand over: the same checks, digests and entries as
    // the rows of vectors.
    const std::vector<double> points = trelk::testing::uniformCloud(30, 3, 8);
    const Rows rows = rowsOf(points, 3);
    // Thirty points of three coordinates, read in place from the flat buffer.
    const Engine::PointRows flat{points.data(), 30, 3};
    EXPECT_EQ(Engine::serializeRowMajorInput(flat, 2, Engine::Config{}.seeds),
              Engine::serializeInput(rows, 2, Engine::Config{}.seeds));
    // Two separate engines show that the digests and params hash depend only on the input and
    // config.
    Engine byRows(Engine::Config{});
    Engine byFlat(Engine::Config{});
    using Method = std::optional<Engine::Entries> (Engine::*)(const Rows&, std::uint64_t);
    const std::pair<Engine::Method, Method> methods[] = {
        {Engine::Method::Cohomology, &Engine::computePersistenceCohomology},
        {Engine::Method::CompressedWitness, &Engine::computePersistenceCompressedWitness},
        {Engine::Method::BlockSparse, &Engine::computePersistenceBlockSparse},
        {Engine::Method::Hybrid, &Engine::computePersistenceHybrid},
    };
    for (const auto& [method, ofRows] : methods) {
        const auto expected = (byRows.*ofRows)(rows, 2);
        const auto got = byFlat.computeRowMajor(method, flat, 2);
        ASSERT_TRUE(expected && got);
        EXPECT_EQ(Engine::serializeEntries(*got), Engine::serializeEntries(*expected));
        // The row-major path stores the same input digest and params hash as the row path.
        EXPECT_EQ(byFlat.inputDigest(), byRows.inputDigest());
        EXPECT_EQ(byFlat.contract().params_hash, byRows.contract().params_hash);
        EXPECT_EQ(byFlat.getComputationMetrics().output_digest, byRows.getComputationMetrics().output_digest);
    }
    // The row-major helpers check determinism and stability on the flat buffer directly.
    EXPECT_TRUE(byFlat.validateDeterministicResultRowMajor(flat, 1));
    EXPECT_TRUE(byFlat.runStabilityTestRowMajor(flat, 2, 3));

    // Two points of two coordinates, with a NaN in the second point.
    const std::vector<double> withNaN{0.0, 1.0, kNaN, 2.0};
    const struct {
        Engine::PointRows points;
        std::uint64_t max_dimension;
        std::string message;
    } refusals[] = {
        {flat, 0, "max_dimension must be > 0"},
        {{points.data(), 0, 3}, 1, "Empty input point set"},
        {{points.data(), 4, 0}, 1, "Point dimension cannot be zero"},
        {{withNaN.data(), 2, 2}, 1, "Point coordinates must be finite"},
    };
    for (const auto& r : refusals) {
        EXPECT_FALSE(byFlat.computeRowMajor(Engine::Method::Hybrid, r.points, r.max_dimension));
        // As in the row path, each refused run leaves a single record with kInvalid.
        ASSERT_EQ(byFlat.errorLog().size(), 1u);
        EXPECT_EQ(byFlat.getLastError(), r.message);
        EXPECT_EQ(byFlat.errorLog().back().code, kInvalid);
    }
}

TEST(PH5PH6Engine, DeterminismAndStabilityChecks) {
    const Rows rows = rowsOf(trelk::testing::uniformCloud(40, 2, 5), 2);
    Engine engine(Engine::Config{});
    EXPECT_TRUE(engine.validateDeterministicResult(rows, 1));
    // The arguments are the rows, the maximum dimension and the number of runs.
    EXPECT_TRUE(engine.runStabilityTest(rows, 2, 4));
    EXPECT_TRUE(engine.runStabilityTest(rows, 1, 1));
    EXPECT_FALSE(engine.hasErrors());

    // A failed run gives false, never an exception; the log describes the last run.
    const Rows ragged = {{0.0, 0.0}, {1.0}};
    EXPECT_FALSE(engine.validateDeterministicResult(ragged, 1));
    EXPECT_FALSE(engine.runStabilityTest(ragged, 1, 3));
    // Each failed inner run clears the log, so only the last refusal remains.
    ASSERT_EQ(engine.errorLog().size(), 1u);
    EXPECT_EQ(engine.getLastError(), "Inconsistent point dimensions");

    using trelk::testing::errorText;
    // A zero maximum dimension here throws invalid_argument instead of being recorded, and its
    // text differs from the runner's.
    EXPECT_EQ(errorText<std::invalid_argument>([&] { engine.validateDeterministicResult(rows, 0); }),
              "max_dimension must be positive");
    // max_dimension is checked before num_runs, so (0, 0) reports max_dimension.
    EXPECT_EQ(errorText<std::invalid_argument>([&] { engine.runStabilityTest(rows, 0, 0); }),
              "max_dimension must be positive");
    EXPECT_EQ(errorText<std::invalid_argument>([&] { engine.runStabilityTest(rows, 1, 0); }),
              "num_runs must be positive");
}

}  // namespace
