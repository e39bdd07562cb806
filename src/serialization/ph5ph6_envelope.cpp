/*
 * Shared building blocks for the PH5/PH6 envelopes. readMagic and extendedHeaderLength inspect the
 * first bytes, and isArtifactContext and applyArtifactOptions judge a context and apply its
 * options to metadata. paddedHeader and extendedEnvelope build an extended envelope, with
 * paddedHeader's result passed on to extendedEnvelope.
 */
#include "serialization/ph5ph6_envelope.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "core/little_endian.hpp"
#include "core/result.hpp"

namespace trelk::serialization::ph5ph6 {

std::optional<std::uint32_t> readMagic(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t magic = 0;
    if (!core::LittleEndianReader(bytes).read(magic)) return std::nullopt;
    return magic;
}

std::optional<std::size_t> extendedHeaderLength(const std::vector<std::uint8_t>& bytes) {
    // Five bytes are needed before the length byte at offset 4 is read. Example: 32 35 48 50 80
    // gives magic 0x50483532 and length 128, which is accepted; a length byte of 0x10 is refused.
    if (bytes.size() < kHeaderOffset || readMagic(bytes) != kExtendedMagic) return std::nullopt;
    const std::size_t length = bytes[kMagicSize];
    if (length < kMinHeaderLength || length > kHeaderLength) return std::nullopt;
    return length;
}

bool isArtifactContext(const SerializationContext& context) {
    return context.format == SerializationFormat::FLATBUFFERS && context.schema_version.major == 1;
}

void applyArtifactOptions(PH5PH6ArtifactMetadata& metadata, const SerializationContext& context) {
    const auto& options = context.options;
    const auto find = [&options](const char* key) -> const std::string* {
        const auto it = options.find(key);
        return it == options.end() ? nullptr : &it->second;
    };
    if (const std::string* v = find("artifact_type"); v && !v->empty()) metadata.artifact_type = *v;
    if (const std::string* v = find("algorithm_variant"); v && !v->empty()) metadata.algorithm_variant = *v;
    if (const std::string* v = find("has_highdim_extension")) {
        // Any other value, including "True" or an empty string, clears the flag.
        metadata.has_highdim_extension = *v == "true" || *v == "TRUE" || *v == "yes" || *v == "1";
    }
    if (const std::string* v = find("max_supported_dimension")) {
        try {
            // stoul reads a leading number and ignores the rest. So "12abc" gives 12, "300" is
            // capped to 255, and a value with no digits throws and is reported below.
            metadata.max_supported_dimension = static_cast<std::uint8_t>(std::min(std::stoul(*v, nullptr, 10), 255ul));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", core::reportedText(e));
        }
    }
    if (const std::string* v = find("extension_field"); v && !v->empty()) metadata.extension_fields.push_back(*v);
}

std::optional<std::vector<std::uint8_t>> paddedHeader(const PH5PH6ArtifactMetadata& metadata, std::size_t length) {
    std::vector<std::uint8_t> block = metadata.serializeMetadata();
    if (block.size() > length) return std::nullopt;
    // The padding is zeros, which the block reader ignores after its last field.
    block.resize(length, 0);
    return block;
}

std::vector<std::uint8_t> extendedEnvelope(const std::vector<std::uint8_t>& header, const std::uint8_t* data,
                                           std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderOffset + header.size() + size);
    core::appendLittleEndian<std::uint32_t>(out, kExtendedMagic);
    // The length byte keeps only the low 8 bits of header.size(). Example: a 128-byte header and
    // 10 payload bytes give 4 + 1 + 128 + 10 = 143 bytes.
    out.push_back(static_cast<std::uint8_t>(header.size()));
    out.insert(out.end(), header.begin(), header.end());
    if (size != 0) out.insert(out.end(), data, data + size);
    return out;
}

}  // namespace trelk::serialization::ph5ph6
