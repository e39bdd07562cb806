#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "serialization/serializer.hpp"
#include "serialization/version_negotiator.hpp"

namespace trelk::serialization {

using SavedResult = core::Result<bool>;

// The process-wide entry point of the serialization area: one serializer per
// format, a VersionNegotiator as schema registry, and file save and load.
// Every request is checked against the registry before the bytes reach the
// serializer of its format. One mutex serialises every call, the serializer's
// work included (so a serializer must not call back into the manager); the
// negotiator's own mutex is always taken second.
class SerializationManager {
public:
    // Built on first use: a pass-through serializer under BINARY and a
    // FlatBuffersSerializer under FLATBUFFERS; no ARROW serializer.
    static SerializationManager& instance();

    SerializationManager(const SerializationManager&) = delete;
    SerializationManager& operator=(const SerializationManager&) = delete;

    // Files the serializer under the format it reports, destroying the one
    // filed there before. A null pointer throws std::invalid_argument.
    void registerSerializer(std::unique_ptr<Serializer> serializer);
    // Removes and destroys the serializer of that format, if any.
    void unregisterSerializer(SerializationFormat format);

    // Refuses an unknown format or schema and a context version outside the
    // schema's range; otherwise the serializer's result, unchanged.
    BytesResult serialize(const std::string& schema_name, const void* data, std::size_t size,
                          const SerializationContext& context);
    // As serialize, with a copy of the schema's metadata whose version is
    // `version`; neither version is compared with the schema's range.
    BytesResult serializeWithMetadata(const std::string& schema_name, const void* data, std::size_t size,
                                      const SchemaVersion& version, const SerializationContext& context);
    // Refuses an unknown format, and a schema that is unknown or does not
    // accept the context's version; otherwise the serializer's result.
    BytesResult deserialize(const std::string& schema_name, const Bytes& bytes, const SerializationContext& context);
    // The serializer's result, refused when the stored schema name differs from
    // schema_name or the stored version is outside the schema's range.
    BytesWithMetadataResult deserializeWithMetadata(const std::string& schema_name, const Bytes& bytes,
                                                    const SerializationContext& context);

    // Refuses a format without serializer; otherwise the negotiator's answer
    // without a version list.
    VersionNegotiationResult negotiateVersion(const std::string& schema_name, const SchemaVersion& version,
                                              SerializationFormat format);
    void registerSchema(const SchemaMetadata& metadata);
    SchemaMetadata getSchemaMetadata(const std::string& schema_name) const;
    // The formats that have a serializer, in table order.
    std::vector<SerializationFormat> getSupportedFormats() const;
    bool isFormatSupported(SerializationFormat format) const;

    // The file's bytes through deserialize with the context {format, 1.0.0}. An
    // empty file, or one that shrinks while it is read, fails with
    // "Cannot read file: "; a path that cannot be opened or examined, or is no
    // regular file, throws std::runtime_error with the texts of mmapReadFile; a
    // path holding a NUL byte throws std::invalid_argument.
    BytesResult loadFromFile(const std::string& path, const std::string& schema_name, SerializationFormat format);
    // serialize with the context {format, 1.0.0}, then writes the envelope as
    // the whole file through a shared mapping, flushed before returning. Failures
    // of the file steps throw std::runtime_error (a path that is no regular
    // file included; one holding a NUL byte throws std::invalid_argument); the
    // file may then exist, created or truncated.
    SavedResult saveToFile(const std::string& path, const std::string& schema_name, const void* data,
                           std::size_t size, SerializationFormat format);

private:
    SerializationManager();

    Serializer* find(SerializationFormat format) const;

    std::unordered_map<SerializationFormat, std::unique_ptr<Serializer>> serializers_;
    VersionNegotiator negotiator_;
    mutable std::mutex mutex_;
};

// serialize then deserialize through the manager with the context {format,
// version}: true when the payload comes back byte for byte. A failed step
// keeps its code with an empty message; a changed payload fails with
// IO_READ_ERROR "Round-trip data mismatch".
SavedResult testRoundTripCompatibility(const std::string& schema_name, const void* data, std::size_t size,
                                       const SchemaVersion& version, SerializationFormat format);

// An unchanged copy of the data when the two versions share their major number
// (in either direction); a failure otherwise. The data are not interpreted.
BytesResult migrateSchema(const Bytes& data, const SchemaVersion& current, const SchemaVersion& target,
                          const std::string& schema_name);

}  // namespace trelk::serialization
