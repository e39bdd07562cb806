#pragma once

#include <cstdint>
#include <vector>

#include "core/little_endian.hpp"

// The two appenders every byte envelope of the serialization area writes its
// words and length fields with: least significant byte first.
namespace trelk::serialization {

inline void appendUint32LE(std::vector<std::uint8_t>& out, std::uint32_t value) {
    core::appendLittleEndian(out, value);
}

inline void appendUint16LE(std::vector<std::uint8_t>& out, std::uint16_t value) {
    core::appendLittleEndian(out, value);
}

}  // namespace trelk::serialization
