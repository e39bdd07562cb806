// The byte form of a determinism contract, and what reads a contract after it.

#include <string>
#include <vector>

#include "core/determinism/determinism_contract.hpp"
#include "core/determinism/determinism_enforcer.hpp"
#include "fuzz_target.hpp"

namespace {

using trelk::core::DeterminismContract;
using trelk::core::DeterminismEnforcer;
using trelk::core::DeterminismLevel;

// Independent of the reader: the input is whole when it holds the fixed part
// and the name whose length bytes 66-69 give little-endian.
std::size_t wholeLength(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t fixed = DeterminismContract::kFixedByteLength;
    if (size < fixed) return 0;
    const std::uint64_t name = std::uint64_t{data[66]} | std::uint64_t{data[67]} << 8 |
                               std::uint64_t{data[68]} << 16 | std::uint64_t{data[69]} << 24;
    return size - fixed < name ? 0 : fixed + name;
}

void readContract(const std::uint8_t* data, std::size_t size) {
    DeterminismContract contract(DeterminismLevel::FULL, "before");
    const auto before = contract.serialize();
    const bool read = contract.deserialize(std::vector<unsigned char>(data, data + size));

    const std::size_t whole = wholeLength(data, size);
    TRELK_FUZZ_REQUIRE(read == (whole != 0));
    const auto after = contract.serialize();
    if (read) {
        // Every byte of the form maps to a field: writing gives the input back.
        TRELK_FUZZ_REQUIRE(after == std::vector<unsigned char>(data, data + whole));
    } else {
        TRELK_FUZZ_REQUIRE(after == before);
    }

    // Nothing validated the contract: whatever it holds, judging it and
    // drawing from its seed stay total.
    TRELK_FUZZ_REQUIRE(contract.isValid() == contract.validationErrors().empty());
    DeterminismEnforcer::getContractViolations(contract);
    DeterminismEnforcer::passesGate(contract);
    DeterminismEnforcer::deterministicRandomUint32(contract);
    const double unit = DeterminismEnforcer::deterministicRandomDouble(contract);
    TRELK_FUZZ_REQUIRE(unit >= 0.0 && unit <= 1.0);
}

std::vector<trelk::fuzz::Seed> writtenContracts() {
    DeterminismContract basic;
    DeterminismContract full(DeterminismLevel::FULL, "persistence.vietoris_rips");
    full.setRngSeed(0x0123456789abcdefULL);
    full.computeParamsHash({{"max_dim", "2"}, {"max_radius", "inf"}});
    full.max_execution_time = -1;
    full.max_memory_usage = ~0ULL;
    DeterminismContract unnamed(DeterminismLevel::NONE, "");
    DeterminismContract long_name(DeterminismLevel::STRICT, std::string(300, 'n'));
    return {
        {"basic", basic.serialize()},
        {"full", full.serialize()},
        {"unnamed", unnamed.serialize()},
        {"long_name", long_name.serialize()},
        {"compact_strict", DeterminismEnforcer::create(42, 7, true, 0xab, 0xcd).serialize()},
    };
}

}  // namespace

TRELK_FUZZ_TARGET(determinism_contract, readContract, writtenContracts);
