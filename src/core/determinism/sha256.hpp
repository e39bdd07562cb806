#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace trelk::core {

// SHA-256 message digest (FIPS 180-4), written here so that the modules link no
// cryptographic library. Feed bytes with update() in any number of pieces, then
// call finalize() once; the hasher is spent afterwards (call reset() to reuse it).
class Sha256 {
public:
    using Digest = std::array<unsigned char, 32>;

    Sha256() noexcept { reset(); }

    void reset() noexcept;
    void update(const void* data, std::size_t size) noexcept;
    void update(std::string_view bytes) noexcept { update(bytes.data(), bytes.size()); }
    void update(unsigned char byte) noexcept { update(&byte, 1); }
    Digest finalize() noexcept;

    // One-shot digests.
    static Digest digest(const void* data, std::size_t size) noexcept;
    static Digest digest(const std::vector<unsigned char>& bytes) noexcept {
        return digest(bytes.data(), bytes.size());
    }

private:
    void compress(const unsigned char* block) noexcept;

    std::array<std::uint32_t, 8> state_{};
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t bit_length_ = 0;
};

}  // namespace trelk::core
