/*
 * Writes and reads the FlatBuffers envelope. serialize puts the magic, the packed context version
 * and the payload length in front of the payload. deserialize checks those three words in turn and
 * returns a copy of exactly length payload bytes.
 */
#include "serialization/flatbuffers_serializer.hpp"

#include <limits>

#include "core/little_endian.hpp"

namespace trelk::serialization {

namespace {

using optimization::ErrorCode;

// Three u32 words: magic, version word and payload length.
constexpr std::size_t kHeaderSize = 12;

}  // namespace

BytesResult FlatBuffersSerializer::serialize(const void* data, std::size_t size,
                                             const SerializationContext& context) {
    // The payload length is stored in a u32, so a larger payload could not be recorded.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        return BytesResult::failure(ErrorCode::CPU_QUEUE_SATURATION, "Invalid FlatBuffers data: too large");
    }
    // A null pointer is accepted only for an empty payload. That writes a bare 12-byte header; a
    // 5-byte payload would give 17 bytes.
    if (size > 0 && data == nullptr) {
        return BytesResult::failure(ErrorCode::CPU_QUEUE_SATURATION, "Invalid FlatBuffers data: null payload");
    }
    Bytes out;
    out.reserve(kHeaderSize + size);
    core::appendLittleEndian<std::uint32_t>(out, kMagic);
    core::appendLittleEndian<std::uint32_t>(out, packVersionWord(context.schema_version));
    core::appendLittleEndian(out, static_cast<std::uint32_t>(size));
    const auto* payload = static_cast<const std::uint8_t*>(data);
    if (size > 0) out.insert(out.end(), payload, payload + size);
    return out;
}

BytesResult FlatBuffersSerializer::deserialize(const Bytes& bytes, const SerializationContext& context) {
    core::LittleEndianReader reader(bytes);
    std::uint32_t magic = 0, word = 0, length = 0;
    if (!reader.read(magic) || !reader.read(word) || !reader.read(length)) {
        return BytesResult::failure(ErrorCode::CPU_QUEUE_SATURATION, "Invalid FlatBuffers data: too small");
    }
    // The magic is checked before the version, so bytes of another format report a wrong magic
    // rather than a version mismatch.
    if (magic != kMagic) return BytesResult::failure(ErrorCode::DET_SEED_MISMATCH, "Invalid FlatBuffers magic number");
    if (auto refused = refuseStoredVersion(word, context)) return std::move(*refused);
    if (length > reader.remaining()) {
        return BytesResult::failure(ErrorCode::CPU_QUEUE_SATURATION, "Invalid FlatBuffers data: size mismatch");
    }
    return Bytes(reader.current(), reader.current() + length);
}

}  // namespace trelk::serialization
