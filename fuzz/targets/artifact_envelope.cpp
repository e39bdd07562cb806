// The PH5/PH6 envelopes, legacy and extended, and the compact summaries they
// carry, as the artifact serializer reads them.

#include <optional>
#include <string>
#include <vector>

#include "artifact_checks.hpp"
#include "envelope_checks.hpp"
#include "core/little_endian.hpp"
#include "fuzz_target.hpp"
#include "sample_summary.hpp"
#include "serialization/ph5ph6_envelope.hpp"
#include "serialization/ph5ph6_schema_serializer.hpp"

namespace {

using trelk::serialization::Bytes;
using trelk::serialization::PH5PH6ArtifactMetadata;
using trelk::serialization::PH5PH6SchemaSerializer;
using trelk::serialization::SerializationContext;
namespace ph5ph6 = trelk::serialization::ph5ph6;

std::uint32_t word(const std::uint8_t* at) { return trelk::core::loadLittleEndian<std::uint32_t>(at); }

// Independent of the reader: where the payload of an envelope the reader must
// accept begins. Legacy: after the magic. Extended: after a header of 32 to
// 128 bytes, present whole, that holds a block whose two major versions are
// non-zero and whose type is not empty.
std::optional<std::size_t> payloadOffset(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return std::nullopt;
    if (word(data) == ph5ph6::kLegacyMagic) return 4;
    if (word(data) != ph5ph6::kExtendedMagic || size < 5) return std::nullopt;
    const std::size_t header_length = data[4];
    if (header_length < 32 || header_length > 128 || size - 5 < header_length) return std::nullopt;
    const std::uint8_t* header = data + 5;
    if (!trelk::fuzz::blockLayout(header, header_length)) return std::nullopt;
    const bool typed = header[24] != 0 || header[25] != 0;
    if (word(header) == 0 || word(header + 12) == 0 || !typed) return std::nullopt;
    return 5 + header_length;
}

void readArtifact(const std::uint8_t* data, std::size_t size) {
    PH5PH6SchemaSerializer serializer;
    const SerializationContext context;  // FLATBUFFERS, 1.0.0: an artifact context
    const Bytes bytes(data, data + size);

    const auto framed = serializer.deserializeWithMetadata(bytes, context);
    TRELK_FUZZ_REQUIRE(framed.ok() != (framed.code != 0));
    const auto payload_at = payloadOffset(data, size);
    TRELK_FUZZ_REQUIRE(framed.ok() == payload_at.has_value());
    const auto plain = serializer.deserialize(bytes, context);
    TRELK_FUZZ_REQUIRE(plain.ok() == framed.ok());

    // The summary inside: read exactly when the envelope is and its payload
    // is a summary; written again as a PH6 artifact, it reads back the same.
    const auto stored = serializer.deserializeCompactSummary(bytes, context);
    TRELK_FUZZ_REQUIRE(stored.ok() != (stored.code != 0));
    trelk::summary::CompactSummary expected;
    TRELK_FUZZ_REQUIRE(stored.ok() == (framed.ok() && expected.deserialize(framed.value->first)));
    if (stored.ok()) {
        const auto& [summary, record] = *stored.value;
        TRELK_FUZZ_REQUIRE(summary.serialize() == expected.serialize());
        TRELK_FUZZ_REQUIRE(record.schema_version == framed.value->second.version &&
                           record.artifact_type == framed.value->second.schema_name);
        const auto written = serializer.serializeCompactSummary(summary, record, context);
        TRELK_FUZZ_REQUIRE(written.ok());
        const auto back = serializer.deserializeCompactSummary(*written.value, context);
        TRELK_FUZZ_REQUIRE(back.ok() && back.value->first.serialize() == summary.serialize());
    }

    if (!framed.ok()) return;
    const auto& [payload, schema] = *framed.value;
    TRELK_FUZZ_REQUIRE(payload == Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(*payload_at), bytes.end()));
    TRELK_FUZZ_REQUIRE(*plain.value == payload);
    if (*payload_at == 4) return;  // legacy: never written again (the migration target writes it extended)

    // The record of the header, written again with the payload, reads back the
    // same. The writer refuses a high-dimensional record below dimension 5,
    // which the reader lets through.
    std::size_t offset = ph5ph6::kHeaderOffset;
    const PH5PH6ArtifactMetadata record = serializer.deserializeHeader(bytes, offset);
    TRELK_FUZZ_REQUIRE(offset == *payload_at);
    const auto written = serializer.serializeArtifactWithMetadata(payload.data(), payload.size(), record);
    TRELK_FUZZ_REQUIRE(written.ok() == !(record.has_highdim_extension && record.max_supported_dimension < 5));
    if (written.ok()) {
        const auto again = serializer.deserializeWithMetadata(*written.value, context);
        TRELK_FUZZ_REQUIRE(again.ok() && again.value->first == payload &&
                           trelk::fuzz::sameMetadata(again.value->second, schema));
    }
}

std::vector<trelk::fuzz::Seed> writtenArtifacts() {
    PH5PH6SchemaSerializer serializer;
    SerializationContext context;
    const std::string text("persistence pairs \x00\x01\xff", 21);
    const auto* payload = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto records = trelk::fuzz::sampleRecords();
    std::vector<trelk::fuzz::Seed> seeds;
    const auto add = [&](std::string name, const trelk::serialization::BytesResult& result) {
        TRELK_FUZZ_REQUIRE(result.ok());
        seeds.push_back({std::move(name), *result.value});
    };
    add("plain", serializer.serialize(payload, text.size(), context));
    add("empty", serializer.serialize(nullptr, 0, context));
    add("ph5", serializer.serializePh5Artifact(payload, text.size(), records[1], context));
    add("ph6", serializer.serializePh6Artifact(payload, text.size(), records[0], context));
    add("full_record", serializer.serializeArtifactWithMetadata(payload, text.size(), records[2]));
    add("summary", serializer.serializeCompactSummary(trelk::fuzz::sampleSummary(), records[0], context));
    add("empty_summary", serializer.serializeCompactSummary({}, records[1], context));
    context.options = {{"artifact_type", "CompactSummary"}, {"extension_field", "scores"}};
    add("options", serializer.serialize(payload, text.size(), context));

    // A header shorter than the writers' own, and the legacy envelope (which only
    // older writers made: the magic, then the payload).
    seeds.push_back({"short_header", ph5ph6::extendedEnvelope(*ph5ph6::paddedHeader(records[1], 40), payload,
                                                              text.size())});
    Bytes legacy;
    trelk::core::appendLittleEndian<std::uint32_t>(legacy, ph5ph6::kLegacyMagic);
    const Bytes summary = trelk::fuzz::sampleSummary().serialize();
    legacy.insert(legacy.end(), summary.begin(), summary.end());
    seeds.push_back({"legacy_summary", legacy});
    return seeds;
}

}  // namespace

TRELK_FUZZ_TARGET(artifact_envelope, readArtifact, writtenArtifacts);
