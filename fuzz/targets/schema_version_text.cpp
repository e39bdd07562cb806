// The text form of a schema version ("major.minor.patch"), which envelope
// metadata and callers hand in.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "serialization/schema_version.hpp"

namespace {

using trelk::serialization::SchemaVersion;

// Independent of the parser: split at every '.', then each of exactly three
// parts must be ASCII digits whose value, leading zeros dropped, is at most
// 4294967295 (compared as text).
std::optional<SchemaVersion> versionOf(const std::string& text) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == '.') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() != 3) return std::nullopt;
    std::uint32_t numbers[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& part = parts[i];
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const std::string digits = part.substr(std::min(part.find_first_not_of('0'), part.size() - 1));
        const std::string max = "4294967295";
        if (digits.size() > max.size() || (digits.size() == max.size() && digits > max)) return std::nullopt;
        numbers[i] = static_cast<std::uint32_t>(std::stoull(digits));
    }
    return SchemaVersion{numbers[0], numbers[1], numbers[2]};
}

void parseVersion(const std::uint8_t* data, std::size_t size) {
    const std::string text(data, data + size);
    const SchemaVersion parsed = SchemaVersion::fromString(text);
    TRELK_FUZZ_REQUIRE(parsed == versionOf(text).value_or(SchemaVersion{}));  // anything else reads as 1.0.0
    TRELK_FUZZ_REQUIRE(SchemaVersion::fromString(parsed.toString()) == parsed);
}

std::vector<trelk::fuzz::Seed> writtenVersions() {
    std::vector<trelk::fuzz::Seed> seeds;
    for (const SchemaVersion& v : {SchemaVersion{}, SchemaVersion{1, 4, 2}, SchemaVersion{4294967295u, 0, 65536}}) {
        const std::string text = v.toString();
        seeds.push_back({text, std::vector<unsigned char>(text.begin(), text.end())});
    }
    return seeds;
}

}  // namespace

TRELK_FUZZ_TARGET(schema_version_text, parseVersion, writtenVersions);
