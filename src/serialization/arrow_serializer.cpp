/*
 * Wraps an opaque payload in a fixed envelope and unwraps it again. serialize writes the magic,
 * the version word packed from the context, then the payload. deserialize checks the length, then
 * the magic, then the stored version against the context, and returns the bytes after the header.
 */
#include "serialization/arrow_serializer.hpp"

#include <algorithm>
#include <cstring>

#include "core/little_endian.hpp"

namespace trelk::serialization {

namespace {

using optimization::ErrorCode;

constexpr std::uint8_t kMagic[] = {0xFF, 0xFF, 'A', 'R', 'R', 'O', 'W', '0'};
// 8 magic bytes plus the 4-byte version word: 12 bytes.
constexpr std::size_t kHeaderSize = sizeof kMagic + 4;

}  // namespace

BytesResult ArrowSerializer::serialize(const void* data, std::size_t size, const SerializationContext& context) {
    // A null pointer is accepted only with size 0.
    if (size > 0 && data == nullptr) {
        return BytesResult::failure(ErrorCode::CPU_QUEUE_SATURATION, "Invalid Arrow data: null payload");
    }
    Bytes out;
    out.reserve(kHeaderSize + size);
    out.assign(std::begin(kMagic), std::end(kMagic));
    core::appendLittleEndian<std::uint32_t>(out, packVersionWord(context.schema_version));
    const auto* payload = static_cast<const std::uint8_t*>(data);
    // The pointer is read only when there is a payload, so a null pointer with size 0 is never
    // touched.
    if (size > 0) out.insert(out.end(), payload, payload + size);
    return out;
}

BytesResult ArrowSerializer::deserialize(const Bytes& bytes, const SerializationContext& context) {
    if (bytes.size() < kHeaderSize) {
        return BytesResult::failure(ErrorCode::CPU_QUEUE_SATURATION, "Invalid Arrow data: too small");
    }
    // The length check above ensures all magic bytes are present.
    if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
        return BytesResult::failure(ErrorCode::DET_SEED_MISMATCH, "Invalid Arrow magic number");
    }
    const auto word = core::loadLittleEndian<std::uint32_t>(bytes.data() + sizeof kMagic);
    // A refused version returns its failure unchanged.
    if (auto refused = refuseStoredVersion(word, context)) return std::move(*refused);
    // The payload is copied out; a bare header gives an empty payload.
    return Bytes(bytes.begin() + kHeaderSize, bytes.end());
}

}  // namespace trelk::serialization
