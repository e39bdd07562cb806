/*
 * Checks contracts against the machine they run on and derives values from a contract: checksums,
 * a compact contract built from raw words, and random numbers. Only the hardware thread count
 * varies between machines. It decides both the threading and the bitwise capability, and it is
 * read again on every violation check. The random draws rebuild their generator from the seed on
 * each call, so each draw is a pure function of the contract.
 */
#include "core/determinism/determinism_enforcer.hpp"

#include <algorithm>
#include <random>
#include <thread>

#include "core/determinism/sha256.hpp"
#include "core/little_endian.hpp"

namespace trelk::core {

namespace {

bool singleHardwareThread() { return std::thread::hardware_concurrency() < 2; }

bool hasUsableSeed(const DeterminismContract& contract) {
    return contract.deterministic_random && contract.rng_seed_set;
}

std::mt19937 generatorFor(const DeterminismContract& contract) {
    // One seed value per byte, in order.
    std::seed_seq sequence(contract.rng_seed.begin(), contract.rng_seed.end());
    return std::mt19937(sequence);
}

}  // namespace

bool DeterminismEnforcer::canSatisfyContract(const DeterminismContract& contract) {
    return getContractViolations(contract).empty();
}

std::vector<std::string> DeterminismEnforcer::getContractViolations(const DeterminismContract& contract) {
    // Example on an eight-thread machine: a STRICT contract with threading on and a seed set
    // collects the threading, bitwise and floating-point violations; on a single-thread machine
    // only the floating-point one remains.
    const bool many_threads = !singleHardwareThread();
    std::vector<std::string> violations;
    if (contract.deterministic_threading && many_threads) {
        violations.emplace_back("Deterministic threading required but not supported");
    }
    if (atLeastStrict(contract.level) && many_threads) {
        violations.emplace_back("Bitwise reproducibility required but not supported");
    }
    if (contract.deterministic_random && !contract.rng_seed_set) {
        violations.emplace_back("Deterministic random required but no seed provided");
    }
    // This violation is added for every level at or above STRICT regardless of the machine, so
    // canSatisfyContract() is false for all of them.
    if (atLeastStrict(contract.level)) {
        violations.emplace_back("Strict determinism requires careful floating-point handling");
    }
    return violations;
}

bool DeterminismEnforcer::supportsDeterministicThreading() { return singleHardwareThread(); }

bool DeterminismEnforcer::supportsBitwiseReproducibility() { return singleHardwareThread(); }

SystemCapabilities DeterminismEnforcer::getSystemCapabilities() {
    SystemCapabilities caps;
    caps.deterministic_threading = supportsDeterministicThreading();
    caps.deterministic_gpu = supportsDeterministicGpu();
    caps.bitwise_reproducibility = supportsBitwiseReproducibility();
    return caps;
}

DeterminismContract DeterminismEnforcer::createContract(DeterminismLevel level, const std::string& component_name) {
    return DeterminismContract(level, component_name);
}

DeterminismContract DeterminismEnforcer::create(unsigned long long seed, unsigned long long params_word, bool strict,
                                                unsigned char byte_a, unsigned char byte_b) {
    DeterminismContract contract;
    contract.level = strict ? DeterminismLevel::STRICT : DeterminismLevel::BASIC;
    contract.checksum_validation = true;
    contract.deterministic_threading = false;
    contract.deterministic_random = true;
    contract.extended_flags = {false, false, false, strict};
    // setRngSeed zeroes seed bytes 8 to 15. The hash is cleared the same way before its first ten
    // bytes are written, which leaves bytes 10 to 31 at zero.
    contract.setRngSeed(seed);
    contract.params_hash.fill(0);
    storeLittleEndian(contract.params_hash.data(), static_cast<std::uint64_t>(params_word));
    contract.params_hash[8] = byte_a;
    contract.params_hash[9] = byte_b;
    contract.params_hash_set = true;
    return contract;
}

std::array<unsigned char, 32> DeterminismEnforcer::computeChecksum(const std::vector<unsigned char>& data) {
    return Sha256::digest(data);
}

bool DeterminismEnforcer::validateComputationResult(const DeterminismContract& contract,
                                                    const std::vector<unsigned char>& data,
                                                    const std::array<unsigned char, 32>& expected) {
    if (!contract.checksum_validation) return true;
    return computeChecksum(data) == expected;
}

std::uint32_t DeterminismEnforcer::deterministicRandomUint32(const DeterminismContract& contract) {
    // Without a usable seed no generator is built. Because 0 can also be a genuine draw, it does
    // not by itself signal a missing seed.
    if (!hasUsableSeed(contract)) return 0;
    std::mt19937 generator = generatorFor(contract);
    return static_cast<std::uint32_t>(generator());
}

double DeterminismEnforcer::deterministicRandomDouble(const DeterminismContract& contract) {
    if (!hasUsableSeed(contract)) return 0.0;
    std::mt19937 generator = generatorFor(contract);
    const double a = static_cast<double>(generator());
    const double b = static_cast<double>(generator());
    constexpr double two_pow_32 = 4294967296.0;
    constexpr double two_pow_64 = 18446744073709551616.0;
    // With a and b at most 2^32 - 1, the numerator is at most 2^64 - 1. When b is at its maximum
    // and a is large, the sum rounds to 2^64 in double arithmetic, giving exactly 1.0.
    return (a + b * two_pow_32) / two_pow_64;
}

bool DeterminismEnforcer::validateRngSeed(const std::array<unsigned char, 16>& seed) {
    return std::any_of(seed.begin(), seed.end(), [](unsigned char byte) { return byte != 0; });
}

}  // namespace trelk::core
