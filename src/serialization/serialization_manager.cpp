/*
 * Routes serialization requests for the whole process. Each request takes the manager mutex, looks
 * up the serializer filed under its format, and checks the schema name and version against the
 * VersionNegotiator registry. That check comes before the serializer runs for serialize and
 * deserialize, and after it for deserializeWithMetadata, whose check needs the name and version
 * stored in the envelope. The constructor files a pass-through serializer defined here and a
 * FlatBuffersSerializer. The file helpers read or write whole files around deserialize and
 * serialize with a 1.0.0 context, and two free functions test a round trip and gate a migration on
 * the major number.
 */
#include "serialization/serialization_manager.hpp"

#include <algorithm>
#include <stdexcept>

#include "io/mmap_file.hpp"
#include "serialization/flatbuffers_serializer.hpp"
#include "serialization/serialization_errors.hpp"

namespace trelk::serialization {

namespace {

using errors::SerializationErrorCode;
using optimization::ErrorCode;

// Every refusal made here carries the mapped code, e.g. SCHEMA_NOT_FOUND arrives as
// CPU_QUEUE_SATURATION.
ErrorCode codeOf(SerializationErrorCode error) { return serializationErrorToErrorCode(error); }

// Stores payloads unchanged: no envelope, no metadata, the context ignored.
class BinaryPassthroughSerializer : public Serializer {
public:
    BytesResult serialize(const void* data, std::size_t size, const SerializationContext&) override {
        // A null pointer is refused only when bytes would be read from it; null with size 0 gives
        // an empty payload.
        if (size > 0 && data == nullptr) {
            return BytesResult::failure(ErrorCode::CPU_QUEUE_SATURATION, "Invalid binary data: null payload");
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return size > 0 ? Bytes(bytes, bytes + size) : Bytes();
    }
    BytesResult serializeWithMetadata(const void* data, std::size_t size, const SchemaMetadata&,
                                      const SerializationContext& context) override {
        return serialize(data, size, context);
    }
    // The input comes back as the payload with no check, so this deserialize never fails.
    BytesResult deserialize(const Bytes& bytes, const SerializationContext&) override { return bytes; }
    BytesWithMetadataResult deserializeWithMetadata(const Bytes& bytes, const SerializationContext& context) override {
        BytesResult payload = deserialize(bytes, context);
        if (payload.code != 0) return BytesWithMetadataResult::failure(payload.code);
        // The metadata is a default SchemaMetadata, which the manager's deserializeWithMetadata
        // still compares by name with the requested schema.
        return std::pair(payload.takeValue(), SchemaMetadata{});
    }
    std::string getFormatName() const override { return "BinaryPassthrough"; }
    SerializationFormat getFormat() const override { return SerializationFormat::BINARY; }
};

// Templated so that BytesResult and BytesWithMetadataResult callers share one refusal, carried as
// CPU_QUEUE_SATURATION.
template <typename T>
core::Result<T> unsupportedFormat() {
    return core::Result<T>::failure(codeOf(SerializationErrorCode::UNSUPPORTED_SERIALIZATION_FORMAT),
                                    "Unsupported serialization format");
}

BytesResult schemaNotFound(const std::string& schema_name) {
    return BytesResult::failure(codeOf(SerializationErrorCode::SCHEMA_NOT_FOUND), "Schema not found: " + schema_name);
}

// The contexts of the file calls: the format given, version 1.0.0, no options.
SerializationContext fileContext(SerializationFormat format) {
    SerializationContext context;
    context.format = format;
    return context;
}

}  // namespace

// A function-local static: the language makes concurrent first calls wait for a single
// construction.
SerializationManager& SerializationManager::instance() {
    static SerializationManager manager;
    return manager;
}

// Each serializer lands in the slot its getFormat reports; ARROW, JSON and PROTOBUF stay empty, so
// every call naming them is refused.
SerializationManager::SerializationManager() {
    registerSerializer(std::make_unique<BinaryPassthroughSerializer>());
    registerSerializer(std::make_unique<FlatBuffersSerializer>());
}

// Takes no lock: every caller already holds mutex_, which also keeps a concurrent register or
// unregister from destroying the returned serializer.
Serializer* SerializationManager::find(SerializationFormat format) const {
    const auto it = serializers_.find(format);
    return it == serializers_.end() ? nullptr : it->second.get();
}

void SerializationManager::registerSerializer(std::unique_ptr<Serializer> serializer) {
    // Checked before locking, so the throw leaves the table untouched.
    if (!serializer) throw std::invalid_argument("serializer must not be null");
    std::lock_guard lock(mutex_);
    // The serializer replaced here is destroyed still under the lock.
    serializers_[serializer->getFormat()] = std::move(serializer);
}

void SerializationManager::unregisterSerializer(SerializationFormat format) {
    std::lock_guard lock(mutex_);
    serializers_.erase(format);
}

BytesResult SerializationManager::serialize(const std::string& schema_name, const void* data, std::size_t size,
                                            const SerializationContext& context) {
    std::lock_guard lock(mutex_);
    Serializer* serializer = find(context.format);
    if (serializer == nullptr) return unsupportedFormat<Bytes>();
    // Takes the negotiator's mutex while mutex_ is held, the lock order every manager call keeps.
    const auto schema = negotiator_.findSchema(schema_name);
    if (!schema) return schemaNotFound(schema_name);
    // A context version outside the schema's range fails with DET_SEED_MISMATCH, the code
    // INCOMPATIBLE_SCHEMA_VERSION maps to.
    if (!schema->isVersionCompatible(context.schema_version)) {
        return BytesResult::failure(codeOf(SerializationErrorCode::INCOMPATIBLE_SCHEMA_VERSION),
                                    "Schema version not compatible: " + schema_name);
    }
    return serializer->serialize(data, size, context);
}

BytesResult SerializationManager::serializeWithMetadata(const std::string& schema_name, const void* data,
                                                        std::size_t size, const SchemaVersion& version,
                                                        const SerializationContext& context) {
    std::lock_guard lock(mutex_);
    Serializer* serializer = find(context.format);
    if (serializer == nullptr) return unsupportedFormat<Bytes>();
    auto schema = negotiator_.findSchema(schema_name);
    if (!schema) return schemaNotFound(schema_name);
    // Changes only the copy that findSchema returned: the registry keeps its version, while the
    // envelope records the caller's.
    schema->version = version;
    return serializer->serializeWithMetadata(data, size, *schema, context);
}

BytesResult SerializationManager::deserialize(const std::string& schema_name, const Bytes& bytes,
                                              const SerializationContext& context) {
    std::lock_guard lock(mutex_);
    Serializer* serializer = find(context.format);
    if (serializer == nullptr) return unsupportedFormat<Bytes>();
    // Unlike serialize, an unknown schema and an out-of-range version share one refusal here,
    // carried as CPU_QUEUE_SATURATION.
    if (!negotiator_.isVersionSupported(schema_name, context.schema_version)) {
        return BytesResult::failure(codeOf(SerializationErrorCode::SCHEMA_NOT_FOUND),
                                    "Schema not found or incompatible: " + schema_name);
    }
    return serializer->deserialize(bytes, context);
}

BytesWithMetadataResult SerializationManager::deserializeWithMetadata(const std::string& schema_name,
                                                                      const Bytes& bytes,
                                                                      const SerializationContext& context) {
    std::lock_guard lock(mutex_);
    Serializer* serializer = find(context.format);
    if (serializer == nullptr) return unsupportedFormat<std::pair<Bytes, SchemaMetadata>>();
    // Deserialises first because the name and version to check are read from the envelope.
    BytesWithMetadataResult result = serializer->deserializeWithMetadata(bytes, context);
    if (result.code != 0) return result;
    // Read only after the failure check above; the reference lives as long as result.
    const SchemaMetadata& stored = result.value->second;
    // The context's own version plays no part: only the stored name and the stored version are
    // checked.
    if (stored.schema_name != schema_name || !negotiator_.isVersionSupported(schema_name, stored.version)) {
        return BytesWithMetadataResult::failure(codeOf(SerializationErrorCode::SCHEMA_NOT_FOUND),
                                                "Serialized schema does not match requested schema: " + schema_name);
    }
    return result;
}

VersionNegotiationResult SerializationManager::negotiateVersion(const std::string& schema_name,
                                                                const SchemaVersion& version,
                                                                SerializationFormat format) {
    std::lock_guard lock(mutex_);
    if (find(format) == nullptr) return VersionNegotiationResult::errorResult("Unsupported serialization format");
    // When the request is out of range, this may answer with the schema's current version and
    // requires_conversion set.
    return negotiator_.negotiateVersion(schema_name, version);
}

void SerializationManager::registerSchema(const SchemaMetadata& metadata) {
    std::lock_guard lock(mutex_);
    negotiator_.registerSchema(metadata);
}

SchemaMetadata SerializationManager::getSchemaMetadata(const std::string& schema_name) const {
    std::lock_guard lock(mutex_);
    return negotiator_.getSchemaMetadata(schema_name);
}

std::vector<SerializationFormat> SerializationManager::getSupportedFormats() const {
    std::lock_guard lock(mutex_);
    std::vector<SerializationFormat> formats;
    formats.reserve(serializers_.size());
    // The order follows the hash table, so it is unspecified and may change as formats are
    // registered.
    for (const auto& entry : serializers_) formats.push_back(entry.first);
    return formats;
}

bool SerializationManager::isFormatSupported(SerializationFormat format) const {
    std::lock_guard lock(mutex_);
    return find(format) != nullptr;
}

BytesResult SerializationManager::loadFromFile(const std::string& path, const std::string& schema_name,
                                               SerializationFormat format) {
    // Plain reads, not a mapping: a file that another process truncates
    // meanwhile ends the read early instead of faulting on a vanished page.
    Bytes bytes;
    // A zero-length file counts as unreadable and never reaches deserialize.
    if (!io::readFileContents(path, bytes) || bytes.empty()) {
        return BytesResult::failure(codeOf(SerializationErrorCode::INVALID_SERIALIZATION_DATA),
                                    "Cannot read file: " + path);
    }
    // deserialize takes mutex_ itself; the file read above runs without it.
    return deserialize(schema_name, bytes, fileContext(format));
}

SavedResult SerializationManager::saveToFile(const std::string& path, const std::string& schema_name,
                                             const void* data, std::size_t size, SerializationFormat format) {
    // serialize takes and releases mutex_, so the file write below runs outside the lock.
    BytesResult serialized = serialize(schema_name, data, size, fileContext(format));
    // A serialize failure passes through with its code and message, and no file is touched.
    if (serialized.code != 0) return SavedResult::failure(serialized.code, serialized.errorText());
    const Bytes& bytes = *serialized.value;
    // Plain writes, checked and flushed: a full disk or a failed write-back is
    // reported, never a silent short file, and a file that another process
    // truncates meanwhile cannot fault the process as a mapped page would.
    io::writeFileSynced(path, bytes.data(), bytes.size());
    return true;
}

SavedResult testRoundTripCompatibility(const std::string& schema_name, const void* data, std::size_t size,
                                       const SchemaVersion& version, SerializationFormat format) {
    SerializationContext context;
    context.format = format;
    context.schema_version = version;
    // Uses the singleton, so the result depends on whatever schemas and serializers are registered
    // there.
    SerializationManager& manager = SerializationManager::instance();
    BytesResult serialized = manager.serialize(schema_name, data, size, context);
    if (serialized.code != 0) return SavedResult::failure(serialized.code);
    BytesResult payload = manager.deserialize(schema_name, *serialized.value, context);
    if (payload.code != 0) return SavedResult::failure(payload.code);
    const Bytes& back = *payload.value;
    const auto* input = static_cast<const std::uint8_t*>(data);
    // Sizes are compared first, so std::equal reads only size bytes from input; size 0 skips the
    // comparison, which lets data be null.
    if (back.size() != size || (size > 0 && !std::equal(back.begin(), back.end(), input))) {
        return SavedResult::failure(ErrorCode::IO_READ_ERROR, "Round-trip data mismatch");
    }
    return true;
}

BytesResult migrateSchema(const Bytes& data, const SchemaVersion& current, const SchemaVersion& target,
                          const std::string& schema_name) {
    // E.g. 1.2.0 to 1.9.0, or 1.9.0 to 1.2.0, returns the data as is, while 1.4.0 to 2.0.0 fails
    // with DET_SEED_MISMATCH; schema_name only feeds the message.
    if (current.major != target.major) {
        return BytesResult::failure(ErrorCode::DET_SEED_MISMATCH,
                                    "Schema migration across major versions is unsupported for " + schema_name);
    }
    return data;
}

}  // namespace trelk::serialization
