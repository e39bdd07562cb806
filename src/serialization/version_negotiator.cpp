/*
 * Keeps a name-keyed table of SchemaMetadata copies and answers every query from it, with each
 * VersionNegotiator method holding the one mutex throughout. Range membership of a registered
 * schema is decided by SchemaMetadata::isVersionCompatible. The two negotiateVersion overloads
 * differ in what they do beyond that test: the listed form demands an exact entry, while the
 * unlisted form may fall back to the schema's current version and flag a conversion.
 * getSupportedVersions turns the minimum-to-maximum range into one version per minor number.
 */
#include "serialization/version_negotiator.hpp"

#include <cstdint>

namespace trelk::serialization {

namespace {

std::string notCompatibleText(const SchemaVersion& requested, const std::string& name) {
    return "Requested version " + requested.toString() + " is not compatible with schema " + name;
}

}  // namespace

VersionNegotiationResult VersionNegotiationResult::errorResult(const std::string& message) {
    // success stays false and negotiated_version stays at its 1.0.0 default, so read the version
    // only after testing success.
    VersionNegotiationResult result;
    result.error_message = message;
    return result;
}

VersionNegotiationResult VersionNegotiationResult::successResult(const SchemaVersion& version,
                                                                 bool requires_conversion,
                                                                 const std::string& strategy) {
    VersionNegotiationResult result;
    result.success = true;
    result.negotiated_version = version;
    result.requires_conversion = requires_conversion;
    result.conversion_strategy = strategy;
    return result;
}

void VersionNegotiator::registerSchema(const SchemaMetadata& metadata) {
    std::lock_guard lock(mutex_);
    schemas_.insert_or_assign(metadata.schema_name, metadata);
}

void VersionNegotiator::unregisterSchema(const std::string& schema_name) {
    std::lock_guard lock(mutex_);
    schemas_.erase(schema_name);
}

VersionNegotiationResult VersionNegotiator::negotiateVersion(const std::string& schema_name,
                                                             const SchemaVersion& requested,
                                                             const std::vector<SchemaVersion>& supported) const {
    std::lock_guard lock(mutex_);
    const auto it = schemas_.find(schema_name);
    if (it == schemas_.end()) return VersionNegotiationResult::errorResult("Schema not found: " + schema_name);
    const SchemaMetadata& schema = it->second;
    // Tested before the list, so an out-of-range request gets this message even when it is listed.
    if (!schema.isVersionCompatible(requested)) {
        return VersionNegotiationResult::errorResult(notCompatibleText(requested, schema_name));
    }
    for (const SchemaVersion& listed : supported) {
        // After the check above, an entry equal to the request is what succeeds here; the first
        // match wins, so duplicates change nothing.
        if (schema.isVersionCompatible(listed) && listed == requested) {
            return VersionNegotiationResult::successResult(listed, false, "");
        }
    }
    // A request that is in range but not listed is refused even when a later
    // minor of the same major is listed: no version is picked on the caller's
    // behalf.
    return VersionNegotiationResult::errorResult("No compatible version found for schema " + schema_name);
}

VersionNegotiationResult VersionNegotiator::negotiateVersion(const std::string& schema_name,
                                                             const SchemaVersion& requested) const {
    std::lock_guard lock(mutex_);
    const auto it = schemas_.find(schema_name);
    if (it == schemas_.end()) return VersionNegotiationResult::errorResult("Schema not found: " + schema_name);
    const SchemaMetadata& schema = it->second;
    if (schema.isVersionCompatible(requested)) return VersionNegotiationResult::successResult(requested, false, "");
    // Out of range, the current version is offered when it can read the request's data, meaning
    // the same major number and a minor number not below the request's. E.g. current 1.5.0 with
    // request 1.1.0 gives 1.5.0 and use_latest_compatible, while request 2.0.0 falls through to
    // the error.
    if (schema.version.isCompatibleWith(requested)) {
        return VersionNegotiationResult::successResult(schema.version, true, "use_latest_compatible");
    }
    return VersionNegotiationResult::errorResult(notCompatibleText(requested, schema_name));
}

SchemaMetadata VersionNegotiator::getSchemaMetadata(const std::string& schema_name) const {
    std::lock_guard lock(mutex_);
    const auto it = schemas_.find(schema_name);
    return it == schemas_.end() ? SchemaMetadata{} : it->second;
}

std::optional<SchemaMetadata> VersionNegotiator::findSchema(const std::string& schema_name) const {
    std::lock_guard lock(mutex_);
    const auto it = schemas_.find(schema_name);
    if (it == schemas_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> VersionNegotiator::getRegisteredSchemas() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(schemas_.size());
    // Names come in hash-table order, which is unspecified.
    for (const auto& entry : schemas_) names.push_back(entry.first);
    return names;
}

std::vector<SchemaVersion> VersionNegotiator::getSupportedVersions(const std::string& schema_name) const {
    std::lock_guard lock(mutex_);
    const auto it = schemas_.find(schema_name);
    if (it == schemas_.end()) return {};
    const SchemaVersion& low = it->second.min_compatible_version;
    const SchemaVersion& high = it->second.max_compatible_version;
    const std::uint32_t major = it->second.version.major;
    // E.g. current 1.x, min 1.2.0 and max 1.4.0 give 1.2.0, 1.3.0 and 1.4.0; a min or max on
    // another major number, or a max minor below the min minor, gives nothing.
    if (low.major != major || high.major != major || high.minor < low.minor) return {};
    // The earlier test keeps the subtraction non-negative, and the cap holds the list to at most
    // 1001 entries.
    if (high.minor - low.minor > 1000) return {};
    std::vector<SchemaVersion> versions;
    versions.reserve(high.minor - low.minor + 1);
    // A 64-bit counter: the last minor may be the largest 32-bit value.
    for (std::uint64_t m = low.minor; m <= high.minor; ++m) {
        // The patch numbers of the bounds are dropped: each entry has patch 0.
        versions.push_back({major, static_cast<std::uint32_t>(m), 0});
    }
    return versions;
}

bool VersionNegotiator::isVersionSupported(const std::string& schema_name, const SchemaVersion& version) const {
    std::lock_guard lock(mutex_);
    const auto it = schemas_.find(schema_name);
    // Short-circuits, so an unknown name never dereferences end().
    return it != schemas_.end() && it->second.isVersionCompatible(version);
}

bool VersionNegotiator::areVersionsCompatible(const std::string& schema_name, const SchemaVersion& version1,
                                              const SchemaVersion& version2) const {
    std::lock_guard lock(mutex_);
    const auto it = schemas_.find(schema_name);
    // The fallback rule is one-way: 1.3.0 accepts 1.1.0, but swapping the two arguments gives
    // false.
    if (it == schemas_.end()) return version1.isCompatibleWith(version2);
    // For a registered schema the answer is symmetric in the two versions.
    return it->second.isVersionCompatible(version1) && it->second.isVersionCompatible(version2) &&
           version1.major == version2.major;
}

}  // namespace trelk::serialization
