#pragma once

#include "serialization/envelope_serializer.hpp"

namespace trelk::serialization {

// The FlatBuffers-named envelope of this system (its own layout, nothing of the
// published format):
//   u32 magic 0x46424C31 (bytes "1LBF") | u32 packed version word |
//   u32 payload length n | n payload bytes
// all little-endian; a reader ignores bytes after the payload. Format
// FLATBUFFERS, name "FlatBuffers".
class FlatBuffersSerializer : public EnvelopeSerializer {
public:
    static constexpr std::uint32_t kMagic = 0x46424C31;

    FlatBuffersSerializer() : EnvelopeSerializer("Invalid FlatBuffers metadata: too large") {}

    BytesResult serialize(const void* data, std::size_t size, const SerializationContext& context) override;
    // Checks the length (12 bytes at least), the magic, the stored version
    // against the context, then that the payload length fits the bytes present.
    BytesResult deserialize(const Bytes& bytes, const SerializationContext& context) override;
    std::string getFormatName() const override { return "FlatBuffers"; }
    SerializationFormat getFormat() const override { return SerializationFormat::FLATBUFFERS; }
};

}  // namespace trelk::serialization
