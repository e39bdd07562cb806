/*
 * Keeps a table of artifact metadata records keyed by name behind one mutex, seeded by the
 * constructor with three built-in records from builtIn. Registration and removal edit the table,
 * and negotiateVersion reads one record and compares the request with its version and minimum.
 * isArtifactSupported reduces that comparison to a yes or no. The serializer factories ignore the
 * table and return a fresh stateless serializer on each call.
 */
#include "serialization/ph5ph6_schema_registry.hpp"

#include <utility>

namespace trelk::serialization {

namespace {

// Every built-in record shares version 1.1.0, minimum 1.0.0 and the high-dimensional flag; only
// type, variant, dimension and field names differ, and the field list is moved in.
PH5PH6ArtifactMetadata builtIn(const char* type, const char* variant, std::uint8_t max_dimension,
                               std::vector<std::string> extension_fields) {
    PH5PH6ArtifactMetadata m;
    m.schema_version = {1, 1, 0};
    m.min_compatible_version = {1, 0, 0};
    m.artifact_type = type;
    m.algorithm_variant = variant;
    m.has_highdim_extension = true;
    m.max_supported_dimension = max_dimension;
    m.extension_fields = std::move(extension_fields);
    return m;
}

}  // namespace

PH5PH6SchemaRegistry::PH5PH6SchemaRegistry() {
    // Each call goes through registerArtifactType and so takes the mutex; for these three the key
    // equals the record's own artifact_type.
    registerArtifactType("PH5", createDefaultPh5Metadata());
    registerArtifactType("PH6", createDefaultPh6Metadata());
    registerArtifactType("CompactSummary", createDefaultCompactSummaryMetadata());
}

void PH5PH6SchemaRegistry::registerArtifactType(const std::string& name, const PH5PH6ArtifactMetadata& metadata) {
    std::lock_guard lock(mutex_);
    // operator[] creates the entry if it is absent and the assignment overwrites an existing one,
    // so a repeated name keeps the last record.
    artifacts_[name] = metadata;
}

void PH5PH6SchemaRegistry::unregisterArtifactType(const std::string& name) {
    std::lock_guard lock(mutex_);
    artifacts_.erase(name);
}

VersionNegotiationResult PH5PH6SchemaRegistry::negotiateVersion(const std::string& artifact_type,
                                                                const SchemaVersion& requested) const {
    std::lock_guard lock(mutex_);
    const auto it = artifacts_.find(artifact_type);
    if (it == artifacts_.end()) return VersionNegotiationResult::errorResult("Unknown artifact type: " + artifact_type);
    // These references point into the map; they stay valid because the lock is held until the
    // result is returned.
    const SchemaVersion& current = it->second.schema_version;
    const SchemaVersion& minimum = it->second.min_compatible_version;
    if (current.major < requested.major) {
        return VersionNegotiationResult::errorResult("Requested major version " + requested.toString() +
                                                     " is newer than supported " + current.toString());
    }
    if (requested.major < minimum.major) {
        return VersionNegotiationResult::errorResult("Requested major version " + requested.toString() +
                                                     " is below minimum compatible " + minimum.toString());
    }
    // Against the built-in 1.1.0 record with minimum 1.0.0, 2.0.0 fails the first check and 0.9.0
    // the second. 1.0.5 returns 1.1.0 with conversion, and 1.3.0 returns 1.3.0 itself.
    if (requested < current) return VersionNegotiationResult::successResult(current, true, "Upgrade recommended");
    return VersionNegotiationResult::successResult(requested, false, "Version compatible");
}

PH5PH6ArtifactMetadata PH5PH6SchemaRegistry::getArtifactMetadata(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = artifacts_.find(name);
    return it == artifacts_.end() ? PH5PH6ArtifactMetadata{} : it->second;
}

std::vector<std::string> PH5PH6SchemaRegistry::getRegisteredArtifactTypes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(artifacts_.size());
    // Names are copied while the lock is held, so the vector is a snapshot that later
    // registrations do not change.
    for (const auto& entry : artifacts_) names.push_back(entry.first);
    return names;
}

bool PH5PH6SchemaRegistry::isArtifactSupported(const std::string& artifact_type, const SchemaVersion& version) const {
    return negotiateVersion(artifact_type, version).success;
}

std::unique_ptr<PH5PH6SchemaSerializer> PH5PH6SchemaRegistry::createSerializer() const {
    return std::make_unique<PH5PH6SchemaSerializer>();
}

std::unique_ptr<Serializer> PH5PH6SchemaRegistry::createCompatibleSerializer() const {
    return std::make_unique<PH5PH6SchemaSerializer>();
}

PH5PH6ArtifactMetadata PH5PH6SchemaRegistry::createDefaultPh5Metadata() const {
    return builtIn("PH5", "witness", 5, {"highdim_betti_top8", "highdim_lifetime_stats"});
}

PH5PH6ArtifactMetadata PH5PH6SchemaRegistry::createDefaultPh6Metadata() const {
    return builtIn("PH6", "hierarchical", 6, {"highdim_betti_top8", "highdim_lifetime_stats", "dimension_complexity"});
}

PH5PH6ArtifactMetadata PH5PH6SchemaRegistry::createDefaultCompactSummaryMetadata() const {
    return builtIn("CompactSummary", "default_value", 8,
                   {"highdim_betti_top8", "highdim_lifetime_stats", "budget_utilization"});
}

}  // namespace trelk::serialization
