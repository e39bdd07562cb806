#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "serialization/ph5ph6_artifact_metadata.hpp"
#include "serialization/ph5ph6_schema_serializer.hpp"
#include "serialization/schema_version.hpp"
#include "serialization/version_negotiator.hpp"

namespace trelk::serialization {

// One artifact record per type name, which answers whether a requested schema
// version of a type can be served, and hands out PH5/PH6 serializers. A new
// registry knows "PH5", "PH6" and "CompactSummary". The key need not equal the
// record's own artifact_type. Every operation on the table holds the one mutex
// for its whole run; records go in and out as copies.
class PH5PH6SchemaRegistry {
public:
    PH5PH6SchemaRegistry();
    PH5PH6SchemaRegistry(const PH5PH6SchemaRegistry&) = delete;
    PH5PH6SchemaRegistry& operator=(const PH5PH6SchemaRegistry&) = delete;

    // Stores a copy under name, replacing a record of that name.
    void registerArtifactType(const std::string& name, const PH5PH6ArtifactMetadata& metadata);
    // Removes the record; an unknown name is ignored.
    void unregisterArtifactType(const std::string& name);

    // Only major numbers decide: a request above the record's major, or below
    // its minimum's major, is an error result (as is an unknown name). Within
    // range, a request older than the record gives the record's version with
    // conversion ("Upgrade recommended"), any other the request itself
    // ("Version compatible").
    VersionNegotiationResult negotiateVersion(const std::string& artifact_type, const SchemaVersion& requested) const;
    // A copy of the record, or a default record for an unknown name.
    PH5PH6ArtifactMetadata getArtifactMetadata(const std::string& name) const;
    // The registered names, in the table's (unspecified) order.
    std::vector<std::string> getRegisteredArtifactTypes() const;
    bool isArtifactSupported(const std::string& artifact_type, const SchemaVersion& version) const;

    std::unique_ptr<PH5PH6SchemaSerializer> createSerializer() const;
    std::unique_ptr<Serializer> createCompatibleSerializer() const;

    // The built-in records, at version 1.1.0 with minimum 1.0.0, each with a
    // high-dimensional extension: "PH5" (variant "witness", dimension 5), "PH6"
    // ("hierarchical", 6) and "CompactSummary" ("default_value", 8).
    PH5PH6ArtifactMetadata createDefaultPh5Metadata() const;
    PH5PH6ArtifactMetadata createDefaultPh6Metadata() const;
    PH5PH6ArtifactMetadata createDefaultCompactSummaryMetadata() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, PH5PH6ArtifactMetadata> artifacts_;
};

}  // namespace trelk::serialization
