#pragma once

// What the envelope targets check: one input goes through deserialize and
// through deserializeWithMetadata of an envelope serializer.

#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "serialization/envelope_serializer.hpp"

namespace trelk::fuzz {

inline bool sameMetadata(const serialization::SchemaMetadata& a, const serialization::SchemaMetadata& b) {
    return a.version == b.version && a.min_compatible_version == b.min_compatible_version &&
           a.max_compatible_version == b.max_compatible_version && a.schema_name == b.schema_name &&
           a.description == b.description;
}

// Failures are reported, never thrown, and carry a non-zero code; what was
// read can be written again and reads back the same.
template <typename Envelope>
void readEnvelope(const std::uint8_t* data, std::size_t size) {
    using serialization::Bytes;
    Envelope envelope;
    const serialization::SerializationContext context;  // version 1.0.0
    const Bytes bytes(data, data + size);

    // Whatever JSON the metadata holds, what is read from it is written and
    // read back unchanged (escapes, versions).
    const auto metadata = envelope.unpackMetadata(bytes);
    TRELK_FUZZ_REQUIRE(sameMetadata(envelope.unpackMetadata(envelope.packMetadata(metadata)), metadata));

    const auto plain = envelope.deserialize(bytes, context);
    TRELK_FUZZ_REQUIRE(plain.ok() != (plain.code != 0));
    if (plain.ok()) {
        const Bytes& payload = *plain.value;
        const auto written = envelope.serialize(payload.data(), payload.size(), context);
        TRELK_FUZZ_REQUIRE(written.ok());
        const auto again = envelope.deserialize(*written.value, context);
        TRELK_FUZZ_REQUIRE(again.ok() && *again.value == payload);
    }

    const auto framed = envelope.deserializeWithMetadata(bytes, context);
    TRELK_FUZZ_REQUIRE(framed.ok() != (framed.code != 0));
    if (framed.ok()) {
        const auto& [payload, framed_metadata] = *framed.value;
        const auto written = envelope.serializeWithMetadata(payload.data(), payload.size(), framed_metadata, context);
        TRELK_FUZZ_REQUIRE(written.ok());
        const auto again = envelope.deserializeWithMetadata(*written.value, context);
        TRELK_FUZZ_REQUIRE(again.ok() && again.value->first == payload &&
                           sameMetadata(again.value->second, framed_metadata));
    }
}

// Envelopes the serializer writes, with and without metadata.
template <typename Envelope>
std::vector<Seed> writtenEnvelopes() {
    Envelope envelope;
    serialization::SerializationContext context;
    const std::string payload("persistence pairs \x00\x01\xff", 21);
    serialization::SchemaMetadata metadata;
    metadata.schema_name = "diagram \"v2\"";
    metadata.description = "tab\there, control \x01, non-ASCII \xc3\xa9";
    metadata.version = {1, 4, 2};
    metadata.max_compatible_version = {1, 9, 0};
    std::vector<Seed> seeds;
    auto add = [&](const char* name, const serialization::BytesResult& result) {
        TRELK_FUZZ_REQUIRE(result.ok());
        seeds.push_back({name, std::vector<unsigned char>(result.value->begin(), result.value->end())});
    };
    add("plain", envelope.serialize(payload.data(), payload.size(), context));
    add("empty", envelope.serialize(nullptr, 0, context));
    add("with_metadata", envelope.serializeWithMetadata(payload.data(), payload.size(), metadata, context));
    context.schema_version = {1, 3, 0};
    add("newer_minor", envelope.serialize(payload.data(), payload.size(), context));
    return seeds;
}

}  // namespace trelk::fuzz
