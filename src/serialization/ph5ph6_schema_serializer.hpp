#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "serialization/ph5ph6_artifact_metadata.hpp"
#include "serialization/serializer.hpp"
#include "summary/compact_summary.hpp"

namespace trelk::serialization {

using CompactSummaryResult = core::Result<std::pair<summary::CompactSummary, PH5PH6ArtifactMetadata>>;

// The serializer of PH5/PH6 artifacts (envelopes in ph5ph6_envelope.hpp). It
// writes the extended envelope, whose header carries the artifact's metadata
// block, and reads both the extended and the legacy envelope. It reports the
// format FLATBUFFERS, although its bytes are its own envelope.
//
// Every operation that takes a context requires format FLATBUFFERS and schema
// major 1; the context's minor and patch are copied into written metadata but
// never compared. Every failure is a result with code 0x401 and an empty
// message (or an inner result's code). Stateless: any number of threads may use
// one object.
class PH5PH6SchemaSerializer : public Serializer {
public:
    PH5PH6SchemaSerializer() = default;

    // serializeWithMetadata with schema "PH5PH6", version 1.1.0, range 1.0.0 to
    // 1.1.0 and description "Default PH5/PH6 artifact".
    BytesResult serialize(const void* data, std::size_t size, const SerializationContext& context) override;
    // An artifact of type metadata.schema_name and version metadata.version,
    // variant "default", dimension 5, minimum version = the context's version,
    // then the context's artifact options (ph5ph6::applyArtifactOptions).
    BytesResult serializeWithMetadata(const void* data, std::size_t size, const SchemaMetadata& metadata,
                                      const SerializationContext& context) override;
    // The payload of deserializeWithMetadata.
    BytesResult deserialize(const Bytes& bytes, const SerializationContext& context) override;
    // Legacy envelope: the bytes after the magic, with schema "PH5PH6" at 1.0.0
    // ("Legacy PH5/PH6 artifact"). Extended envelope: the bytes after the
    // header, with the stored versions, the artifact type as schema name and
    // the record's text form as description. Both report maximum version 1.1.0.
    BytesWithMetadataResult deserializeWithMetadata(const Bytes& bytes, const SerializationContext& context) override;
    std::string getFormatName() const override { return "PH5PH6SchemaSerializer"; }
    SerializationFormat getFormat() const override { return SerializationFormat::FLATBUFFERS; }

    // A copy of metadata with type "PH5", version 1.1.0 and minimum version =
    // the context's version, written with serializeArtifactWithMetadata.
    BytesResult serializePh5Artifact(const void* data, std::size_t size, const PH5PH6ArtifactMetadata& metadata,
                                     const SerializationContext& context);
    // The same with type "PH6" and a maximum dimension of at least 6.
    BytesResult serializePh6Artifact(const void* data, std::size_t size, const PH5PH6ArtifactMetadata& metadata,
                                     const SerializationContext& context);
    // The summary's byte form as the payload of a PH6 artifact.
    BytesResult serializeCompactSummary(const summary::CompactSummary& summary, const PH5PH6ArtifactMetadata& metadata,
                                        const SerializationContext& context);
    // The summary stored in an envelope, with a record of the stored version and
    // schema name and the variant "deserialized" (every other field default).
    CompactSummaryResult deserializeCompactSummary(const Bytes& bytes, const SerializationContext& context);

    // version >= 1.0.0 and major < 2.
    bool isVersionCompatible(const SchemaVersion& version) const;
    static SchemaVersion getSchemaVersion() { return {1, 1, 0}; }
    static SchemaVersion getMinCompatibleVersion() { return {1, 0, 0}; }

    // The extended envelope of metadata and the payload; refused (0x401) when
    // validateHeader fails, a high-dimensional artifact is below dimension 5, or
    // data is null with a non-zero size.
    BytesResult serializeArtifactWithMetadata(const void* data, std::size_t size,
                                              const PH5PH6ArtifactMetadata& metadata) const;
    // The metadata block zero-padded to 128 bytes; std::length_error when it is
    // longer.
    Bytes serializeHeader(const PH5PH6ArtifactMetadata& metadata) const;
    // Both major numbers non-zero, a type, and a block of at most 128 bytes. A
    // block that cannot be built prints "error: <reason>" on standard error and
    // gives false (exhausted memory throws std::bad_alloc).
    bool validateHeader(const PH5PH6ArtifactMetadata& metadata) const;
    // The record in the header of an extended envelope: the header length H is
    // byte 4; when H >= 32 and bytes holds H bytes from offset, those bytes are
    // read as a metadata block and offset advances by H (also when the block
    // does not parse, which gives a default record). Otherwise a default record
    // and offset unchanged.
    PH5PH6ArtifactMetadata deserializeHeader(const Bytes& bytes, std::size_t& offset) const;
    // The bytes from offset to the end; refused (0x401) when offset is past the end.
    BytesResult deserializeExtendedPayload(const Bytes& bytes, std::size_t offset) const;
    BytesResult deserializePayload(const Bytes& bytes, std::size_t offset) const;
    // A copy of the size bytes at data; std::invalid_argument when data is null
    // with a non-zero size.
    Bytes serializeExtendedPayload(const void* data, std::size_t size) const;
    Bytes serializePayload(const void* data, std::size_t size) const;
    // False for a high-dimensional artifact below dimension 5 or null data with
    // a non-zero size.
    bool validatePayload(const void* data, std::size_t size, const PH5PH6ArtifactMetadata& metadata) const;

private:
    BytesResult serializeTypedArtifact(const void* data, std::size_t size, const PH5PH6ArtifactMetadata& metadata,
                                       const SerializationContext& context, const char* type,
                                       std::uint8_t min_dimension);
};

}  // namespace trelk::serialization
