/*
 * Converts a PH5PH6ArtifactMetadata to its packed metadata block and back. Writing appends the
 * fields in block order through appendVersion and appendString. Reading runs the matching
 * readVersion and readString over a LittleEndianReader into a copy of the record, and the copy
 * replaces the record only when the whole block was read.
 */
#include "serialization/ph5ph6_artifact_metadata.hpp"

#include <limits>
#include <stdexcept>

#include "core/little_endian.hpp"

namespace trelk::serialization {

namespace {

// The largest value a u16 length or count field can hold, 65535.
constexpr std::size_t kMaxLength = std::numeric_limits<std::uint16_t>::max();

// Twelve bytes per version: major, minor and patch, each as a u32.
void appendVersion(std::vector<std::uint8_t>& out, const SchemaVersion& version) {
    core::appendLittleEndian<std::uint32_t>(out, version.major);
    core::appendLittleEndian<std::uint32_t>(out, version.minor);
    core::appendLittleEndian<std::uint32_t>(out, version.patch);
}

void appendString(std::vector<std::uint8_t>& out, const std::string& s) {
    if (s.size() > kMaxLength) throw std::length_error("PH5/PH6 metadata string exceeds uint16 length field");
    core::appendLittleEndian(out, static_cast<std::uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

bool readVersion(core::LittleEndianReader& in, SchemaVersion& version) {
    return in.read(version.major) && in.read(version.minor) && in.read(version.patch);
}

// A u16 length and that many bytes; the length is checked against the bytes
// left before anything is copied.
bool readString(core::LittleEndianReader& in, std::string& s) {
    std::uint16_t length = 0;
    if (!in.read(length) || in.remaining() < length) return false;
    s.assign(reinterpret_cast<const char*>(in.current()), length);
    return in.skip(length);
}

}  // namespace

std::vector<std::uint8_t> PH5PH6ArtifactMetadata::serializeMetadata() const {
    std::vector<std::uint8_t> out;
    // The reserve covers the fixed 32 bytes and the two strings; extension fields grow the buffer
    // as needed. Example: type "PH5", an empty variant and no extension fields give a 35-byte
    // block.
    out.reserve(kMinBlockSize + artifact_type.size() + algorithm_variant.size());
    appendVersion(out, schema_version);
    appendVersion(out, min_compatible_version);
    appendString(out, artifact_type);
    appendString(out, algorithm_variant);
    out.push_back(has_highdim_extension ? 1 : 0);
    out.push_back(max_supported_dimension);
    // The count is checked only after the earlier fields are appended, so an over-long
    // artifact_type throws first.
    if (extension_fields.size() > kMaxLength) {
        throw std::length_error("PH5/PH6 metadata extension field count exceeds uint16");
    }
    core::appendLittleEndian(out, static_cast<std::uint16_t>(extension_fields.size()));
    for (const std::string& field : extension_fields) appendString(out, field);
    return out;
}

bool readArtifactMetadata(const std::uint8_t* data, std::size_t size, PH5PH6ArtifactMetadata& record) {
    core::LittleEndianReader in(data, size);
    // Parsing into a copy keeps deprecated_fields and new_fields and leaves record untouched on
    // any failure.
    PH5PH6ArtifactMetadata parsed = record;
    std::uint8_t highdim = 0;
    std::uint16_t count = 0;
    if (!readVersion(in, parsed.schema_version) || !readVersion(in, parsed.min_compatible_version) ||
        !readString(in, parsed.artifact_type) || !readString(in, parsed.algorithm_variant) || !in.read(highdim) ||
        !in.read(parsed.max_supported_dimension) || !in.read(count)) {
        return false;
    }
    // Any nonzero byte reads as true, though the writer emits only 1 or 0.
    parsed.has_highdim_extension = highdim != 0;
    // The copy still holds the record's old list, so it is cleared before the block's own fields
    // are read.
    parsed.extension_fields.clear();
    for (std::uint16_t i = 0; i < count; ++i) {
        if (!readString(in, parsed.extension_fields.emplace_back())) return false;
    }
    record = std::move(parsed);
    return true;
}

bool PH5PH6ArtifactMetadata::deserializeMetadata(const std::vector<std::uint8_t>& bytes) {
    return readArtifactMetadata(bytes.data(), bytes.size(), *this);
}

std::string PH5PH6ArtifactMetadata::toString() const {
    return "PH5PH6Artifact{version=" + schema_version.toString() + ",type=" + artifact_type +
           ",variant=" + algorithm_variant + ",highdim=" + (has_highdim_extension ? "true" : "false") +
           ",max_dim=" + std::to_string(max_supported_dimension) + "}";
}

}  // namespace trelk::serialization
