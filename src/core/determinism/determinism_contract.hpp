#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trelk::core {

// How much reproducibility an operation promises. Stored as one byte; bytes
// above FULL can arrive through DeterminismContract::deserialize and are invalid.
enum class DeterminismLevel : std::uint8_t {
    NONE = 0,
    BASIC = 1,
    STRICT = 2,
    FULL = 3,
};

// Levels compare as numbers: a byte above FULL also counts as at least STRICT.
inline bool atLeastStrict(DeterminismLevel level) noexcept {
    return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(DeterminismLevel::STRICT);
}

// What one operation promises about reproducibility: a plain value type.
// Algebra operations consult it through DeterminismEnforcer::passesGate.
class DeterminismContract {
public:
    // Length of the byte form without the component name.
    static constexpr std::size_t kFixedByteLength = 70;

    DeterminismLevel level = DeterminismLevel::BASIC;
    bool checksum_validation = true;
    bool deterministic_threading = false;
    bool deterministic_random = true;
    std::array<unsigned char, 16> rng_seed{};
    bool rng_seed_set = true;
    std::array<unsigned char, 32> params_hash{};
    bool params_hash_set = false;
    std::int64_t max_execution_time = 1000;
    std::uint64_t max_memory_usage = 1024;
    // Options of level FULL; only the first three travel in the byte form.
    std::array<bool, 4> extended_flags{};
    // Carried along by copies and moves only.
    bool auxiliary_flag = true;
    // Identifier of the computation the contract belongs to; not in the byte form.
    std::string computation_id;
    std::string component_name = "default";
    std::chrono::steady_clock::time_point created_at = std::chrono::steady_clock::now();

    DeterminismContract() = default;
    // STRICT also requires deterministic threading; FULL sets all extended flags.
    DeterminismContract(DeterminismLevel level, const std::string& component_name);

    bool isValid() const;
    // Every failed check, in a fixed order (see the implementation).
    std::vector<std::string> validationErrors() const;

    // Seed bytes 0-7 take the value little-endian, bytes 8-15 become zero.
    void setRngSeed(unsigned long long seed);
    void setRngSeed(const std::array<unsigned char, 16>& seed);

    // SHA-256 over the pairs sorted by (key, value) as unsigned bytes, each pair
    // fed as key, 0x00, value, 0x00. The caller's order does not matter.
    void computeParamsHash(const std::vector<std::pair<std::string, std::string>>& params);
    // Marks a hash written by other means as supplied.
    void finalizeParamsHash() { params_hash_set = true; }

    // Little-endian byte form: level, flags, seed, hash, limits, name length, name.
    std::vector<unsigned char> serialize() const;
    // Reads the byte form; returns false for truncated input and then leaves the
    // contract unchanged. Bytes after the name are ignored; nothing is validated.
    bool deserialize(const std::vector<unsigned char>& bytes);
};

}  // namespace trelk::core
