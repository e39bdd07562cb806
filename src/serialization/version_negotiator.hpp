#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "serialization/schema_metadata.hpp"
#include "serialization/schema_version.hpp"

namespace trelk::serialization {

// The answer of a version negotiation.
struct VersionNegotiationResult {
    bool success = false;
    SchemaVersion negotiated_version;
    std::string error_message;
    bool requires_conversion = false;
    std::string conversion_strategy;

    static VersionNegotiationResult errorResult(const std::string& message);
    static VersionNegotiationResult successResult(const SchemaVersion& version, bool requires_conversion,
                                                  const std::string& strategy);
};

// A registry of schema descriptions keyed by schema name, which settles which
// version of a schema to use. Every operation, queries included, holds the one
// mutex for its whole run and touches nothing but the table and its arguments.
class VersionNegotiator {
public:
    VersionNegotiator() = default;
    VersionNegotiator(const VersionNegotiator&) = delete;
    VersionNegotiator& operator=(const VersionNegotiator&) = delete;

    // Stores a copy under metadata.schema_name, replacing an entry of that name.
    void registerSchema(const SchemaMetadata& metadata);
    // Removes the entry; an unknown name is ignored.
    void unregisterSchema(const std::string& schema_name);

    // The request itself when it is in the schema's range and listed (among the
    // listed versions in range); otherwise an error result.
    VersionNegotiationResult negotiateVersion(const std::string& schema_name, const SchemaVersion& requested,
                                              const std::vector<SchemaVersion>& supported) const;
    // The request when it is in range; else the schema's current version, to be
    // converted to, when that version is compatible with the request; else an
    // error result.
    VersionNegotiationResult negotiateVersion(const std::string& schema_name,
                                              const SchemaVersion& requested) const;

    // A copy of the entry, or a default SchemaMetadata for an unknown name.
    SchemaMetadata getSchemaMetadata(const std::string& schema_name) const;
    // A copy of the entry, or nothing for an unknown name (which
    // getSchemaMetadata cannot tell from a schema registered as "default").
    std::optional<SchemaMetadata> findSchema(const std::string& schema_name) const;
    // The registered names in table order.
    std::vector<std::string> getRegisteredSchemas() const;
    // (major, m, 0) for every minor m of the range, when the current, minimum
    // and maximum versions share one major number and the range spans at most
    // 1000 minor numbers; otherwise empty.
    std::vector<SchemaVersion> getSupportedVersions(const std::string& schema_name) const;
    // Registered and in range.
    bool isVersionSupported(const std::string& schema_name, const SchemaVersion& version) const;
    // Registered: both in range with the same major number. Unknown:
    // version1.isCompatibleWith(version2).
    bool areVersionsCompatible(const std::string& schema_name, const SchemaVersion& version1,
                               const SchemaVersion& version2) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, SchemaMetadata> schemas_;
};

}  // namespace trelk::serialization
