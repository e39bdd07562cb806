/*
 * Writes PH5/PH6 artifacts as an extended envelope and reads both extended and legacy envelopes.
 * Every writer builds a PH5PH6ArtifactMetadata record and hands it to
 * serializeArtifactWithMetadata, which validates header and payload before
 * ph5ph6::extendedEnvelope joins the padded header block to the payload. deserializeWithMetadata
 * checks the context and returns legacy payloads straight after the magic. Otherwise it checks the
 * header length, parses and validates the record, then slices off the payload, and deserialize and
 * deserializeCompactSummary build on it. No member keeps state between calls.
 */
#include "serialization/ph5ph6_schema_serializer.hpp"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "serialization/ph5ph6_envelope.hpp"

namespace trelk::serialization {

namespace {

// Every refusal of this serializer: code 0x401, empty message.
constexpr auto kRefused = optimization::ErrorCode::DET_SEED_MISMATCH;

// This is the upper bound of every SchemaMetadata built here, on write and on read; it equals
// getSchemaVersion.
constexpr SchemaVersion kMaxCompatibleVersion{1, 1, 0};

SchemaMetadata schemaMetadata(const SchemaVersion& version, const SchemaVersion& min_compatible,
                              std::string name, std::string description) {
    SchemaMetadata m;
    m.version = version;
    m.min_compatible_version = min_compatible;
    m.max_compatible_version = kMaxCompatibleVersion;
    m.schema_name = std::move(name);
    m.description = std::move(description);
    return m;
}

}  // namespace

BytesResult PH5PH6SchemaSerializer::serialize(const void* data, std::size_t size,
                                              const SerializationContext& context) {
    // Only version and schema_name of this metadata reach the artifact record;
    // serializeWithMetadata drops its range and description.
    const SchemaMetadata metadata = schemaMetadata(getSchemaVersion(), getMinCompatibleVersion(), "PH5PH6",
                                                   "Default PH5/PH6 artifact");
    return serializeWithMetadata(data, size, metadata, context);
}

BytesResult PH5PH6SchemaSerializer::serializeWithMetadata(const void* data, std::size_t size,
                                                          const SchemaMetadata& metadata,
                                                          const SerializationContext& context) {
    if (!ph5ph6::isArtifactContext(context)) return BytesResult::failure(kRefused);
    PH5PH6ArtifactMetadata artifact;
    artifact.schema_version = metadata.version;
    artifact.artifact_type = metadata.schema_name;
    artifact.algorithm_variant = "default";
    artifact.min_compatible_version = context.schema_version;
    // Options are applied after the assignments above, so any field they set replaces the value
    // given here.
    ph5ph6::applyArtifactOptions(artifact, context);
    return serializeArtifactWithMetadata(data, size, artifact);
}

BytesResult PH5PH6SchemaSerializer::deserialize(const Bytes& bytes, const SerializationContext& context) {
    BytesWithMetadataResult result = deserializeWithMetadata(bytes, context);
    if (result.code != 0) return BytesResult::failure(result.code);
    return std::move(result.value->first);
}

BytesWithMetadataResult PH5PH6SchemaSerializer::deserializeWithMetadata(const Bytes& bytes,
                                                                        const SerializationContext& context) {
    using Failure = BytesWithMetadataResult;
    if (!ph5ph6::isArtifactContext(context)) return Failure::failure(kRefused);
    // A legacy envelope is recognised by its magic alone: no header is read, the payload is every
    // byte after the magic, and the reported versions are fixed at 1.0.0.
    if (ph5ph6::readMagic(bytes) == ph5ph6::kLegacyMagic) {
        return std::pair(Bytes(bytes.begin() + ph5ph6::kMagicSize, bytes.end()),
                         schemaMetadata(getMinCompatibleVersion(), getMinCompatibleVersion(), "PH5PH6",
                                        "Legacy PH5/PH6 artifact"));
    }
    const auto header_length = ph5ph6::extendedHeaderLength(bytes);
    // The declared header length must be readable and fully present after the header offset before
    // deserializeHeader runs, so a truncated header is refused here rather than parsed as a
    // default record.
    if (!header_length || bytes.size() - ph5ph6::kHeaderOffset < *header_length) return Failure::failure(kRefused);
    std::size_t offset = ph5ph6::kHeaderOffset;
    // deserializeHeader advances offset past the header; a block that does not parse gives a
    // default record, which still has to pass validateHeader below.
    const PH5PH6ArtifactMetadata artifact = deserializeHeader(bytes, offset);
    if (!validateHeader(artifact)) return Failure::failure(kRefused);
    BytesResult payload = deserializeExtendedPayload(bytes, offset);
    if (payload.code != 0) return Failure::failure(payload.code);
    return std::pair(payload.takeValue(), schemaMetadata(artifact.schema_version, artifact.min_compatible_version,
                                                         artifact.artifact_type, artifact.toString()));
}

BytesResult PH5PH6SchemaSerializer::serializeTypedArtifact(const void* data, std::size_t size,
                                                           const PH5PH6ArtifactMetadata& metadata,
                                                           const SerializationContext& context, const char* type,
                                                           std::uint8_t min_dimension) {
    if (!ph5ph6::isArtifactContext(context)) return BytesResult::failure(kRefused);
    PH5PH6ArtifactMetadata artifact = metadata;
    artifact.artifact_type = type;
    artifact.schema_version = getSchemaVersion();
    artifact.min_compatible_version = context.schema_version;
    // PH6 passes 6, so a record at dimension 5 is raised to 6. PH5 passes 0, so its dimension is
    // kept, and a high-dimensional PH5 record below 5 is later refused by validatePayload.
    if (artifact.max_supported_dimension < min_dimension) artifact.max_supported_dimension = min_dimension;
    return serializeArtifactWithMetadata(data, size, artifact);
}

BytesResult PH5PH6SchemaSerializer::serializePh5Artifact(const void* data, std::size_t size,
                                                         const PH5PH6ArtifactMetadata& metadata,
                                                         const SerializationContext& context) {
    return serializeTypedArtifact(data, size, metadata, context, "PH5", 0);
}

BytesResult PH5PH6SchemaSerializer::serializePh6Artifact(const void* data, std::size_t size,
                                                         const PH5PH6ArtifactMetadata& metadata,
                                                         const SerializationContext& context) {
    return serializeTypedArtifact(data, size, metadata, context, "PH6", 6);
}

BytesResult PH5PH6SchemaSerializer::serializeCompactSummary(const summary::CompactSummary& summary,
                                                            const PH5PH6ArtifactMetadata& metadata,
                                                            const SerializationContext& context) {
    // The record is written before the context is looked at.
    const Bytes record = summary.serialize();
    return serializePh6Artifact(record.data(), record.size(), metadata, context);
}

CompactSummaryResult PH5PH6SchemaSerializer::deserializeCompactSummary(const Bytes& bytes,
                                                                       const SerializationContext& context) {
    // Legacy envelopes are accepted here too, since the envelope is read by
    // deserializeWithMetadata.
    BytesWithMetadataResult envelope = deserializeWithMetadata(bytes, context);
    if (envelope.code != 0) return CompactSummaryResult::failure(envelope.code);
    auto& [payload, schema] = *envelope.value;
    summary::CompactSummary summary;
    // A payload that the summary cannot parse is refused with the common code.
    if (!summary.deserialize(payload)) return CompactSummaryResult::failure(kRefused);
    PH5PH6ArtifactMetadata artifact;
    artifact.schema_version = schema.version;
    artifact.artifact_type = std::move(schema.schema_name);
    // Only version, type and variant are set; the minimum version, dimension and options stay at
    // their defaults.
    artifact.algorithm_variant = "deserialized";
    return std::pair(std::move(summary), std::move(artifact));
}

bool PH5PH6SchemaSerializer::isVersionCompatible(const SchemaVersion& version) const {
    // Unlike SchemaMetadata::isVersionCompatible, there is no upper bound inside major 1: 1.9.0
    // passes, while 2.0.0 and 0.9.0 do not.
    return version >= getMinCompatibleVersion() && version.major < 2;
}

BytesResult PH5PH6SchemaSerializer::serializeArtifactWithMetadata(const void* data, std::size_t size,
                                                                  const PH5PH6ArtifactMetadata& metadata) const {
    // validateHeader already requires paddedHeader to succeed, so serializeHeader does not throw
    // on this path, and both checks run before any bytes are built.
    if (!validateHeader(metadata) || !validatePayload(data, size, metadata)) return BytesResult::failure(kRefused);
    return ph5ph6::extendedEnvelope(serializeHeader(metadata), static_cast<const std::uint8_t*>(data), size);
}

Bytes PH5PH6SchemaSerializer::serializeHeader(const PH5PH6ArtifactMetadata& metadata) const {
    auto header = ph5ph6::paddedHeader(metadata);
    if (!header) throw std::length_error("PH5/PH6 metadata does not fit the extended header");
    return std::move(*header);
}

bool PH5PH6SchemaSerializer::validateHeader(const PH5PH6ArtifactMetadata& metadata) const {
    // The cheap field checks run first, so building the block is attempted only for a record with
    // both majors and a type.
    if (metadata.schema_version.major == 0 || metadata.min_compatible_version.major == 0 ||
        metadata.artifact_type.empty()) {
        return false;
    }
    try {
        return ph5ph6::paddedHeader(metadata).has_value();
    } catch (const std::exception& e) {
        // The exception's text goes to standard error and the record is treated as invalid instead
        // of the exception propagating.
        std::fprintf(stderr, "error: %s\n", core::reportedText(e));
        return false;
    }
}

PH5PH6ArtifactMetadata PH5PH6SchemaSerializer::deserializeHeader(const Bytes& bytes, std::size_t& offset) const {
    PH5PH6ArtifactMetadata artifact;
    // When the input is too short to hold the header length byte, the result is a default record
    // with offset unchanged.
    if (bytes.size() < ph5ph6::kHeaderOffset) return artifact;
    // The length is always read at kMagicSize, whatever offset the caller passes.
    const std::size_t header_length = bytes[ph5ph6::kMagicSize];
    // offset is compared with the size first so that bytes.size() - offset cannot wrap around.
    if (header_length < ph5ph6::kMinHeaderLength || offset > bytes.size() || bytes.size() - offset < header_length) {
        return artifact;
    }
    PH5PH6ArtifactMetadata parsed;
    if (readArtifactMetadata(bytes.data() + offset, header_length, parsed)) artifact = std::move(parsed);
    // Offset advances even when parsing fails, so a caller still lands on the payload.
    offset += header_length;
    return artifact;
}

BytesResult PH5PH6SchemaSerializer::deserializeExtendedPayload(const Bytes& bytes, std::size_t offset) const {
    // An offset equal to the size gives an empty payload, not a refusal.
    if (offset > bytes.size()) return BytesResult::failure(kRefused);
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
}

BytesResult PH5PH6SchemaSerializer::deserializePayload(const Bytes& bytes, std::size_t offset) const {
    return deserializeExtendedPayload(bytes, offset);
}

Bytes PH5PH6SchemaSerializer::serializeExtendedPayload(const void* data, std::size_t size) const {
    // A zero size returns before data is looked at, so a null pointer with size 0 is accepted.
    if (size == 0) return {};
    if (data == nullptr) throw std::invalid_argument("PH5/PH6 payload pointer is null");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return Bytes(bytes, bytes + size);
}

Bytes PH5PH6SchemaSerializer::serializePayload(const void* data, std::size_t size) const {
    return serializeExtendedPayload(data, size);
}

bool PH5PH6SchemaSerializer::validatePayload(const void* data, std::size_t size,
                                             const PH5PH6ArtifactMetadata& metadata) const {
    if (metadata.has_highdim_extension && metadata.max_supported_dimension < 5) return false;
    return data != nullptr || size == 0;
}

}  // namespace trelk::serialization
