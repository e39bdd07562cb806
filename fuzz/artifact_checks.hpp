#pragma once

// What the PH5/PH6 artifact targets share: the layout of the metadata block
// walked by hand, apart from the reader, as the account of what a reader must
// accept; record comparison; and the records their seeds are written from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serialization/ph5ph6_artifact_metadata.hpp"

namespace trelk::fuzz {

// Where a metadata block at the start of data ends and where its flag byte
// (has_highdim_extension) sits. The block is six u32 versions, u16 T and T
// bytes, u16 V and V bytes, the flag byte, the dimension byte, u16 N and N
// times (u16 L and L bytes); nothing when data ends inside it.
struct BlockLayout {
    std::size_t length = 0;
    std::size_t flag_offset = 0;
};

inline std::optional<BlockLayout> blockLayout(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    const auto skip = [&](std::size_t n) {
        if (size - at < n) return false;
        at += n;
        return true;
    };
    const auto length16 = [&](std::size_t& value) {
        if (size - at < 2) return false;
        value = std::size_t{data[at]} | std::size_t{data[at + 1]} << 8;
        at += 2;
        return true;
    };
    std::size_t length = 0;
    if (!skip(24) || !length16(length) || !skip(length) || !length16(length) || !skip(length)) return std::nullopt;
    const std::size_t flag_offset = at;
    std::size_t count = 0;
    if (!skip(2) || !length16(count)) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        if (!length16(length) || !skip(length)) return std::nullopt;
    }
    return BlockLayout{at, flag_offset};
}

// The fields the block carries.
inline bool sameBlockFields(const serialization::PH5PH6ArtifactMetadata& a,
                            const serialization::PH5PH6ArtifactMetadata& b) {
    return a.schema_version == b.schema_version && a.min_compatible_version == b.min_compatible_version &&
           a.artifact_type == b.artifact_type && a.algorithm_variant == b.algorithm_variant &&
           a.has_highdim_extension == b.has_highdim_extension &&
           a.max_supported_dimension == b.max_supported_dimension && a.extension_fields == b.extension_fields;
}

// Every field, the in-memory lists included.
inline bool sameRecord(const serialization::PH5PH6ArtifactMetadata& a,
                       const serialization::PH5PH6ArtifactMetadata& b) {
    return sameBlockFields(a, b) && a.deprecated_fields == b.deprecated_fields && a.new_fields == b.new_fields;
}

// Records to write seeds from: a high-dimensional one with extension fields,
// the default one given a type, and one whose strings fill the 128-byte header.
inline std::vector<serialization::PH5PH6ArtifactMetadata> sampleRecords() {
    serialization::PH5PH6ArtifactMetadata highdim;
    highdim.artifact_type = "PH6";
    highdim.algorithm_variant = "hierarchical";
    highdim.has_highdim_extension = true;
    highdim.max_supported_dimension = 6;
    highdim.extension_fields = {"highdim_betti", "dimension_scores", ""};
    highdim.deprecated_fields = {"legacy_stats"};
    serialization::PH5PH6ArtifactMetadata plain;
    plain.artifact_type = "PH5";
    serialization::PH5PH6ArtifactMetadata full;
    full.schema_version = {1, 4294967295u, 7};
    full.min_compatible_version = {1, 0, 65536};
    full.artifact_type = std::string(40, 't');
    full.algorithm_variant = std::string("v\0\xff\"\n", 5) + std::string(20, 'v');  // raw bytes, none escaped
    full.max_supported_dimension = 255;
    full.extension_fields = {std::string(22, 'e')};
    return {highdim, plain, full};
}

}  // namespace trelk::fuzz
