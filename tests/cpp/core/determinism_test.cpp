/*
 * Tests a SHA-256 hasher, a determinism contract with its fixed binary form and validation rules,
 * a static enforcer that checks contracts and draws seeded random values, and a context that
 * activates a contract. Expected values come from inline digests, from fixture files loaded
 * through readFixture and decoded with fromHex, and from the byte image kDefaultImage. Many
 * expectations depend on the machine's hardware thread count, so manyHardwareThreads picks between
 * two expected lists. The context tests build on the contract and enforcer messages: activation
 * reports the first validation error or violation, with a prefix.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/determinism/determinism_context.hpp"
#include "core/determinism/determinism_contract.hpp"
#include "core/determinism/determinism_enforcer.hpp"
#include "core/determinism/sha256.hpp"
#include "test_support.hpp"

namespace {

using trelk::core::DeterminismContext;
using trelk::core::DeterminismContract;
using trelk::core::DeterminismEnforcer;
using trelk::core::DeterminismLevel;
using trelk::core::Sha256;
using trelk::testing::fromHex;
using trelk::testing::readFixture;
using trelk::testing::toHex;
using Strings = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// hardware_concurrency returns 0 when the count is unknown, so an unknown count is treated like a
// single thread, the case where threading and bitwise capabilities are reported as supported.
bool manyHardwareThreads() { return std::thread::hardware_concurrency() > 1; }

// Hashes the string's raw bytes in one call and hex-encodes the 32-byte digest, so expected values
// can be written as 64-character strings.
std::string sha256Hex(const std::string& text) { return toHex(Sha256::digest(text.data(), text.size())); }

// ---------------------------------------------------------------- SHA-256

TEST(Sha256, PublishedVectors) {
    // The empty message must still produce a full digest, because padding alone fills one block.
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This 56-byte input is long enough that the length field no longer fits in the first block,
    // so padding spills into a second block.
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                        "mnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
}

// The same million-byte input is hashed once in a single call and once through many small update
// calls; both must give the same digest.
TEST(Sha256, MillionAInUnevenPieces) {
    const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    const std::string million(1000000, 'a');
    EXPECT_EQ(sha256Hex(million), expected);
    Sha256 hasher;
    std::size_t done = 0;
    // Piece sizes follow piece*7 % 193 + 1, giving 1, 8, 57, 14, 99, 115 and so on, always between
    // 1 and 193. This mix makes pieces both smaller and larger than a 64-byte block, so buffered
    // partial blocks get exercised.
    for (std::size_t piece = 1; done < million.size(); piece = piece * 7 % 193 + 1) {
        // The final piece is clipped to what remains, so done ends at exactly 1000000.
        const std::size_t take = std::min(piece, million.size() - done);
        hasher.update(million.data() + done, take);
        done += take;
    }
    EXPECT_EQ(toHex(hasher.finalize()), expected);
}

// Each fixture row is a hex message and its expected hex digest, and 201 rows are required. The
// enforcer's computeChecksum must agree with the incremental hasher fed one byte at a time.
TEST(Sha256, MatchesReferenceDigestsOfEveryLengthUpTo200) {
    const auto rows = readFixture("determinism_sha256.txt");
    // ASSERT rather than EXPECT stops the test when the fixture is short, so a missing length
    // cannot pass unnoticed.
    ASSERT_EQ(rows.size(), 201u);
    for (const auto& row : rows) {
        const Bytes message = fromHex(row[0]);
        EXPECT_EQ(toHex(DeterminismEnforcer::computeChecksum(message)), row[1]) << "length " << message.size();
        // Byte at a time gives the same digest.
        Sha256 hasher;
        for (unsigned char byte : message) hasher.update(byte);
        EXPECT_EQ(toHex(hasher.finalize()), row[1]) << "length " << message.size();
    }
}

// ---------------------------------------------------------------- contract

const Bytes kDefaultImage = [] {
    // The image adds up to 2 + 48 + 8 + 8 + 4 + 7 = 77 bytes: two leading bytes, a 16-byte seed
    // plus a 32-byte hash, two little-endian 64-bit limits, a 32-bit name length, then the name
    // bytes. The name length therefore sits at offsets 66 to 69.
    Bytes b = {0x01, 0x0D};
    b.insert(b.end(), 48, 0x00);                                  // seed and hash
    b.insert(b.end(), {0xE8, 0x03, 0, 0, 0, 0, 0, 0});            // 1000
    b.insert(b.end(), {0x00, 0x04, 0, 0, 0, 0, 0, 0});            // 1024
    b.insert(b.end(), {0x07, 0x00, 0x00, 0x00});                  // name length
    for (char c : std::string("default")) b.push_back(static_cast<unsigned char>(c));
    return b;
}();

// A default contract is BASIC with the "default" name, and it is valid even without a params hash.
// Its serialized form must equal kDefaultImage byte for byte.
TEST(DeterminismContract, DefaultsAndTheir77ByteForm) {
    const DeterminismContract c;
    EXPECT_EQ(c.level, DeterminismLevel::BASIC);
    EXPECT_TRUE(c.checksum_validation);
    EXPECT_FALSE(c.deterministic_threading);
    EXPECT_TRUE(c.deterministic_random);
    EXPECT_TRUE(c.rng_seed_set);
    EXPECT_FALSE(c.params_hash_set);
    EXPECT_EQ(c.component_name, "default");
    EXPECT_TRUE(c.computation_id.empty());
    EXPECT_TRUE(c.auxiliary_flag);
    EXPECT_TRUE(c.isValid());
    EXPECT_EQ(c.serialize(), kDefaultImage);
    EXPECT_EQ(kDefaultImage.size(), 77u);
}

// The level constructor sets deterministic_threading only for STRICT. FULL instead sets all four
// extended flags, and NONE keeps an empty component name.
TEST(DeterminismContract, LevelConstructorAddsLevelFlags) {
    const DeterminismContract strict(DeterminismLevel::STRICT, "x");
    EXPECT_TRUE(strict.deterministic_threading);
    EXPECT_EQ(strict.extended_flags, (std::array<bool, 4>{false, false, false, false}));
    const DeterminismContract full(DeterminismLevel::FULL, "x");
    EXPECT_FALSE(full.deterministic_threading);
    EXPECT_EQ(full.extended_flags, (std::array<bool, 4>{true, true, true, true}));
    const DeterminismContract none(DeterminismLevel::NONE, "");
    EXPECT_FALSE(none.deterministic_threading);
    EXPECT_EQ(none.component_name, "");
}

// Each fixture row has 15 columns: level, five flags, three extended flags, seed hex, hash hex,
// time limit, memory limit, name hex, and the expected serialized hex. Only three extended flags
// are read, since the form carries only those.
TEST(DeterminismContract, ByteFormMatchesStructLayout) {
    // Each row: the fields, then the bytes that Python's struct.pack gives for them.
    for (const auto& row : readFixture("determinism_contract_bytes.txt")) {
        ASSERT_EQ(row.size(), 15u);
        DeterminismContract c;
        c.level = static_cast<DeterminismLevel>(std::stoi(row[0]));
        c.checksum_validation = row[1] == "1";
        c.deterministic_threading = row[2] == "1";
        c.deterministic_random = row[3] == "1";
        c.rng_seed_set = row[4] == "1";
        c.params_hash_set = row[5] == "1";
        for (int i = 0; i < 3; ++i) c.extended_flags[i] = row[6 + i] == "1";
        const Bytes seed = fromHex(row[9]), hash = fromHex(row[10]);
        // Seed and hash are copied into the fixed arrays from the start, so a fixture value
        // shorter than the array leaves the tail as it was.
        std::copy(seed.begin(), seed.end(), c.rng_seed.begin());
        std::copy(hash.begin(), hash.end(), c.params_hash.begin());
        c.max_execution_time = std::stoll(row[11]);
        c.max_memory_usage = std::stoull(row[12]);
        const Bytes name = fromHex(row[13]);
        c.component_name.assign(name.begin(), name.end());
        const Bytes expected = fromHex(row[14]);
        EXPECT_EQ(toHex(c.serialize()), row[14]);

        // Reading the bytes back (with trailing garbage) restores every field in the form.
        DeterminismContract back(DeterminismLevel::NONE, "other");
        Bytes padded = expected;
        // Two extra bytes after the image must be ignored. Deserialize reads exactly the length it
        // needs and does not require the buffer to end there.
        padded.insert(padded.end(), {0xAB, 0xCD});
        ASSERT_TRUE(back.deserialize(padded));
        EXPECT_EQ(back.serialize(), expected);
        EXPECT_EQ(back.level, c.level);
        EXPECT_EQ(back.max_execution_time, c.max_execution_time);
        EXPECT_EQ(back.max_memory_usage, c.max_memory_usage);
        EXPECT_EQ(back.component_name, c.component_name);
    }
}

// Three things fall outside the 77-byte form: the fourth extended flag, computation_id and
// auxiliary_flag. After a round trip they read false, empty and true even though the source held
// true, "run-42" and false.
TEST(DeterminismContract, RoundTripDropsWhatTheFormDoesNotCarry) {
    DeterminismContract full(DeterminismLevel::FULL, "x");
    full.computation_id = "run-42";
    full.auxiliary_flag = false;
    DeterminismContract back;
    ASSERT_TRUE(back.deserialize(full.serialize()));
    EXPECT_EQ(back.extended_flags, (std::array<bool, 4>{true, true, true, false}));
    EXPECT_EQ(back.computation_id, "");
    EXPECT_TRUE(back.auxiliary_flag);
}

// Every prefix of the image, from 0 to 76 bytes, must be refused, and the target must stay
// unchanged in full. No field may be written before the length check passes.
TEST(DeterminismContract, TruncatedInputIsRefusedAndChangesNothing) {
    DeterminismContract target(DeterminismLevel::FULL, "keep me");
    target.setRngSeed(0x0102030405060708ULL);
    target.max_execution_time = 5;
    target.computation_id = "id";
    const Bytes before = target.serialize();
    for (std::size_t n = 0; n < kDefaultImage.size(); ++n) {
        const Bytes prefix(kDefaultImage.begin(), kDefaultImage.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(target.deserialize(prefix)) << n << " bytes";
        EXPECT_EQ(target.serialize(), before) << n << " bytes";
    }
    // Fields outside the serialized form also survive a failed deserialize.
    EXPECT_EQ(target.extended_flags[3], true);
    EXPECT_EQ(target.computation_id, "id");
    // A name length far beyond the buffer is refused as well.
    Bytes huge = kDefaultImage;
    // Setting all four name-length bytes at offsets 66 to 69 to 0xFF claims a name of about four
    // billion bytes. It must be refused without reading past the buffer or altering the target.
    huge[66] = huge[67] = huge[68] = huge[69] = 0xFF;
    EXPECT_FALSE(target.deserialize(huge));
    EXPECT_EQ(target.serialize(), before);
    // A full image is still accepted afterwards and replaces every carried field, including the
    // FULL level and the custom seed.
    EXPECT_TRUE(target.deserialize(kDefaultImage));
    EXPECT_EQ(target.serialize(), kDefaultImage);
}

// validationErrors reports problems in a fixed order: level, name, time limit, memory limit, seed,
// params hash, then threading. The threading message only appears on machines with more than one
// hardware thread.
TEST(DeterminismContract, ValidationErrorsInOrder) {
    const std::string threading = "Deterministic threading not supported on this system";
    const std::string hash = "Params hash required when checksum validation is enabled";
    const std::string name = "Component name required for determinism level BASIC and above";
    const bool many = manyHardwareThreads();

    DeterminismContract strict(DeterminismLevel::STRICT, "x");
    // A STRICT contract built by the level constructor has checksum validation on but no params
    // hash. It also asks for deterministic threading, which fails only on multi-thread machines.
    EXPECT_EQ(strict.validationErrors(), many ? (Strings{hash, threading}) : Strings{hash});
    // Hashing an empty parameter list still sets params_hash_set, which clears the hash error.
    strict.computeParamsHash({});
    EXPECT_EQ(strict.validationErrors(), many ? Strings{threading} : Strings{});

    EXPECT_TRUE(DeterminismContract(DeterminismLevel::NONE, "").isValid());
    // An empty name is accepted at NONE but rejected from BASIC upward.
    EXPECT_EQ(DeterminismContract(DeterminismLevel::BASIC, "").validationErrors(), Strings{name});

    DeterminismContract bad_level;
    ASSERT_TRUE(bad_level.deserialize(kDefaultImage));
    // Level 7 is outside the enum. With the default image's bytes, the invalid level also brings
    // the hash error, although the same contract at BASIC reports none.
    bad_level.level = static_cast<DeterminismLevel>(7);
    EXPECT_EQ(bad_level.validationErrors(), (Strings{"Invalid determinism level", hash}));

    DeterminismContract limits;
    // A negative time limit fails, and so does zero. The memory limit of 1 passes, which shows
    // each limit is checked on its own.
    limits.max_execution_time = -1;
    limits.max_memory_usage = 1;
    EXPECT_EQ(limits.validationErrors(), Strings{"Max execution time must be positive"});
    limits.max_execution_time = 0;
    limits.max_memory_usage = 0;
    EXPECT_EQ(limits.validationErrors(),
              (Strings{"Max execution time must be positive", "Max memory usage must be positive"}));

    // Everything at once, in table order.
    DeterminismContract all(DeterminismLevel::STRICT, "");
    // Level 200 is invalid, yet the name error still follows. This shows that an out-of-range
    // level is treated like a level at or above BASIC for the name rule.
    all.level = static_cast<DeterminismLevel>(200);
    all.max_execution_time = 0;
    all.max_memory_usage = 0;
    all.rng_seed_set = false;
    Strings expected = {"Invalid determinism level", name, "Max execution time must be positive",
                        "Max memory usage must be positive", "RNG seed required when deterministic random is enabled",
                        hash};
    if (many) expected.push_back(threading);
    EXPECT_EQ(all.validationErrors(), expected);
}

// The 0xEE fill checks that setRngSeed clears the whole 16-byte array. An integer seed fills only
// the low 8 bytes, little-endian: 258 is 0x0102, giving 02 01 and then zeros.
TEST(DeterminismContract, SeedBytes) {
    DeterminismContract c;
    c.rng_seed.fill(0xEE);
    c.rng_seed_set = false;
    c.setRngSeed(258);
    EXPECT_TRUE(c.rng_seed_set);
    EXPECT_EQ(toHex(c.rng_seed), "02010000000000000000000000000000");
    // The array overload copies all 16 bytes as given, so unspecified elements become zero.
    c.setRngSeed(std::array<unsigned char, 16>{9, 8, 7});
    EXPECT_EQ(toHex(c.rng_seed), "09080700000000000000000000000000");
}

// The params hash must not depend on pair order, and it must keep field boundaries apart. For
// example, ("a","bc") and ("ab","c") must hash differently even though they concatenate to the
// same text.
TEST(DeterminismContract, ParamsHashIsOrderFreeAndSeparatesFields) {
    auto digest = [](const std::vector<std::pair<std::string, std::string>>& params) {
        DeterminismContract c;
        c.computeParamsHash(params);
        EXPECT_TRUE(c.params_hash_set);
        return toHex(c.params_hash);
    };
    EXPECT_EQ(digest({{"b", "2"}, {"a", "1"}}), digest({{"a", "1"}, {"b", "2"}}));
    EXPECT_NE(digest({{"a", "bc"}}), digest({{"ab", "c"}}));
    // An empty parameter list hashes to the SHA-256 of no bytes.
    EXPECT_EQ(digest({}), sha256Hex(""));

    // Fixture rows hold a pair count, then that many hex key and value columns, then the expected
    // hex digest. The row size check enforces 2 + 2*count columns.
    for (const auto& row : readFixture("determinism_params_hash.txt")) {
        const std::size_t count = std::stoul(row[0]);
        ASSERT_EQ(row.size(), 2 + 2 * count);
        std::vector<std::pair<std::string, std::string>> params;
        for (std::size_t i = 0; i < count; ++i) {
            const Bytes key = fromHex(row[1 + 2 * i]), value = fromHex(row[2 + 2 * i]);
            params.emplace_back(std::string(key.begin(), key.end()), std::string(value.begin(), value.end()));
        }
        const auto copy = params;
        EXPECT_EQ(digest(params), row.back()) << "case with " << count << " pairs";
        // The caller's vector must be left in its original order, so any sorting for the hash has
        // to work on a copy.
        EXPECT_EQ(params, copy);
    }
}

// finalizeParamsHash only marks the current bytes as set; the hash bytes are not recomputed.
TEST(DeterminismContract, FinalizeMarksHashWithoutChangingIt) {
    DeterminismContract c;
    c.params_hash[0] = 0x5A;
    c.finalizeParamsHash();
    EXPECT_TRUE(c.params_hash_set);
    EXPECT_EQ(c.params_hash[0], 0x5A);
}

// ---------------------------------------------------------------- enforcer

TEST(DeterminismEnforcer, ViolationsInOrder) {
    const std::string threading = "Deterministic threading required but not supported";
    const std::string bitwise = "Bitwise reproducibility required but not supported";
    const std::string seed = "Deterministic random required but no seed provided";
    const std::string fp = "Strict determinism requires careful floating-point handling";
    const bool many = manyHardwareThreads();

    // The default BASIC contract, which is seeded and does not ask for threading, yields no
    // violations.
    EXPECT_TRUE(DeterminismEnforcer::getContractViolations(DeterminismContract()).empty());
    EXPECT_EQ(DeterminismEnforcer::getContractViolations(DeterminismContract(DeterminismLevel::STRICT, "x")),
              many ? (Strings{threading, bitwise, fp}) : Strings{fp});
    EXPECT_EQ(DeterminismEnforcer::getContractViolations(DeterminismContract(DeterminismLevel::FULL, "x")),
              many ? (Strings{bitwise, fp}) : Strings{fp});
    DeterminismContract unseeded;
    unseeded.rng_seed_set = false;
    EXPECT_EQ(DeterminismEnforcer::getContractViolations(unseeded), Strings{seed});
    DeterminismContract level9;
    level9.level = static_cast<DeterminismLevel>(9);
    // An out-of-range level 9 is reported just like FULL, so levels above STRICT fall into the
    // strict handling.
    EXPECT_EQ(DeterminismEnforcer::getContractViolations(level9), many ? (Strings{bitwise, fp}) : Strings{fp});
}

// passesGate fails only at exactly STRICT, on any machine. FULL and out-of-range level 4 pass even
// though they carry violations.
TEST(DeterminismEnforcer, GateRefusesStrictOnlyAndCapabilitiesFollowThreadCount) {
    struct Case {
        DeterminismLevel level;
        bool passes;
    };
    for (const Case& c : {Case{DeterminismLevel::NONE, true}, Case{DeterminismLevel::BASIC, true},
                          Case{DeterminismLevel::STRICT, false}, Case{DeterminismLevel::FULL, true},
                          Case{static_cast<DeterminismLevel>(4), true}}) {
        DeterminismContract contract(c.level, "x");
        // Each contract gets a params hash first, so the gate result does not depend on the hash
        // rule.
        contract.computeParamsHash({});
        EXPECT_EQ(DeterminismEnforcer::passesGate(contract), c.passes) << static_cast<int>(c.level);
    }
    // create with its third argument true gives a STRICT contract, which canSatisfyContract
    // rejects.
    EXPECT_FALSE(DeterminismEnforcer::canSatisfyContract(DeterminismEnforcer::create(7, 0, true, 0, 0)));
    EXPECT_TRUE(DeterminismEnforcer::canSatisfyContract(DeterminismContract()));

    const auto caps = DeterminismEnforcer::getSystemCapabilities();
    EXPECT_EQ(caps.deterministic_threading, !manyHardwareThreads());
    EXPECT_EQ(caps.bitwise_reproducibility, !manyHardwareThreads());
    EXPECT_FALSE(caps.deterministic_gpu);
    EXPECT_FALSE(caps.reserved_flag);
    // The architecture and GPU strings are fixed values, so this expectation assumes an x86_64
    // build.
    EXPECT_EQ(caps.architecture, "x86_64");
    EXPECT_EQ(caps.gpu, "None");
}

// create writes the seed value little-endian into the first 8 seed bytes. It writes the hash value
// little-endian into the first 8 hash bytes, and puts its fourth and fifth arguments into hash
// bytes 8 and 9, here 01 and 02.
TEST(DeterminismEnforcer, CompactContracts) {
    const DeterminismContract basic = DeterminismEnforcer::create(7, 0, false, 1, 2);
    EXPECT_EQ(basic.level, DeterminismLevel::BASIC);
    EXPECT_TRUE(basic.isValid());
    EXPECT_TRUE(basic.params_hash_set);
    EXPECT_EQ(toHex(basic.params_hash), "0000000000000000" "0102" + std::string(44, '0'));
    EXPECT_EQ(toHex(basic.rng_seed), "0700000000000000" + std::string(16, '0'));
    EXPECT_EQ(basic.component_name, "default");
    EXPECT_EQ(basic.extended_flags, (std::array<bool, 4>{false, false, false, false}));

    // With the strict flag, create gives STRICT but leaves deterministic_threading off and sets
    // the fourth extended flag. The level constructor does the opposite on both counts.
    const DeterminismContract strict = DeterminismEnforcer::create(0x1122334455667788ULL, 0xA0B0ULL, true, 0, 0);
    EXPECT_EQ(strict.level, DeterminismLevel::STRICT);
    EXPECT_FALSE(strict.deterministic_threading);
    EXPECT_EQ(strict.extended_flags, (std::array<bool, 4>{false, false, false, true}));
    EXPECT_EQ(toHex(strict.rng_seed), "8877665544332211" + std::string(16, '0'));
    EXPECT_EQ(toHex(strict.params_hash), "b0a0" + std::string(60, '0'));

    // createContract behaves like the level constructor, including turning on threading for
    // STRICT.
    const DeterminismContract made = DeterminismEnforcer::createContract(DeterminismLevel::STRICT, "PH5PH6");
    EXPECT_EQ(made.component_name, "PH5PH6");
    EXPECT_TRUE(made.deterministic_threading);
}

// validateComputationResult compares the SHA-256 of the data with the expected digest. Flipping
// one bit in the last byte is enough to fail; empty data checks against the empty digest; and
// switching checksum_validation off accepts any digest.
TEST(DeterminismEnforcer, ChecksumValidation) {
    const Bytes data = {'a', 'b', 'c'};
    const auto digest = DeterminismEnforcer::computeChecksum(data);
    auto wrong = digest;
    wrong[31] ^= 1;
    DeterminismContract c;
    EXPECT_TRUE(DeterminismEnforcer::validateComputationResult(c, data, digest));
    EXPECT_FALSE(DeterminismEnforcer::validateComputationResult(c, data, wrong));
    EXPECT_TRUE(DeterminismEnforcer::validateComputationResult(c, {}, DeterminismEnforcer::computeChecksum({})));
    EXPECT_FALSE(DeterminismEnforcer::validateComputationResult(c, {}, digest));
    c.checksum_validation = false;
    EXPECT_TRUE(DeterminismEnforcer::validateComputationResult(c, data, wrong));
}

// Draws are compared with exact equality, including the double, so the generator setup and the
// conversion to double must match the reference bit for bit.
TEST(DeterminismEnforcer, RandomDrawsMatchReferenceGenerator) {
    // Reference: numpy's MT19937 seeded with a model of std::seed_seq over the 16 bytes.
    const auto rows = readFixture("determinism_mt19937.txt");
    ASSERT_GE(rows.size(), 10u);
    for (const auto& row : rows) {
        const Bytes seed = fromHex(row[0]);
        DeterminismContract c;
        std::array<unsigned char, 16> bytes{};
        std::copy(seed.begin(), seed.end(), bytes.begin());
        c.setRngSeed(bytes);
        EXPECT_EQ(DeterminismEnforcer::deterministicRandomUint32(c), std::stoul(row[1])) << row[0];
        EXPECT_EQ(DeterminismEnforcer::deterministicRandomDouble(c), std::strtod(row[3].c_str(), nullptr)) << row[0];
        // A repeated call returns the same value, so each draw reseeds from the contract rather
        // than advancing a stored generator.
        EXPECT_EQ(DeterminismEnforcer::deterministicRandomUint32(c), std::stoul(row[1])) << "second call";
    }
}

// Changing byte 15 changes the draw, which shows every byte of the 16-byte seed feeds the
// generator. When deterministic_random is off, or no seed is set, both draws return zero instead
// of a random value.
TEST(DeterminismEnforcer, RandomDrawsNeedAUsableSeed) {
    DeterminismContract c;
    c.setRngSeed(258);
    const auto value = DeterminismEnforcer::deterministicRandomUint32(c);
    c.rng_seed[15] = 1;
    EXPECT_NE(DeterminismEnforcer::deterministicRandomUint32(c), value);
    c.deterministic_random = false;
    EXPECT_EQ(DeterminismEnforcer::deterministicRandomUint32(c), 0u);
    EXPECT_EQ(DeterminismEnforcer::deterministicRandomDouble(c), 0.0);
    c.deterministic_random = true;
    c.rng_seed_set = false;
    EXPECT_EQ(DeterminismEnforcer::deterministicRandomUint32(c), 0u);
    EXPECT_EQ(DeterminismEnforcer::deterministicRandomDouble(c), 0.0);
}

// A seed of all zero bytes is rejected. One nonzero byte anywhere, here byte 11, is enough to
// pass.
TEST(DeterminismEnforcer, ValidateRngSeed) {
    std::array<unsigned char, 16> seed{};
    EXPECT_FALSE(DeterminismEnforcer::validateRngSeed(seed));
    EXPECT_FALSE(DeterminismEnforcer::validateRngSeed(DeterminismContract().rng_seed));
    seed[11] = 1;
    EXPECT_TRUE(DeterminismEnforcer::validateRngSeed(seed));
}

// ---------------------------------------------------------------- context

std::string activationError(DeterminismContext& context) {
    return trelk::testing::errorText<std::runtime_error>([&] { context.activateContract(); });
}

// An invalid contract leaves the context inactive at construction. activeContract still returns
// the stored contract, and with the fail flag set, activation throws with the first validation
// error after a fixed prefix.
TEST(DeterminismContext, InvalidContractStaysInactiveOrThrowsPrefixedError) {
    DeterminismContext context(DeterminismContract(DeterminismLevel::BASIC, ""));
    EXPECT_FALSE(context.isActive());
    EXPECT_EQ(context.activeContract().component_name, "");
    context.setFailOnNonDeterministic(true);
    EXPECT_EQ(activationError(context),
              "Invalid determinism contract: Component name required for determinism level BASIC and above");
    EXPECT_FALSE(context.isActive());

    DeterminismContext strict(DeterminismContract(DeterminismLevel::STRICT, "x"));
    // STRICT from the level constructor lacks a params hash and so fails validation, which keeps
    // it inactive.
    EXPECT_FALSE(strict.isActive());  // no params hash
}

// A valid FULL contract becomes active at construction despite its violations. Only with the fail
// flag does activation throw, and the message carries the first violation, which depends on the
// thread count.
TEST(DeterminismContext, ViolationsActivateSilentlyUnlessFailFlagIsSet) {
    DeterminismContract full(DeterminismLevel::FULL, "x");
    full.computeParamsHash({{"k", "v"}});
    DeterminismContext context(full);
    EXPECT_TRUE(context.isActive());
    EXPECT_EQ(context.contract().params_hash, full.params_hash);
    context.setFailOnNonDeterministic(true);
    const std::string first = manyHardwareThreads() ? "Bitwise reproducibility required but not supported"
                                                    : "Strict determinism requires careful floating-point handling";
    EXPECT_EQ(activationError(context), "Cannot satisfy determinism contract: " + first);
    // A failed activation keeps whatever state the context had: active stays active here, and
    // after deactivation it stays inactive.
    EXPECT_TRUE(context.isActive());  // keeps its previous state

    context.deactivateContract();
    EXPECT_EQ(activationError(context), "Cannot satisfy determinism contract: " + first);
    EXPECT_FALSE(context.isActive());

    // The default contract has no violations, so even with the fail flag set, activation succeeds
    // and leaves the context active.
    DeterminismContext plain{DeterminismContract()};
    plain.setFailOnNonDeterministic(true);
    EXPECT_EQ(activationError(plain), "<no exception>");
    EXPECT_TRUE(plain.isActive());
}

// Move construction and move assignment carry the active state and the contract to the
// destination, and the moved-from context reports inactive. Self move-assignment must leave the
// context active with its contract intact.
TEST(DeterminismContext, MovesTransferActivation) {
    DeterminismContext source{DeterminismContract(DeterminismLevel::NONE, "moved")};
    ASSERT_TRUE(source.isActive());
    DeterminismContext moved(std::move(source));
    EXPECT_FALSE(source.isActive());  // NOLINT(bugprone-use-after-move): the state after a move is specified
    EXPECT_TRUE(moved.isActive());
    EXPECT_EQ(moved.contract().component_name, "moved");
    EXPECT_EQ(moved.activeContract().component_name, "moved");

    DeterminismContext target{DeterminismContract(DeterminismLevel::BASIC, "")};
    EXPECT_FALSE(target.isActive());
    target = std::move(moved);
    EXPECT_TRUE(target.isActive());
    EXPECT_FALSE(moved.isActive());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(target.contract().component_name, "moved");

    auto& self = target;
    target = std::move(self);
    EXPECT_TRUE(target.isActive());
    EXPECT_EQ(target.contract().component_name, "moved");
}

}  // namespace
