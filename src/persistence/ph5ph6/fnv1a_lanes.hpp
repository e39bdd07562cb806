#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelk::persistence {

// Four FNV-1a 64-bit lanes over the same bytes, each from its own start value:
// per byte, XOR the byte into the lane, then multiply by the FNV 64-bit prime
// (modulo 2^64). Lane 0 starts at the published offset basis, so on its own it
// is the standard FNV-1a 64 hash; the other lanes start at fixed values of
// their own.
class Fnv1aLanes {
public:
    static constexpr std::uint64_t kPrime = 1099511628211ULL;
    static constexpr std::array<std::uint64_t, 4> kStart = {
        0xcbf29ce484222325ULL,
        0x84222325cbf29ce4ULL,
        0x9e3779b97f4a7c15ULL,
        0xd6e8feb86659fd93ULL,
    };

    void update(const unsigned char* bytes, std::size_t size) noexcept;
    void update(const std::vector<unsigned char>& bytes) noexcept { update(bytes.data(), bytes.size()); }

    const std::array<std::uint64_t, 4>& lanes() const noexcept { return lanes_; }

    // The lanes of `bytes` in one call.
    static std::array<std::uint64_t, 4> digest(const std::vector<unsigned char>& bytes) noexcept;

private:
    std::array<std::uint64_t, 4> lanes_ = kStart;
};

}  // namespace trelk::persistence
