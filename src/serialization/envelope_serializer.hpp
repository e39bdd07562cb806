#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "serialization/serializer.hpp"

namespace trelk::serialization {

// What the two envelope serializers share: the optional metadata framing in
// front of an envelope,
//   u32 length m | m bytes of the JSON metadata object | the envelope,
// and the check of the version word stored in an envelope. The subclasses write
// and read their own envelope in serialize and deserialize.
class EnvelopeSerializer : public Serializer {
public:
    // The framing around serialize(data, size, context): the envelope's version
    // word is the context's; the metadata's versions appear only in the JSON. A
    // failure of the inner serialize keeps its code and drops its message.
    BytesResult serializeWithMetadata(const void* data, std::size_t size, const SchemaMetadata& metadata,
                                      const SerializationContext& context) override;
    // Reads the framing, then deserialize(rest, context) on the remaining
    // bytes; a failure of the inner deserialize keeps its code and drops its
    // message. The metadata is not compared with the envelope or the context.
    BytesWithMetadataResult deserializeWithMetadata(const Bytes& bytes, const SerializationContext& context) override;

    // The JSON metadata object as bytes, and back (never fails: a missing or
    // malformed value keeps the default).
    Bytes packMetadata(const SchemaMetadata& metadata) const;
    SchemaMetadata unpackMetadata(const Bytes& bytes) const;

protected:
    // metadata_too_large: the message for a JSON object over 4 GiB.
    explicit EnvelopeSerializer(const char* metadata_too_large) : metadata_too_large_(metadata_too_large) {}

    // The failure for a stored version word that is not compatible with the
    // context's version (same major, stored minor not below the context's);
    // nothing when it is.
    static std::optional<BytesResult> refuseStoredVersion(std::uint32_t word, const SerializationContext& context);

private:
    const char* metadata_too_large_;
};

}  // namespace trelk::serialization
