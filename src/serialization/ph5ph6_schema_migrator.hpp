#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serialization/ph5ph6_artifact_metadata.hpp"
#include "serialization/serialization_context.hpp"

namespace trelk::serialization {

// The outcome of a migration: data holds the extended envelope only when
// success is true; error_message says why it is not.
struct MigrationResult {
    bool success = false;
    std::string error_message;
    std::vector<std::uint8_t> data;
    PH5PH6ArtifactMetadata metadata;
};

// Turns legacy PH5/PH6 envelopes into extended ones (envelopes in
// ph5ph6_envelope.hpp), optionally followed by high-dimensional extension
// bytes, and checks envelopes for structure. Stateless static functions. The
// migrations throw only std::bad_alloc: every other failure, exceptions
// inside included, is a MigrationResult with a message.
class PH5PH6SchemaMigrator {
public:
    // An extended envelope of the legacy payload with a record of type
    // "migrated", variant "legacy", version 1.1.0 and minimum version = the
    // context's version, then the context's artifact options.
    static MigrationResult migrateToExtended(const std::vector<std::uint8_t>& legacy,
                                             const SerializationContext& context);
    // The same with a copy of metadata (version 1.1.0, minimum version = the
    // context's) and no option but "highdim_extension_payload_hex": for a
    // high-dimensional record, that option's bytes (hexadecimal, two digits per
    // byte) follow the legacy payload.
    static MigrationResult migrateWithExtension(const std::vector<std::uint8_t>& legacy,
                                                const PH5PH6ArtifactMetadata& metadata,
                                                const SerializationContext& context);
    // At least 4 bytes beginning with the legacy magic.
    static bool validateData(const std::vector<std::uint8_t>& bytes);
    // The extended envelope of metadata and every byte of legacy after its
    // first four (which are not looked at). Throws std::length_error when the
    // block cannot be built or exceeds 128 bytes.
    static std::vector<std::uint8_t> updateExtendedHeader(const std::vector<std::uint8_t>& legacy,
                                                          const PH5PH6ArtifactMetadata& metadata);
    // updateExtendedHeader followed by the extension bytes.
    static std::vector<std::uint8_t> addHighdimExtension(const std::vector<std::uint8_t>& legacy,
                                                         const PH5PH6ArtifactMetadata& metadata,
                                                         const std::vector<std::uint8_t>& extension);
    // The extended magic and a header length of 32 to 128; then, unless
    // expected has an empty type, the header bytes present and equal to
    // expected's block zero-padded to the header length. Throws
    // std::length_error when expected's block cannot be built.
    static bool validateExtendedData(const std::vector<std::uint8_t>& bytes, const PH5PH6ArtifactMetadata& expected);
};

}  // namespace trelk::serialization
