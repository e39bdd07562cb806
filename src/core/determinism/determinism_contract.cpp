/*
 * Implements the contract value type: construction by level, validation, seeding, hashing of named
 * parameters and a fixed little-endian byte form. serialize() and deserialize() share one layout
 * of 70 fixed bytes followed by the component name. deserialize() parses into a copy, so a
 * rejected input leaves the object as it was, and fields outside the byte form keep their current
 * values.
 */
#include "core/determinism/determinism_contract.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>

#include "core/determinism/sha256.hpp"
#include "core/little_endian.hpp"

namespace trelk::core {

DeterminismContract::DeterminismContract(DeterminismLevel lvl, const std::string& name)
    : level(lvl), component_name(name) {
    // Levels are matched exactly, so FULL does not get deterministic threading and STRICT gets no
    // extended flags; every other field keeps its default.
    if (level == DeterminismLevel::STRICT) {
        deterministic_threading = true;
    } else if (level == DeterminismLevel::FULL) {
        extended_flags.fill(true);
    }
}

bool DeterminismContract::isValid() const { return validationErrors().empty(); }

std::vector<std::string> DeterminismContract::validationErrors() const {
    std::vector<std::string> errors;
    if (static_cast<std::uint8_t>(level) > static_cast<std::uint8_t>(DeterminismLevel::FULL)) {
        errors.emplace_back("Invalid determinism level");
    }
    if (component_name.empty() && level != DeterminismLevel::NONE) {
        errors.emplace_back("Component name required for determinism level BASIC and above");
    }
    if (max_execution_time <= 0) errors.emplace_back("Max execution time must be positive");
    if (max_memory_usage == 0) errors.emplace_back("Max memory usage must be positive");
    if (deterministic_random && !rng_seed_set) {
        errors.emplace_back("RNG seed required when deterministic random is enabled");
    }
    // Example: a default contract (BASIC, checksums on, no params hash) passes this check, but the
    // same contract at STRICT or FULL fails it until a hash is computed or finalizeParamsHash() is
    // called.
    if (checksum_validation && !params_hash_set && atLeastStrict(level)) {
        errors.emplace_back("Params hash required when checksum validation is enabled");
    }
    // With more than one hardware thread this check fails, so a contract built by the constructor
    // with level STRICT is invalid on such a machine.
    if (deterministic_threading && std::thread::hardware_concurrency() > 1) {
        errors.emplace_back("Deterministic threading not supported on this system");
    }
    return errors;
}

void DeterminismContract::setRngSeed(unsigned long long seed) {
    rng_seed.fill(0);
    // Example: seed 1 gives byte 0 = 1 and bytes 1 to 15 = 0.
    storeLittleEndian(rng_seed.data(), static_cast<std::uint64_t>(seed));
    rng_seed_set = true;
}

void DeterminismContract::setRngSeed(const std::array<unsigned char, 16>& seed) {
    rng_seed = seed;
    rng_seed_set = true;
}

void DeterminismContract::computeParamsHash(const std::vector<std::pair<std::string, std::string>>& params) {
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned char and puts a proper prefix first.
    std::vector<std::pair<std::string, std::string>> sorted = params;
    std::sort(sorted.begin(), sorted.end());
    Sha256 hasher;
    for (const auto& [key, value] : sorted) {
        hasher.update(key);
        // The zero byte after each field keeps the boundaries apart: key "a" with value "bc" feeds
        // a,0,b,c,0, while key "ab" with value "c" feeds a,b,0,c,0.
        hasher.update(static_cast<unsigned char>(0));
        hasher.update(value);
        hasher.update(static_cast<unsigned char>(0));
    }
    params_hash = hasher.finalize();
    params_hash_set = true;
}

std::vector<unsigned char> DeterminismContract::serialize() const {
    if (component_name.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("Determinism component name too long");
    }
    std::vector<unsigned char> out;
    out.reserve(kFixedByteLength + component_name.size());
    out.push_back(static_cast<unsigned char>(level));
    unsigned char flags = 0;
    if (checksum_validation) flags |= 1u << 0;
    if (deterministic_threading) flags |= 1u << 1;
    if (deterministic_random) flags |= 1u << 2;
    if (rng_seed_set) flags |= 1u << 3;
    if (params_hash_set) flags |= 1u << 4;
    // Only extended flags 0 to 2 fit, in bits 5 to 7; the fourth is not written.
    for (std::size_t i = 0; i < 3; ++i) {
        if (extended_flags[i]) flags |= static_cast<unsigned char>(1u << (5 + i));
    }
    out.push_back(flags);
    out.insert(out.end(), rng_seed.begin(), rng_seed.end());
    out.insert(out.end(), params_hash.begin(), params_hash.end());
    // A negative limit is stored modulo 2^64, as its two's complement bit pattern.
    appendLittleEndian(out, static_cast<std::uint64_t>(max_execution_time));
    appendLittleEndian(out, max_memory_usage);
    appendLittleEndian(out, static_cast<std::uint32_t>(component_name.size()));
    out.insert(out.end(), component_name.begin(), component_name.end());
    return out;
}

bool DeterminismContract::deserialize(const std::vector<unsigned char>& bytes) {
    // All or nothing: parse into a copy so that truncated input changes nothing.
    if (bytes.size() < kFixedByteLength) return false;
    const unsigned char* p = bytes.data();
    // Offsets of the layout: level 0, flags 1, seed 2 to 17, hash 18 to 49, execution limit 50 to
    // 57, memory limit 58 to 65, name length 66 to 69, and the name from 70.
    const auto name_length = loadLittleEndian<std::uint32_t>(p + 66);
    // The subtraction cannot wrap because the size is at least 70 here; for example, 75 bytes with
    // a stored length of 6 are rejected.
    if (bytes.size() - kFixedByteLength < name_length) return false;

    DeterminismContract parsed = *this;
    parsed.level = static_cast<DeterminismLevel>(p[0]);
    const unsigned char flags = p[1];
    parsed.checksum_validation = (flags & (1u << 0)) != 0;
    parsed.deterministic_threading = (flags & (1u << 1)) != 0;
    parsed.deterministic_random = (flags & (1u << 2)) != 0;
    parsed.rng_seed_set = (flags & (1u << 3)) != 0;
    parsed.params_hash_set = (flags & (1u << 4)) != 0;
    for (std::size_t i = 0; i < 3; ++i) parsed.extended_flags[i] = (flags & (1u << (5 + i))) != 0;
    std::copy(p + 2, p + 18, parsed.rng_seed.begin());
    std::copy(p + 18, p + 50, parsed.params_hash.begin());
    parsed.max_execution_time = static_cast<std::int64_t>(loadLittleEndian<std::uint64_t>(p + 50));
    parsed.max_memory_usage = loadLittleEndian<std::uint64_t>(p + 58);
    parsed.component_name.assign(reinterpret_cast<const char*>(p + kFixedByteLength), name_length);
    *this = std::move(parsed);
    return true;
}

}  // namespace trelk::core
