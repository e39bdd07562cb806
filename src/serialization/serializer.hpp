#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "serialization/schema_metadata.hpp"
#include "serialization/serialization_context.hpp"
#include "serialization/serialization_format.hpp"

namespace trelk::serialization {

using Bytes = std::vector<std::uint8_t>;
using BytesResult = core::Result<Bytes>;
using BytesWithMetadataResult = core::Result<std::pair<Bytes, SchemaMetadata>>;

// Frames an opaque byte payload into an envelope that records the format and
// the schema version, and checks and strips that frame on the way back.
// Implementations hold no state: one object may serve any number of threads.
// Failures are failed results with an ErrorCode number and a message; nothing
// throws except allocation failure.
class Serializer {
public:
    virtual ~Serializer() = default;

    // `data` points to `size` readable bytes; it may be null only with size 0.
    virtual BytesResult serialize(const void* data, std::size_t size, const SerializationContext& context) = 0;
    virtual BytesResult serializeWithMetadata(const void* data, std::size_t size, const SchemaMetadata& metadata,
                                              const SerializationContext& context) = 0;
    virtual BytesResult deserialize(const Bytes& bytes, const SerializationContext& context) = 0;
    virtual BytesWithMetadataResult deserializeWithMetadata(const Bytes& bytes,
                                                            const SerializationContext& context) = 0;
    virtual std::string getFormatName() const = 0;
    virtual SerializationFormat getFormat() const = 0;
};

}  // namespace trelk::serialization
