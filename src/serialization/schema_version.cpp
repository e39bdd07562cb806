#include "serialization/schema_version.hpp"

#include <charconv>
#include <tuple>

namespace trelk::serialization {

namespace {

auto key(const SchemaVersion& v) { return std::tie(v.major, v.minor, v.patch); }

// Reads one run of ASCII digits at p into value; false when there is no digit
// or the run exceeds 32 bits. A leading sign or blank is no digit.
bool readNumber(const char*& p, const char* end, std::uint32_t& value) {
    const auto [next, error] = std::from_chars(p, end, value);
    if (next == p || error != std::errc()) return false;
    p = next;
    return true;
}

}  // namespace

std::string SchemaVersion::toString() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool SchemaVersion::isCompatibleWith(const SchemaVersion& other) const {
    return major == other.major && minor >= other.minor;
}

bool SchemaVersion::operator==(const SchemaVersion& other) const { return key(*this) == key(other); }
bool SchemaVersion::operator<(const SchemaVersion& other) const { return key(*this) < key(other); }
bool SchemaVersion::operator<=(const SchemaVersion& other) const { return key(*this) <= key(other); }
bool SchemaVersion::operator>=(const SchemaVersion& other) const { return key(*this) >= key(other); }

SchemaVersion SchemaVersion::fromString(const std::string& text) {
    // A linear scan: the text comes from callers and files, and a backtracking
    // matcher would recurse once per character.
    SchemaVersion parsed;
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint32_t* const parts[] = {&parsed.major, &parsed.minor, &parsed.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return {};
            ++p;
        }
        if (!readNumber(p, end, *parts[i])) return {};
    }
    return p == end ? parsed : SchemaVersion{};
}

std::uint32_t packVersionWord(const SchemaVersion& version) {
    return (version.major << 24) | (version.minor << 16) | (version.patch << 8);
}

SchemaVersion unpackVersionWord(std::uint32_t word) {
    return {(word >> 24) & 0xFFu, (word >> 16) & 0xFFu, (word >> 8) & 0xFFu};
}

bool isSchemaVersionValid(const SchemaVersion& version) {
    return version.major != 0 && version.minor <= 1000 && version.patch <= 1000;
}

bool isVersionCompatible(const SchemaVersion& current, const SchemaVersion& target) {
    return current.isCompatibleWith(target);
}

}  // namespace trelk::serialization
