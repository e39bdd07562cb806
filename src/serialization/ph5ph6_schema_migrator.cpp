/*
 * Turns a legacy PH5/PH6 envelope into an extended one. Both migrate methods first check the
 * context and the bytes with refuseSource, then fill a metadata record. updateExtendedHeader drops
 * the legacy magic and wraps the rest with a 128-byte padded header. Refusals and thrown
 * exceptions come back through failed as results with a message. validateExtendedData compares an
 * extended envelope's header with expected metadata.
 */
#include "serialization/ph5ph6_schema_migrator.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/result.hpp"
#include "serialization/ph5ph6_envelope.hpp"

namespace trelk::serialization {

namespace {

// The refusal of a context, or nothing when the migration may go on.
std::optional<std::string> refuseContext(const SerializationContext& context) {
    // The format is checked first so a non-FlatBuffers context gets its own message.
    // isArtifactContext repeats that test, so the second refusal is reached only for a schema
    // major other than 1.
    if (context.format != SerializationFormat::FLATBUFFERS) {
        return "PH5/PH6 migration requires FLATBUFFERS serialization context";
    }
    if (!ph5ph6::isArtifactContext(context)) {
        return "Unsupported PH5/PH6 source schema version: " + context.schema_version.toString();
    }
    return std::nullopt;
}

// The refusal of a context or of bytes that are no legacy envelope.
std::optional<std::string> refuseSource(const std::vector<std::uint8_t>& legacy, const SerializationContext& context) {
    if (auto refusal = refuseContext(context)) return refusal;
    if (!PH5PH6SchemaMigrator::validateData(legacy)) return "Invalid legacy data format";
    return std::nullopt;
}

// Two hexadecimal digits per byte, high half first; nothing for an odd length
// or a character that is not a digit.
std::optional<std::vector<std::uint8_t>> decodeHex(const std::string& text) {
    // Example: "0aFF" gives bytes 0A FF, while "0g" or "abc" gives nothing.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (const char* p = text.data(); p != text.data() + text.size(); p += 2) {
        std::uint8_t byte = 0;
        const auto [stop, error] = std::from_chars(p, p + 2, byte, 16);
        if (stop != p + 2 || error != std::errc()) return std::nullopt;
        out.push_back(byte);
    }
    return out;
}

MigrationResult failed(std::string message, PH5PH6ArtifactMetadata metadata = {}) {
    MigrationResult result;
    result.error_message = std::move(message);
    result.metadata = std::move(metadata);
    return result;
}

}  // namespace

bool PH5PH6SchemaMigrator::validateData(const std::vector<std::uint8_t>& bytes) {
    return ph5ph6::readMagic(bytes) == ph5ph6::kLegacyMagic;
}

MigrationResult PH5PH6SchemaMigrator::migrateToExtended(const std::vector<std::uint8_t>& legacy,
                                                        const SerializationContext& context) {
    try {
        if (auto refusal = refuseSource(legacy, context)) return failed(std::move(*refusal));
        PH5PH6ArtifactMetadata metadata;
        // The migrated record is stamped 1.1.0 with placeholder type and variant, and its minimum
        // version is the source context's. The context options may still override type, variant
        // and the other fields.
        metadata.schema_version = {1, 1, 0};
        metadata.artifact_type = "migrated";
        metadata.algorithm_variant = "legacy";
        metadata.min_compatible_version = context.schema_version;
        ph5ph6::applyArtifactOptions(metadata, context);
        MigrationResult result;
        result.data = updateExtendedHeader(legacy, metadata);
        result.metadata = std::move(metadata);
        result.success = true;
        return result;
    } catch (const std::exception& e) {
        return failed(std::string("Migration failed: ") + core::reportedText(e));
    }
}

MigrationResult PH5PH6SchemaMigrator::migrateWithExtension(const std::vector<std::uint8_t>& legacy,
                                                           const PH5PH6ArtifactMetadata& metadata,
                                                           const SerializationContext& context) {
    MigrationResult result;
    try {
        if (auto refusal = refuseSource(legacy, context)) return failed(std::move(*refusal));
        // The caller's type, variant and other fields are kept. Only the two versions are
        // replaced, and no context options are applied.
        result.metadata = metadata;
        result.metadata.schema_version = {1, 1, 0};
        result.metadata.min_compatible_version = context.schema_version;
        std::vector<std::uint8_t> extension;
        // Without the flag the extension stays empty and the output equals updateExtendedHeader's.
        // With it, a missing option and an undecodable value are refused alike.
        if (metadata.has_highdim_extension) {
            const auto option = context.options.find("highdim_extension_payload_hex");
            auto decoded = option == context.options.end() ? std::nullopt : decodeHex(option->second);
            if (!decoded) {
                return failed("High-dimensional migration requires context option highdim_extension_payload_hex",
                              std::move(result.metadata));
            }
            extension = std::move(*decoded);
        }
        // The extension bytes follow the legacy payload. The extended envelope has no payload
        // length, so a reader sees them as the payload's tail.
        result.data = addHighdimExtension(legacy, result.metadata, extension);
        result.success = true;
        return result;
    } catch (const std::exception& e) {
        return failed(std::string("Extension migration failed: ") + core::reportedText(e), std::move(result.metadata));
    }
}

std::vector<std::uint8_t> PH5PH6SchemaMigrator::updateExtendedHeader(const std::vector<std::uint8_t>& legacy,
                                                                     const PH5PH6ArtifactMetadata& metadata) {
    const auto header = ph5ph6::paddedHeader(metadata);
    // A block longer than 128 bytes, from long strings or many extension fields, cannot be
    // wrapped. The migrate methods turn this throw into a failed result.
    if (!header) throw std::length_error("PH5/PH6 migration metadata does not fit the extended header");
    // Validated input always has the 4 magic bytes. The min keeps a shorter buffer from being read
    // past its end, leaving an empty payload.
    const std::size_t skipped = std::min(legacy.size(), ph5ph6::kMagicSize);
    return ph5ph6::extendedEnvelope(*header, legacy.data() + skipped, legacy.size() - skipped);
}

std::vector<std::uint8_t> PH5PH6SchemaMigrator::addHighdimExtension(const std::vector<std::uint8_t>& legacy,
                                                                    const PH5PH6ArtifactMetadata& metadata,
                                                                    const std::vector<std::uint8_t>& extension) {
    std::vector<std::uint8_t> out = updateExtendedHeader(legacy, metadata);
    out.insert(out.end(), extension.begin(), extension.end());
    return out;
}

bool PH5PH6SchemaMigrator::validateExtendedData(const std::vector<std::uint8_t>& bytes,
                                                const PH5PH6ArtifactMetadata& expected) {
    const auto header_length = ph5ph6::extendedHeaderLength(bytes);
    if (!header_length) return false;
    // An empty artifact_type in expected checks only the magic and the length byte.
    if (expected.artifact_type.empty()) return true;
    // extendedHeaderLength guaranteed at least 5 bytes, so the subtraction cannot wrap. A header
    // cut short by the end of the buffer is refused.
    if (bytes.size() - ph5ph6::kHeaderOffset < *header_length) return false;
    const auto header = ph5ph6::paddedHeader(expected, *header_length);
    // The expected record is serialized again, padded to the stored length and compared byte for
    // byte, so the zero padding must match as well. The payload is not examined.
    return header && std::equal(header->begin(), header->end(), bytes.begin() + ph5ph6::kHeaderOffset);
}

}  // namespace trelk::serialization
