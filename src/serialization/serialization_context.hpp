#pragma once

#include <string>
#include <unordered_map>

#include "serialization/schema_version.hpp"
#include "serialization/serialization_format.hpp"

namespace trelk::serialization {

// What a caller hands to every serializer and manager call: the format (which
// serializer the manager picks), the schema version written or expected, and
// free-form options.
struct SerializationContext {
    SerializationFormat format = SerializationFormat::FLATBUFFERS;
    SchemaVersion schema_version;
    std::unordered_map<std::string, std::string> options;
};

}  // namespace trelk::serialization
