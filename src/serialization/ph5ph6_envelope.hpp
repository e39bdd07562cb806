#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "serialization/ph5ph6_artifact_metadata.hpp"
#include "serialization/serialization_context.hpp"

// The two PH5/PH6 envelopes, shared by the schema serializer and the migrator.
//   legacy:   u32 0x50483531 | payload to the end (read and migrated, never written)
//   extended: u32 0x50483532 | u8 header length H | H bytes: the metadata block
//             zero-padded | payload to the end
// Writers always use H = 128; readers accept 32 to 128. No length bounds the
// payload: every byte after the header belongs to it.
namespace trelk::serialization::ph5ph6 {

inline constexpr std::uint32_t kLegacyMagic = 0x50483531;
inline constexpr std::uint32_t kExtendedMagic = 0x50483532;
inline constexpr std::size_t kHeaderLength = 128;
inline constexpr std::size_t kMinHeaderLength = PH5PH6ArtifactMetadata::kMinBlockSize;
inline constexpr std::size_t kMagicSize = 4;
// Magic and header-length byte.
inline constexpr std::size_t kHeaderOffset = kMagicSize + 1;

// The first word of bytes, little-endian; nothing when there are fewer than 4.
std::optional<std::uint32_t> readMagic(const std::vector<std::uint8_t>& bytes);

// The header length byte of an extended envelope: nothing unless bytes start
// with the extended magic and a length of kMinHeaderLength to kHeaderLength.
// The header itself may still be cut short.
std::optional<std::size_t> extendedHeaderLength(const std::vector<std::uint8_t>& bytes);

// The contexts the PH5/PH6 code serves: format FLATBUFFERS and schema major 1
// (minor and patch are never compared).
bool isArtifactContext(const SerializationContext& context);

// Applies the artifact options of the context to metadata, in this order:
// "artifact_type" and "algorithm_variant" replace the field unless empty;
// "has_highdim_extension" sets the flag to whether the value is "true", "TRUE",
// "yes" or "1"; "max_supported_dimension" is read as std::stoul reads a decimal
// number and capped at 255 (an unreadable value prints "error: <reason>" on
// standard error and changes nothing); "extension_field" is appended unless
// empty.
void applyArtifactOptions(PH5PH6ArtifactMetadata& metadata, const SerializationContext& context);

// The metadata block zero-padded to `length` bytes, or nothing when the block
// is longer. Throws the block's length errors.
std::optional<std::vector<std::uint8_t>> paddedHeader(const PH5PH6ArtifactMetadata& metadata,
                                                      std::size_t length = kHeaderLength);

// The extended envelope of a padded header (at most 255 bytes) and a payload of
// size bytes at data (null only with size 0).
std::vector<std::uint8_t> extendedEnvelope(const std::vector<std::uint8_t>& header, const std::uint8_t* data,
                                           std::size_t size);

}  // namespace trelk::serialization::ph5ph6
