/*
 * Checks the Arrow and FlatBuffers envelope serializers and the metadata framing they share. That
 * framing is a four-byte JSON length with the least significant byte first, then the JSON object,
 * then the serializer's own envelope. Fixture rows fix the exact JSON text and framed bytes.
 * Hand-built truncations, flipped magic bytes and oversized length fields pin which check refuses
 * first, and with which code and message. Results are compared as the text outcome() builds, so a
 * changed code or message shows up as a plain string difference.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/test_support.hpp"
#include "serialization/arrow_serializer.hpp"
#include "serialization/flatbuffers_serializer.hpp"
#include "serialization/metadata_json.hpp"

namespace {

using trelk::serialization::ArrowSerializer;
using trelk::serialization::Bytes;
using trelk::serialization::EnvelopeSerializer;
using trelk::serialization::FlatBuffersSerializer;
using trelk::serialization::SchemaMetadata;
using trelk::serialization::SchemaVersion;
using trelk::serialization::SerializationContext;

// In decimal these are 1025 and 1281, the codes that lead the expected outcome strings below.
constexpr std::int32_t kMismatch = 0x401;  // DET_SEED_MISMATCH
constexpr std::int32_t kRefused = 0x501;   // CPU_QUEUE_SATURATION

// Fixture columns hold bytes as hex text, so names, descriptions and payloads with any byte
// content can be stored on one line and compared exactly.
Bytes hexBytes(const std::string& hex) {
    const auto raw = trelk::testing::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Only the schema version is set and every other context field keeps its default, so tests that
// vary just the version change nothing else.
SerializationContext at(SchemaVersion version) {
    SerializationContext context;
    context.schema_version = version;
    return context;
}

// Code and message of a failed result, or the payload's bytes as text.
template <typename R>
std::string outcome(const R& r) {
    // A zero code reads as "ok"; otherwise it is the code in decimal, a space and the message, so
    // an empty message leaves a trailing space as in "1281 ".
    return r.code != 0 ? std::to_string(r.code) + " " + r.message : "ok";
}

// Pack rows have 11 columns: the tag, then name and description as hex, then the record's three
// versions and the context version. After those come the payload, the expected JSON, and the Arrow
// and FlatBuffers framings. Unpack rows have 7 columns: the JSON, then the name, description and
// three versions it must yield.
TEST(MetadataFraming, MatchesJsonDumpsFixturesBothWays) {
    const auto rows = trelk::testing::readFixture("envelope_metadata.txt");
    std::size_t packs = 0, unpacks = 0;
    for (const auto& row : rows) {
        if (row[0] == "pack") {
            ++packs;
            ASSERT_EQ(row.size(), 11u);
            SchemaMetadata m;
            m.schema_name = text(hexBytes(row[1]));
            m.description = text(hexBytes(row[2]));
            m.version = SchemaVersion::fromString(row[3]);
            m.min_compatible_version = SchemaVersion::fromString(row[4]);
            m.max_compatible_version = SchemaVersion::fromString(row[5]);
            // Custom fields are left out of the JSON, so this entry must not change the text of
            // row[8] and must read back as an empty map.
            m.custom_fields["never"] = "written";
            const SerializationContext context = at(SchemaVersion::fromString(row[6]));
            const Bytes payload = hexBytes(row[7]);
            EXPECT_EQ(trelk::serialization::packMetadataJson(m), text(hexBytes(row[8]))) << row[1];

            ArrowSerializer arrow;
            FlatBuffersSerializer flat;
            // Index s picks both the serializer and its expected framing: column 9 for Arrow,
            // column 10 for FlatBuffers.
            EnvelopeSerializer* serializers[] = {&arrow, &flat};
            for (std::size_t s = 0; s < 2; ++s) {
                auto framed = serializers[s]->serializeWithMetadata(payload.data(), payload.size(), m, context);
                ASSERT_EQ(outcome(framed), "ok");
                EXPECT_EQ(*framed.value, hexBytes(row[9 + s])) << row[1] << " serializer " << s;
                auto back = serializers[s]->deserializeWithMetadata(*framed.value, context);
                ASSERT_EQ(outcome(back), "ok");
                EXPECT_EQ(back.value->first, payload);
                const SchemaMetadata& read = back.value->second;
                EXPECT_EQ(read.schema_name, m.schema_name);
                EXPECT_EQ(read.description, m.description);
                EXPECT_EQ(read.version, m.version);
                EXPECT_EQ(read.min_compatible_version, m.min_compatible_version);
                EXPECT_EQ(read.max_compatible_version, m.max_compatible_version);
                EXPECT_TRUE(read.custom_fields.empty());
            }
        } else {
            ++unpacks;
            ASSERT_EQ(row.size(), 7u);
            const SchemaMetadata m = trelk::serialization::unpackMetadataJson(text(hexBytes(row[1])));
            EXPECT_EQ(m.schema_name, text(hexBytes(row[2]))) << row[1];
            EXPECT_EQ(m.description, text(hexBytes(row[3]))) << row[1];
            EXPECT_EQ(m.version.toString(), row[4]) << row[1];
            EXPECT_EQ(m.min_compatible_version.toString(), row[5]) << row[1];
            EXPECT_EQ(m.max_compatible_version.toString(), row[6]) << row[1];
        }
    }
    // Keeps a fixture that loses its rows from passing every check above with nothing checked.
    EXPECT_GT(packs, 10u);
    EXPECT_GT(unpacks, 30u);
}

TEST(MetadataFraming, PackAndUnpackHelpersAreTheJsonObject) {
    SchemaMetadata m;
    m.schema_name = "a\"b";
    const ArrowSerializer arrow;
    // Both serializers must pack to the same JSON text, and the embedded quote must survive a
    // round trip, so escaping is exercised.
    const Bytes json = arrow.packMetadata(m);
    EXPECT_EQ(text(json), text(FlatBuffersSerializer().packMetadata(m)));
    EXPECT_EQ(arrow.unpackMetadata(json).schema_name, "a\"b");
    // Empty bytes do not fail; they unpack to a record named "default".
    EXPECT_EQ(arrow.unpackMetadata({}).schema_name, "default");
}

TEST(MetadataFraming, RefusesLengthsBeyondTheBytes) {
    FlatBuffersSerializer flat;
    const auto context = at({1, 0, 0});
    SchemaMetadata m;
    const Bytes framed = *flat.serializeWithMetadata("xyz", 3, m, context).value;
    // The JSON length is assembled from the first four bytes, least significant first; it splits
    // the prefixes below into three failure ranges.
    const std::uint32_t json_length = framed[0] | framed[1] << 8 | framed[2] << 16 | framed[3] << 24;
    // Every prefix: inside the length field, inside the JSON, inside the
    // envelope header, inside the payload.
    for (std::size_t n = 0; n < framed.size(); ++n) {
        const auto r = flat.deserializeWithMetadata(Bytes(framed.begin(), framed.begin() + n), context);
        // Prefixes of 0 to 3 bytes are too small. From 4 bytes until all json_length JSON bytes
        // are present, the result is a size mismatch. Longer prefixes cut the envelope, whose own
        // message is not passed on.
        const std::string expected = n < 4                     ? "1281 Invalid data: too small for metadata"
                                     : n < 4 + json_length     ? "1281 Invalid data: metadata size mismatch"
                                                               : "1281 ";  // the envelope's failure, message dropped
        EXPECT_EQ(outcome(r), expected) << n;
    }
    // A length field of 2^32 - 1 is refused before anything is read or reserved.
    Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, '{', '}'};
    EXPECT_EQ(outcome(flat.deserializeWithMetadata(huge, context)), "1281 Invalid data: metadata size mismatch");
    // m = 0: default metadata and the envelope after the four bytes.
    Bytes empty_json = {0, 0, 0, 0};
    const Bytes envelope = *flat.serialize("p", 1, context).value;
    empty_json.insert(empty_json.end(), envelope.begin(), envelope.end());
    // The envelope starts right after the length field, so a zero length means no JSON at all, and
    // the defaults are used.
    const auto r = flat.deserializeWithMetadata(empty_json, context);
    ASSERT_EQ(outcome(r), "ok");
    EXPECT_EQ(text(r.value->first), "p");
    EXPECT_EQ(r.value->second.schema_name, "default");
}

TEST(MetadataFraming, InnerFailuresKeepOnlyTheirCode) {
    ArrowSerializer arrow;
    FlatBuffersSerializer flat;
    const auto context = at({1, 0, 0});
    SchemaMetadata m;
    const Bytes arrow_framed = *arrow.serializeWithMetadata("ab", 2, m, context).value;
    // Reading Arrow framing with the FlatBuffers reader, or under 1.1.0 with the Arrow reader,
    // fails with 1025 and an empty message. A null payload with a nonzero size also loses the
    // message that plain serialize gives it.
    EXPECT_EQ(outcome(flat.deserializeWithMetadata(arrow_framed, context)), "1025 ");
    EXPECT_EQ(outcome(arrow.deserializeWithMetadata(arrow_framed, at({1, 1, 0}))), "1025 ");
    EXPECT_EQ(outcome(arrow.serializeWithMetadata(nullptr, 1, m, context)), "1281 ");
    EXPECT_EQ(outcome(flat.serializeWithMetadata(nullptr, 1, m, context)), "1281 ");
}

TEST(ArrowEnvelope, LayoutChecksAndPayloadToTheEnd) {
    ArrowSerializer arrow;
    // An empty payload yields only the header, so the Arrow header is 12 bytes. The version check
    // accepts 1.2.3 under an expected 1.2.0 but refuses it under 1.3.0 and 2.0.0.
    const Bytes empty = *arrow.serialize(nullptr, 0, at({1, 2, 3})).value;
    EXPECT_EQ(empty, hexBytes("ffff4152524f573000030201"));
    EXPECT_EQ(outcome(arrow.deserialize(empty, at({1, 2, 0}))), "ok");
    EXPECT_EQ(outcome(arrow.deserialize(empty, at({1, 3, 0}))),
              "1025 Schema version mismatch: expected 1.3.0, got 1.2.3");
    EXPECT_EQ(outcome(arrow.deserialize(empty, at({2, 0, 0}))),
              "1025 Schema version mismatch: expected 2.0.0, got 1.2.3");
    // Eleven valid bytes are reported as too small, while twelve zero bytes reach the magic check,
    // so the size check comes first.
    EXPECT_EQ(outcome(arrow.deserialize(Bytes(empty.begin(), empty.end() - 1), at({1, 0, 0}))),
              "1281 Invalid Arrow data: too small");
    EXPECT_EQ(outcome(arrow.deserialize(Bytes(12, 0), at({1, 0, 0}))), "1025 Invalid Arrow magic number");
    // Flipping the low bit of any of the first eight bytes breaks the magic, so all eight take
    // part in the comparison.
    for (std::size_t i = 0; i < 8; ++i) {
        Bytes bad = empty;
        bad[i] ^= 0x01;
        EXPECT_EQ(outcome(arrow.deserialize(bad, at({1, 0, 0}))), "1025 Invalid Arrow magic number") << i;
    }
    EXPECT_EQ(outcome(arrow.serialize(nullptr, 3, at({1, 0, 0}))), "1281 Invalid Arrow data: null payload");

    // A shortened envelope reads back a shorter payload: there is no length.
    const Bytes full = *arrow.serialize("abcdef", 6, at({1, 0, 0})).value;
    // With no length field the payload is whatever follows the 12-byte header: for example, n = 15
    // reads back "abc".
    for (std::size_t n = 12; n <= full.size(); ++n) {
        const auto r = arrow.deserialize(Bytes(full.begin(), full.begin() + n), at({1, 0, 0}));
        ASSERT_EQ(outcome(r), "ok");
        EXPECT_EQ(text(*r.value), std::string("abcdef").substr(0, n - 12));
    }
}

// The envelope is four magic bytes, four more header bytes, a four-byte payload length with its
// low byte at index 8, then the payload; bytes past the announced length are ignored.
TEST(FlatBuffersEnvelope, LayoutChecksAndTrailingBytes) {
    FlatBuffersSerializer flat;
    const auto context = at({1, 0, 0});
    const Bytes envelope = *flat.serialize("\x01\x02\x03", 3, context).value;
    EXPECT_EQ(envelope, hexBytes("314c4246" "00000001" "03000000" "010203"));
    Bytes junk = envelope;
    junk.insert(junk.end(), {9, 9, 9});
    EXPECT_EQ(*flat.deserialize(junk, context).value, hexBytes("010203"));
    Bytes longer = envelope;
    // Announcing four bytes over three present is a size mismatch, and the largest possible length
    // is refused the same way.
    longer[8] = 4;
    EXPECT_EQ(outcome(flat.deserialize(longer, context)), "1281 Invalid FlatBuffers data: size mismatch");
    Bytes absurd = envelope;
    absurd[8] = absurd[9] = absurd[10] = absurd[11] = 0xFF;
    EXPECT_EQ(outcome(flat.deserialize(absurd, context)), "1281 Invalid FlatBuffers data: size mismatch");
    // Every truncation: inside the header, then inside the payload.
    for (std::size_t n = 0; n < envelope.size(); ++n) {
        // Prefixes shorter than the 12-byte header are too small; longer ones fall short of the
        // three announced payload bytes.
        EXPECT_EQ(outcome(flat.deserialize(Bytes(envelope.begin(), envelope.begin() + n), context)),
                  n < 12 ? "1281 Invalid FlatBuffers data: too small" : "1281 Invalid FlatBuffers data: size mismatch")
            << n;
    }
    // Only the first magic byte differs from a valid envelope, and the refusal is a magic failure
    // with code 1025 rather than 1281.
    EXPECT_EQ(outcome(flat.deserialize(hexBytes("324c4246000000010000000000"), context)),
              "1025 Invalid FlatBuffers magic number");
    EXPECT_EQ(outcome(flat.serialize(nullptr, 1, context)), "1281 Invalid FlatBuffers data: null payload");
    // One past the largest 32-bit value cannot fit the length field. The pointer here is also
    // null, so the size check runs before the null check.
    const std::size_t too_large = std::size_t{std::numeric_limits<std::uint32_t>::max()} + 1;
    EXPECT_EQ(outcome(flat.serialize(nullptr, too_large, context)), "1281 Invalid FlatBuffers data: too large");
}

TEST(Envelopes, ReadersCompareTheReadBackVersion) {
    // 1.300.0 is written with overlapping bits and reads back as 1.44.0.
    FlatBuffersSerializer flat;
    ArrowSerializer arrow;
    const Bytes f = *flat.serialize(nullptr, 0, at({1, 300, 0})).value;
    const Bytes a = *arrow.serialize(nullptr, 0, at({1, 300, 0})).value;
    // The FlatBuffers reader compares the version it decodes, 1.44.0, with the context, so it
    // refuses its own output. The Arrow bytes also read back as 1.44.0 and pass under a context
    // asking for exactly that.
    EXPECT_EQ(outcome(flat.deserialize(f, at({1, 300, 0}))),
              "1025 Schema version mismatch: expected 1.300.0, got 1.44.0");
    EXPECT_EQ(outcome(arrow.deserialize(a, at({1, 44, 0}))), "ok");
}

}  // namespace
