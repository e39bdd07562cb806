/*
 * Converts SerializationFormat values to display names and names back to values, each direction
 * falling back to a default instead of failing.
 */
#include "serialization/serialization_format.hpp"

#include <string_view>
#include <utility>

namespace trelk::serialization {

std::string serialization_format_to_string(SerializationFormat format) {
    switch (format) {
        case SerializationFormat::FLATBUFFERS: return "FlatBuffers";
        case SerializationFormat::ARROW: return "Apache Arrow";
        case SerializationFormat::JSON: return "JSON";
        case SerializationFormat::BINARY: return "Binary";
        case SerializationFormat::PROTOBUF: return "Protocol Buffers";
    }
    // Reached only by a value outside the five enumerators, e.g.
    // static_cast<SerializationFormat>(9), since each named case returns.
    return "Unknown";
}

SerializationFormat stringToSerializationFormat(const std::string& text) {
    // A linear scan of ten fixed pairs; their order does not matter because no name appears twice.
    static constexpr std::pair<std::string_view, SerializationFormat> kNames[] = {
        {"JSON", SerializationFormat::JSON},
        {"json", SerializationFormat::JSON},
        {"arrow", SerializationFormat::ARROW},
        {"Apache Arrow", SerializationFormat::ARROW},
        {"FlatBuffers", SerializationFormat::FLATBUFFERS},
        {"flatbuffers", SerializationFormat::FLATBUFFERS},
        {"Binary", SerializationFormat::BINARY},
        {"binary", SerializationFormat::BINARY},
        {"Protocol Buffers", SerializationFormat::PROTOBUF},
        {"protobuf", SerializationFormat::PROTOBUF},
    };
    for (const auto& [name, format] : kNames) {
        if (text == name) return format;
    }
    // A miss such as "Json" or "PROTOBUF" yields FLATBUFFERS, so callers cannot tell it apart from
    // a real match.
    return SerializationFormat::FLATBUFFERS;
}

}  // namespace trelk::serialization
