#pragma once

#include <cstdint>
#include <string>

namespace trelk::serialization {

// A three-number schema version, ordered field by field (unsigned).
struct SchemaVersion {
    std::uint32_t major = 1;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    // "major.minor.patch" in decimal.
    std::string toString() const;

    // This version can read data written at `other`: same major number and a
    // minor number not below other's; patch numbers are ignored.
    bool isCompatibleWith(const SchemaVersion& other) const;

    bool operator==(const SchemaVersion& other) const;
    bool operator<(const SchemaVersion& other) const;
    bool operator<=(const SchemaVersion& other) const;
    bool operator>=(const SchemaVersion& other) const;

    // Parses exactly three runs of ASCII digits joined by '.', nothing before or
    // after, each at most 4294967295 (leading zeros allowed). Any other text
    // gives 1.0.0; never throws.
    static SchemaVersion fromString(const std::string& text);
};

// The version packed into one 32-bit word: (major << 24) | (minor << 16) |
// (patch << 8), in 32-bit arithmetic, so numbers of 256 and more lose their
// high bits or overlap their neighbours.
std::uint32_t packVersionWord(const SchemaVersion& version);

// One byte per number: major = bits 24-31, minor = bits 16-23, patch = bits
// 8-15; bits 0-7 are ignored.
SchemaVersion unpackVersionWord(std::uint32_t word);

// major is not 0, minor and patch are at most 1000.
bool isSchemaVersionValid(const SchemaVersion& version);

// current.isCompatibleWith(target).
bool isVersionCompatible(const SchemaVersion& current, const SchemaVersion& target);

}  // namespace trelk::serialization
