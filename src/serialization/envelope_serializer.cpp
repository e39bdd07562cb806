/*
 * Wraps the envelope that a subclass's serialize writes in a length-prefixed JSON metadata object,
 * and unwraps it for deserialize. serializeWithMetadata packs the JSON, has the subclass build the
 * envelope, then writes the u32 length, the JSON and the envelope. deserializeWithMetadata reads
 * that length, decodes the JSON and passes a copy of the remaining bytes to the subclass's
 * deserialize. refuseStoredVersion is the version check the subclasses run on the word they read
 * back.
 */
#include "serialization/envelope_serializer.hpp"

#include <limits>

#include "core/little_endian.hpp"
#include "serialization/metadata_json.hpp"
#include "serialization/serialization_errors.hpp"

namespace trelk::serialization {

using optimization::ErrorCode;

BytesResult EnvelopeSerializer::serializeWithMetadata(const void* data, std::size_t size,
                                                      const SchemaMetadata& metadata,
                                                      const SerializationContext& context) {
    const std::string json = packMetadataJson(metadata);
    // The length prefix is a u32, so a JSON text longer than 4294967295 bytes cannot be framed. It
    // is refused before any envelope is built.
    if (json.size() > std::numeric_limits<std::uint32_t>::max()) {
        return BytesResult::failure(ErrorCode::CPU_QUEUE_SATURATION, metadata_too_large_);
    }
    BytesResult envelope = serialize(data, size, context);
    if (envelope.code != 0) return BytesResult::failure(envelope.code);

    const Bytes& inner = *envelope.value;
    Bytes out;
    // Example: 10 bytes of JSON around a 20-byte envelope give 4 + 10 + 20 = 34 bytes, starting 0A
    // 00 00 00.
    out.reserve(4 + json.size() + inner.size());
    core::appendLittleEndian(out, static_cast<std::uint32_t>(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

BytesWithMetadataResult EnvelopeSerializer::deserializeWithMetadata(const Bytes& bytes,
                                                                    const SerializationContext& context) {
    using Failure = BytesWithMetadataResult;
    core::LittleEndianReader reader(bytes);
    std::uint32_t length = 0;
    if (!reader.read(length)) {
        return Failure::failure(ErrorCode::CPU_QUEUE_SATURATION, "Invalid data: too small for metadata");
    }
    // A prefix that claims more bytes than follow is refused before any JSON is read, so the
    // string_view below stays inside the buffer.
    if (length > reader.remaining()) {
        return Failure::failure(ErrorCode::CPU_QUEUE_SATURATION, "Invalid data: metadata size mismatch");
    }
    const auto* json = reinterpret_cast<const char*>(reader.current());
    SchemaMetadata metadata = unpackMetadataJson(std::string_view(json, length));
    reader.skip(length);

    // Everything after the JSON, possibly nothing, is copied into a new buffer because deserialize
    // takes a whole Bytes. Refusing a short remainder is left to the subclass.
    BytesResult payload = deserialize(Bytes(reader.current(), reader.current() + reader.remaining()), context);
    if (payload.code != 0) return BytesWithMetadataResult::failure(payload.code);
    return std::pair(payload.takeValue(), std::move(metadata));
}

Bytes EnvelopeSerializer::packMetadata(const SchemaMetadata& metadata) const {
    const std::string json = packMetadataJson(metadata);
    return Bytes(json.begin(), json.end());
}

SchemaMetadata EnvelopeSerializer::unpackMetadata(const Bytes& bytes) const {
    return unpackMetadataJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<BytesResult> EnvelopeSerializer::refuseStoredVersion(std::uint32_t word,
                                                                   const SerializationContext& context) {
    const SchemaVersion stored = unpackVersionWord(word);
    // When the versions are compatible the caller gets nothing back and goes on reading; otherwise
    // the message names both versions, the context's first.
    if (stored.isCompatibleWith(context.schema_version)) return std::nullopt;
    return BytesResult::failure(
        serializationErrorToErrorCode(errors::SerializationErrorCode::INCOMPATIBLE_SCHEMA_VERSION),
        "Schema version mismatch: expected " + context.schema_version.toString() + ", got " + stored.toString());
}

}  // namespace trelk::serialization
