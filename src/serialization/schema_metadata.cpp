/*
 * Implements the range check and the text and map forms of SchemaMetadata from its fields alone.
 */
#include "serialization/schema_metadata.hpp"

namespace trelk::serialization {

bool SchemaMetadata::isVersionCompatible(const SchemaVersion& v) const {
    // Both ends are inclusive: with the range 1.0.0 to 1.1.0, 1.1.0 passes and 1.1.1 does not.
    return min_compatible_version <= v && v <= max_compatible_version;
}

std::string SchemaMetadata::toString() const {
    return "Schema: " + schema_name + "\nVersion: " + version.toString() + "\nMin Compatible: " +
           min_compatible_version.toString() + "\nMax Compatible: " + max_compatible_version.toString() +
           "\nDescription: " + description + "\n";
}

std::unordered_map<std::string, std::string> SchemaMetadata::toMap() const {
    // created_at becomes time_t through system_clock and then decimal text; custom_fields is not
    // included.
    return {
        {"schema_name", schema_name},
        {"version", version.toString()},
        {"min_compatible_version", min_compatible_version.toString()},
        {"max_compatible_version", max_compatible_version.toString()},
        {"description", description},
        {"created_at", std::to_string(std::chrono::system_clock::to_time_t(created_at))},
    };
}

}  // namespace trelk::serialization
