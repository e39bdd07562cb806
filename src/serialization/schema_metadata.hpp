#pragma once

#include <chrono>
#include <string>
#include <unordered_map>

#include "serialization/schema_version.hpp"

namespace trelk::serialization {

// The description of one schema: its current version, the closed range of
// versions it accepts, its name and description. Nothing checks that the range
// is ordered or holds `version`. `custom_fields` travels with copies but no
// serializer writes it.
struct SchemaMetadata {
    SchemaVersion version;
    SchemaVersion min_compatible_version;
    SchemaVersion max_compatible_version;
    std::string schema_name = "default";
    std::string description;
    std::chrono::system_clock::time_point created_at = std::chrono::system_clock::now();
    std::unordered_map<std::string, std::string> custom_fields;

    // min_compatible_version <= v <= max_compatible_version.
    bool isVersionCompatible(const SchemaVersion& v) const;

    // Five lines: "Schema: ", "Version: ", "Min Compatible: ", "Max Compatible: ",
    // "Description: ", each ended by a newline.
    std::string toString() const;

    // schema_name, version, min_compatible_version, max_compatible_version,
    // description, and created_at as whole seconds since the Unix epoch.
    std::unordered_map<std::string, std::string> toMap() const;
};

}  // namespace trelk::serialization
