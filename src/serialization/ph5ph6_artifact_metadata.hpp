#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serialization/schema_version.hpp"

namespace trelk::serialization {

// The self-describing record that travels with a PH5/PH6 artifact: which schema
// version wrote it, the oldest version that reads it, what kind of artifact it
// is, which variant produced it, and its high-dimensional capabilities. An empty
// artifact_type marks a record that describes no valid artifact.
//
// Its byte form, the metadata block, is little-endian and packed:
//   u32 schema_version major, minor, patch | u32 min_compatible_version major,
//   minor, patch | u16 T, T bytes artifact_type | u16 V, V bytes
//   algorithm_variant | u8 has_highdim_extension (1 or 0) |
//   u8 max_supported_dimension | u16 N | N x (u16 L, L bytes of a field name)
// so at least 32 bytes. Strings are raw bytes without terminator or encoding
// check. deprecated_fields and new_fields live in memory only.
struct PH5PH6ArtifactMetadata {
    SchemaVersion schema_version{1, 1, 0};
    std::string artifact_type;
    std::string algorithm_variant;
    bool has_highdim_extension = false;
    std::uint8_t max_supported_dimension = 5;
    std::vector<std::string> extension_fields;
    SchemaVersion min_compatible_version{1, 0, 0};
    std::vector<std::string> deprecated_fields;
    std::vector<std::string> new_fields;

    static constexpr std::size_t kMinBlockSize = 32;

    // The metadata block. Throws std::length_error for a string over 65535
    // bytes or more than 65535 extension fields, checked in block order.
    std::vector<std::uint8_t> serializeMetadata() const;

    // Reads a block from the start of bytes; bytes after it are ignored, so a
    // zero-padded block reads back exactly. All or nothing: on true every block
    // field is replaced (deprecated_fields and new_fields are kept); on false
    // (a truncated block) the record is unchanged.
    bool deserializeMetadata(const std::vector<std::uint8_t>& bytes);

    // "PH5PH6Artifact{version=1.1.0,type=PH5,variant=,highdim=false,max_dim=5}";
    // nothing is escaped.
    std::string toString() const;
};

// The metadata block reader over a byte range: the same all-or-nothing read as
// deserializeMetadata into record.
bool readArtifactMetadata(const std::uint8_t* data, std::size_t size, PH5PH6ArtifactMetadata& record);

}  // namespace trelk::serialization
