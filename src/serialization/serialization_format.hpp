#pragma once

#include <cstdint>
#include <string>

namespace trelk::serialization {

// The key under which the serialization manager files its serializers. Only
// FLATBUFFERS, ARROW and BINARY have serializers; JSON and PROTOBUF are names.
enum class SerializationFormat : std::uint8_t {
    FLATBUFFERS = 0,
    ARROW = 1,
    JSON = 2,
    BINARY = 3,
    PROTOBUF = 4,
};

// "FlatBuffers", "Apache Arrow", "JSON", "Binary", "Protocol Buffers"; any other
// value gives "Unknown".
std::string serialization_format_to_string(SerializationFormat format);

// Exact, case-sensitive: "JSON"/"json", "arrow"/"Apache Arrow",
// "FlatBuffers"/"flatbuffers", "Binary"/"binary", "Protocol Buffers"/"protobuf";
// anything else gives FLATBUFFERS.
SerializationFormat stringToSerializationFormat(const std::string& text);

}  // namespace trelk::serialization
