#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/determinism/determinism_contract.hpp"

namespace trelk::core {

struct SystemCapabilities {
    bool deterministic_threading = false;
    bool deterministic_gpu = false;
    bool bitwise_reproducibility = false;
    bool reserved_flag = false;
    std::string architecture = "x86_64";
    std::string gpu = "None";
};

// Judges contracts against the running system, makes contracts, checksums
// results and draws reproducible random numbers from a contract's seed.
// Stateless: every operation is static and total.
class DeterminismEnforcer {
public:
    static bool canSatisfyContract(const DeterminismContract& contract);
    // Violations in a fixed order; the hardware thread count is read on each call.
    static std::vector<std::string> getContractViolations(const DeterminismContract& contract);

    // The gate of the algebra operations: only a contract of level exactly
    // STRICT is examined, and it passes when it can be satisfied. Since every
    // STRICT contract carries the floating-point violation, STRICT is always
    // refused; NONE, BASIC, FULL and level bytes above FULL always pass.
    static bool passesGate(const DeterminismContract& contract) {
        return contract.level != DeterminismLevel::STRICT || canSatisfyContract(contract);
    }

    // Both true only on a machine reporting fewer than two hardware threads.
    static bool supportsDeterministicThreading();
    static bool supportsBitwiseReproducibility();
    static bool supportsDeterministicGpu() { return false; }
    static SystemCapabilities getSystemCapabilities();

    static DeterminismContract createContract(DeterminismLevel level, const std::string& component_name);
    // Compact contract: seed and params_word little-endian in the first 8 bytes
    // of seed and hash, byte_a and byte_b in hash bytes 8 and 9; strict selects
    // level STRICT (threading stays off) and sets the fourth extended flag.
    static DeterminismContract create(unsigned long long seed, unsigned long long params_word, bool strict,
                                      unsigned char byte_a, unsigned char byte_b);

    static std::array<unsigned char, 32> computeChecksum(const std::vector<unsigned char>& data);
    // True without hashing when the contract does not ask for checksums.
    static bool validateComputationResult(const DeterminismContract& contract,
                                          const std::vector<unsigned char>& data,
                                          const std::array<unsigned char, 32>& expected);

    // Draws from a fresh MT19937 seeded through std::seed_seq with the 16 seed
    // bytes; 0 when the contract has no usable seed. The double is
    // (a + b * 2^32) / 2^64 of the first two outputs and can be exactly 1.
    static std::uint32_t deterministicRandomUint32(const DeterminismContract& contract);
    static double deterministicRandomDouble(const DeterminismContract& contract);

    // True when at least one byte is non-zero.
    static bool validateRngSeed(const std::array<unsigned char, 16>& seed);
};

}  // namespace trelk::core
