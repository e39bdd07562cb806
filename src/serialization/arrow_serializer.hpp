#pragma once

#include "serialization/envelope_serializer.hpp"

namespace trelk::serialization {

// The Arrow-named envelope of this system (its own layout, nothing of the
// published format):
//   FF FF 41 52 52 4F 57 30 ("\xFF\xFFARROW0") | u32 packed version word |
//   payload to the end (no length field)
// all little-endian. Format ARROW, name "Apache Arrow".
class ArrowSerializer : public EnvelopeSerializer {
public:
    ArrowSerializer() : EnvelopeSerializer("Invalid Arrow metadata: too large") {}

    BytesResult serialize(const void* data, std::size_t size, const SerializationContext& context) override;
    // Checks the length (12 bytes at least), the magic, then the stored version
    // against the context; the payload is everything after the header.
    BytesResult deserialize(const Bytes& bytes, const SerializationContext& context) override;
    std::string getFormatName() const override { return "Apache Arrow"; }
    SerializationFormat getFormat() const override { return SerializationFormat::ARROW; }
};

}  // namespace trelk::serialization
