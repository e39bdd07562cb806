#pragma once

// One fuzz target per reader of outside bytes. A target file under
// fuzz/targets/ defines what one input does to the reader and which inputs
// the project's own writers produce, then registers both:
//
//     TRELK_FUZZ_TARGET(determinism_contract, readContract, writtenContracts);
//
// The same file serves the libFuzzer program of the target (fuzz_driver.cpp)
// and the replay test of the normal suite (replay_test.cpp), which feeds the
// writers' inputs and every file under fuzz/regressions/<name>/ through it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trelk::fuzz {

// One valid input made by a writer; the name becomes its corpus file name.
struct Seed {
    std::string name;
    std::vector<unsigned char> bytes;
};

// One seed per named value, its bytes written by write(value).
template <typename Value, typename Write>
std::vector<Seed> seedsWrittenBy(const std::vector<std::pair<std::string, Value>>& named, Write write) {
    std::vector<Seed> seeds;
    for (const auto& [name, value] : named) {
        const auto bytes = write(value);
        seeds.push_back({name, std::vector<unsigned char>(bytes.begin(), bytes.end())});
    }
    return seeds;
}

// Runs one input. Any input is allowed: a crash, a sanitizer report or a
// broken TRELK_FUZZ_REQUIRE is a finding.
using Run = void (*)(const std::uint8_t* data, std::size_t size);
using Seeds = std::vector<Seed> (*)();

struct Target {
    std::string name;
    Run run;
    Seeds seeds;
};

// Every target linked into the program, in registration order.
std::vector<Target>& targets();

struct Registration {
    Registration(const char* name, Run run, Seeds seeds) { targets().push_back({name, run, seeds}); }
};

// Reports a broken property of the reader (a round trip that changes the
// bytes, a value outside its documented range) and aborts, which both the
// fuzzer and the replay test see as a failure.
[[noreturn]] void fail(const char* condition, const char* file, int line);

}  // namespace trelk::fuzz

#define TRELK_FUZZ_REQUIRE(condition) \
    ((condition) ? void(0) : ::trelk::fuzz::fail(#condition, __FILE__, __LINE__))

#define TRELK_FUZZ_TARGET(name, run, seeds) \
    static const ::trelk::fuzz::Registration trelk_fuzz_registration_##name(#name, run, seeds)
