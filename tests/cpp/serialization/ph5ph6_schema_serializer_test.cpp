/*
 * Tests PH5PH6SchemaSerializer. Its extended envelope is four magic bytes, a header-length byte,
 * that many bytes of an artifact metadata block, then the payload; its legacy form is four other
 * magic bytes followed by the payload. Tests build envelopes by hand with envelope() and cut them
 * with prefix() to fix which lengths and header contents are refused. They also check what
 * metadata a read reports, and show that the metadata operations are reached through virtual
 * calls. Most refusals carry code 1025 with an empty message, which outcome() renders as "1025 ".
 */
#include "serialization/ph5ph6_schema_serializer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/test_support.hpp"

namespace {

using trelk::serialization::Bytes;
using trelk::serialization::BytesWithMetadataResult;
using trelk::serialization::PH5PH6ArtifactMetadata;
using trelk::serialization::PH5PH6SchemaSerializer;
using trelk::serialization::SchemaMetadata;
using trelk::serialization::SchemaVersion;
using trelk::serialization::SerializationContext;
using trelk::serialization::SerializationFormat;
using trelk::serialization::Serializer;
using trelk::summary::CompactSummary;

// Four magic bytes and the length byte, then the 128-byte header that serialization writes.
constexpr std::size_t kFixedHeader = 5 + 128;

SerializationContext at(SchemaVersion version, SerializationFormat format = SerializationFormat::FLATBUFFERS) {
    SerializationContext context;
    context.format = format;
    context.schema_version = version;
    return context;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// "ok", or the code and message of a failed result.
template <typename R>
std::string outcome(const R& r) {
    return r.code != 0 ? std::to_string(r.code) + " " + r.message : "ok";
}

PH5PH6ArtifactMetadata artifact(const std::string& type) {
    PH5PH6ArtifactMetadata m;
    m.artifact_type = type;
    return m;
}

// An extended envelope with header length h: magic, h, the block of metadata
// cut or zero-padded to h bytes, payload.
Bytes envelope(const PH5PH6ArtifactMetadata& metadata, std::size_t h, const std::string& payload) {
    Bytes block = metadata.serializeMetadata();
    block.resize(h, 0);
    Bytes out;
    out.reserve(5 + h + payload.size());
    for (std::uint8_t b : {0x32, 0x35, 0x48, 0x50}) out.push_back(b);
    out.push_back(static_cast<std::uint8_t>(h));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }

TEST(PH5PH6SchemaSerializer, ReadBackSchemaMetadataDescribesTheArtifact) {
    PH5PH6SchemaSerializer s;
    const auto context = at({1, 0, 0});
    const Bytes written = *s.serialize("abc", 3, context).value;
    // 133 bytes of fixed header plus the three payload bytes.
    ASSERT_EQ(written.size(), 136u);
    const auto read = s.deserializeWithMetadata(written, context);
    ASSERT_EQ(outcome(read), "ok");
    EXPECT_EQ(text(read.value->first), "abc");
    const SchemaMetadata& m = read.value->second;
    // The version comes from the written artifact record and the minimum from the context. The
    // name and description come from the artifact type and its toString, and custom fields stay
    // empty.
    EXPECT_EQ(m.version.toString(), "1.1.0");
    EXPECT_EQ(m.min_compatible_version.toString(), "1.0.0");
    EXPECT_EQ(m.max_compatible_version.toString(), "1.1.0");
    EXPECT_EQ(m.schema_name, "PH5PH6");
    EXPECT_EQ(m.description, "PH5PH6Artifact{version=1.1.0,type=PH5PH6,variant=default,highdim=false,max_dim=5}");
    EXPECT_TRUE(m.custom_fields.empty());
    // created_at is only required to lie within five seconds of now.
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - m.created_at), std::chrono::seconds(5));

    // The legacy magic word alone reads as an artifact with an empty payload.
    const Bytes legacy = {0x31, 0x35, 0x48, 0x50};
    const auto old = s.deserializeWithMetadata(legacy, context);
    ASSERT_EQ(outcome(old), "ok");
    EXPECT_TRUE(old.value->first.empty());
    EXPECT_EQ(old.value->second.schema_name, "PH5PH6");
    EXPECT_EQ(old.value->second.description, "Legacy PH5/PH6 artifact");
    EXPECT_EQ(old.value->second.version.toString(), "1.0.0");
    EXPECT_EQ(old.value->second.max_compatible_version.toString(), "1.1.0");
}

TEST(PH5PH6SchemaSerializer, WithMetadataTakesNameAndVersionOnly) {
    PH5PH6SchemaSerializer s;
    SchemaMetadata m;
    m.schema_name = "series";
    m.version = {1, 4, 2};
    m.min_compatible_version = {0, 0, 1};  // not used: the context's version is the minimum
    m.custom_fields["ignored"] = "x";
    const auto context = at({1, 7, 3});
    const auto read = s.deserializeWithMetadata(*s.serializeWithMetadata("p", 1, m, context).value, context);
    ASSERT_EQ(outcome(read), "ok");
    EXPECT_EQ(read.value->second.version.toString(), "1.4.2");
    EXPECT_EQ(read.value->second.min_compatible_version.toString(), "1.7.3");
    EXPECT_EQ(read.value->second.description,
              "PH5PH6Artifact{version=1.4.2,type=series,variant=default,highdim=false,max_dim=5}");

    // Refusals, with what each prints on standard error.
    struct Case {
        const char* what;
        std::string name;
        SchemaVersion version;
        SerializationContext context;
        std::string stderr_text;
    };
    const std::string long_name_error = "error: PH5/PH6 metadata string exceeds uint16 length field\n";
    SerializationContext named = at({1, 0, 0});
    named.options["artifact_type"] = "from option";
    // Each refusal yields "1025 " with no message, and only the over-length name also writes a
    // line to standard error. For example, a 90-byte name with the variant "default" makes 32 + 90
    // + 7 = 129 bytes, one past the header.
    const Case refused[] = {
        {"empty name", "", {1, 1, 0}, at({1, 0, 0}), ""},
        {"block of 129 bytes", std::string(90, 'n'), {1, 1, 0}, at({1, 0, 0}), ""},
        {"block of 136 bytes", std::string(97, 'n'), {1, 1, 0}, at({1, 0, 0}), ""},
        {"name over 65535 bytes", std::string(65536, 'n'), {1, 1, 0}, at({1, 0, 0}), long_name_error},
        {"major 0", "s", {0, 3, 0}, at({1, 0, 0}), ""},
        {"context major 0", "s", {1, 1, 0}, at({0, 9, 0}), ""},
        {"context major 2", "s", {1, 1, 0}, at({2, 0, 0}), ""},
        {"context ARROW", "s", {1, 1, 0}, at({1, 0, 0}, SerializationFormat::ARROW), ""},
    };
    for (const Case& c : refused) {
        m.schema_name = c.name;
        m.version = c.version;
        testing::internal::CaptureStderr();
        const auto r = s.serializeWithMetadata("p", 1, m, c.context);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.what;
        EXPECT_EQ(outcome(r), "1025 ") << c.what;
    }
    m.schema_name = std::string(89, 'n');  // 32 + 89 + "default": exactly 128 bytes
    m.version = {1, 1, 0};
    EXPECT_EQ(outcome(s.serializeWithMetadata("p", 1, m, at({1, 0, 0}))), "ok");
    m.schema_name = "";
    // An empty schema name is accepted when the context supplies artifact_type as an option.
    EXPECT_EQ(outcome(s.serializeWithMetadata("p", 1, m, named)), "ok");
    // Even the bare legacy form is refused under major 2 or the JSON format.
    for (const auto& context : {at({2, 0, 0}), at({1, 0, 0}, SerializationFormat::JSON)}) {
        EXPECT_EQ(outcome(s.deserializeWithMetadata({0x31, 0x35, 0x48, 0x50}, context)), "1025 ");
    }
}

TEST(PH5PH6SchemaSerializer, EveryTruncatedHeaderIsRefusedAndThePayloadRunsToTheEnd) {
    PH5PH6SchemaSerializer s;
    const auto context = at({1, 0, 0});
    for (std::size_t h : {40, 128}) {
        const Bytes whole = envelope(artifact("PH5"), h, "xyz");
        // For h = 40 the envelope is 5 + 40 + 3 = 48 bytes. Prefixes up to 44 bytes are refused by
        // both readers, and longer ones return the first n - 45 payload bytes, since nothing
        // records the payload length.
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const auto r = s.deserializeWithMetadata(prefix(whole, n), context);
            if (n < 5 + h) {
                EXPECT_EQ(outcome(r), "1025 ") << h << " " << n;
                EXPECT_EQ(outcome(s.deserializeCompactSummary(prefix(whole, n), context)), "1025 ") << h << " " << n;
            } else {
                ASSERT_EQ(outcome(r), "ok") << h << " " << n;
                EXPECT_EQ(text(r.value->first), std::string("xyz").substr(0, n - 5 - h));
            }
        }
    }
    // Header lengths outside 32 to 128 are refused whatever follows.
    for (int h : {0, 31, 129, 255}) {
        // Plenty of bytes follow, so only the length byte can cause the refusal.
        Bytes bad = envelope(artifact("PH5"), 128, std::string(200, 'p'));
        bad[4] = static_cast<std::uint8_t>(h);
        EXPECT_EQ(outcome(s.deserializeWithMetadata(bad, context)), "1025 ") << h;
    }
    // Unknown magic words, including the bytes of the other byte order.
    for (const Bytes& bad : {Bytes{0x50, 0x48, 0x35, 0x32, 128}, Bytes{0x33, 0x35, 0x48, 0x50, 128}, Bytes(200, 0)}) {
        EXPECT_EQ(outcome(s.deserializeWithMetadata(bad, context)), "1025 ");
    }
}

TEST(PH5PH6SchemaSerializer, HeadersThatDoNotDescribeAnArtifactAreRefused) {
    PH5PH6SchemaSerializer s;
    const auto context = at({1, 0, 0});
    PH5PH6ArtifactMetadata zero_major = artifact("PH5");
    zero_major.schema_version = {0, 1, 0};
    PH5PH6ArtifactMetadata zero_minimum = artifact("PH5");
    zero_minimum.min_compatible_version = {0, 0, 0};
    PH5PH6ArtifactMetadata cut = artifact("PH5");
    cut.algorithm_variant = "cut short";  // 44-byte block, so a 40-byte header cuts it
    // Each case is refused with 1025: an empty type, a zero major in either version, or a block
    // cut short by its header. The same cut record in a 44-byte header is accepted.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty type in a 32-byte header", envelope(PH5PH6ArtifactMetadata{}, 32, "p")},
        {"schema major 0", envelope(zero_major, 128, "p")},
        {"minimum major 0", envelope(zero_minimum, 128, "p")},
        {"block longer than its header", envelope(cut, 40, "p")},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(s.deserializeWithMetadata(c.bytes, context)), "1025 ") << c.what;
    EXPECT_EQ(outcome(s.deserializeWithMetadata(envelope(cut, 44, "p"), context)), "ok");
}

TEST(PH5PH6SchemaSerializer, HeaderReaderMovesTheOffsetOnlyOverAWholeHeader) {
    // deserializeHeader returns an empty record on every failure. It moves the offset past 5 + h
    // bytes whenever they are all present, even if the block inside does not parse; otherwise the
    // offset stays where it was.
    PH5PH6SchemaSerializer s;
    PH5PH6ArtifactMetadata typed = artifact("PH6");
    typed.extension_fields = {"f"};
    const Bytes good = envelope(typed, 40, "");
    Bytes unreadable = good;
    unreadable[5 + 33] = 9;  // the field count: nine announced, one present
    Bytes short_header = good;
    // 31 is one below the smallest accepted header length.
    short_header[4] = 31;
    const struct {
        const char* what;
        Bytes bytes;
        std::size_t offset, offset_after;
        std::string type;
    } cases[] = {
        {"whole header", good, 5, 45, "PH6"},
        {"header that does not parse", unreadable, 5, 45, ""},
        {"fewer than five bytes", prefix(good, 4), 5, 5, ""},
        {"header length below 32", short_header, 5, 5, ""},
        {"header past the end", prefix(good, 44), 5, 5, ""},
        {"offset past the end", good, 100, 100, ""},
    };
    for (const auto& c : cases) {
        std::size_t offset = c.offset;
        EXPECT_EQ(s.deserializeHeader(c.bytes, offset).artifact_type, c.type) << c.what;
        EXPECT_EQ(offset, c.offset_after) << c.what;
    }
}

TEST(PH5PH6SchemaSerializer, BuildingBlocks) {
    PH5PH6SchemaSerializer s;
    const Bytes bytes = {1, 2, 3};
    // Both payload readers return the bytes from the offset onward: an offset equal to the size
    // gives an empty payload, and one beyond it is refused.
    EXPECT_EQ(*s.deserializeExtendedPayload(bytes, 1).value, (Bytes{2, 3}));
    EXPECT_TRUE(s.deserializePayload(bytes, 3).value->empty());
    EXPECT_EQ(outcome(s.deserializeExtendedPayload(bytes, 4)), "1025 ");
    EXPECT_EQ(outcome(s.deserializePayload(bytes, 4)), "1025 ");
    EXPECT_EQ(s.serializePayload("ab", 2), (Bytes{'a', 'b'}));
    // A null pointer is accepted only with size zero, as it is for validatePayload below.
    EXPECT_TRUE(s.serializeExtendedPayload(nullptr, 0).empty());
    EXPECT_THROW(s.serializeExtendedPayload(nullptr, 1), std::invalid_argument);

    PH5PH6ArtifactMetadata high = artifact("PH5");
    high.has_highdim_extension = true;
    // With the high-dimensional extension set, a maximum dimension of 4 fails validation and 5
    // passes.
    high.max_supported_dimension = 4;
    EXPECT_FALSE(s.validatePayload("a", 1, high));
    high.max_supported_dimension = 5;
    EXPECT_TRUE(s.validatePayload("a", 1, high));
    EXPECT_TRUE(s.validatePayload(nullptr, 0, high));
    EXPECT_FALSE(s.validatePayload(nullptr, 1, high));
    EXPECT_EQ(outcome(s.serializeArtifactWithMetadata(nullptr, 1, high)), "1025 ");
    // A null, empty payload writes only the fixed header.
    EXPECT_EQ(s.serializeArtifactWithMetadata(nullptr, 0, high).value->size(), kFixedHeader);

    // The header is written at the full 128 bytes. A 97-byte type with the empty variant needs
    // 129, so validateHeader returns false and serializeHeader throws; 96 bytes fit exactly.
    EXPECT_EQ(s.serializeHeader(high).size(), 128u);
    const PH5PH6ArtifactMetadata too_big = artifact(std::string(97, 't'));
    EXPECT_FALSE(s.validateHeader(too_big));
    EXPECT_EQ(trelk::testing::errorText<std::length_error>([&] { s.serializeHeader(too_big); }),
              "PH5/PH6 metadata does not fit the extended header");
    EXPECT_TRUE(s.validateHeader(artifact(std::string(96, 't'))));
}

TEST(PH5PH6SchemaSerializer, CompactSummaryArtifacts) {
    PH5PH6SchemaSerializer s;
    const auto context = at({1, 2, 0});
    CompactSummary summary;
    summary.pair_count = 2;
    // Infinite values in the pairs must survive the round trip, which is compared by reserializing
    // both summaries.
    summary.pairs[0] = {0.5f, std::numeric_limits<float>::infinity(), 1, std::numeric_limits<float>::infinity()};
    summary.pairs[1] = {0.25f, 0.75f, 0, 0.5f};
    summary.betti_count = 1;
    summary.betti_numbers[0] = 7;
    summary.counters = {1, 1ull << 40};
    summary.highdim_extension.highdim_betti_count = 3;
    summary.highdim_extension.dimension_complexity[7] = 2.5f;
    summary.has_highdim_extension = true;
    // The given metadata is not carried through: the record read back reports type PH6 and variant
    // "deserialized" whatever was written.
    PH5PH6ArtifactMetadata metadata = artifact("ignored");
    metadata.algorithm_variant = "witness";

    const Bytes written = *s.serializeCompactSummary(summary, metadata, context).value;
    const auto read = s.deserializeCompactSummary(written, context);
    ASSERT_EQ(outcome(read), "ok");
    EXPECT_EQ(read.value->first.serialize(), summary.serialize());
    const PH5PH6ArtifactMetadata& m = read.value->second;
    EXPECT_EQ(m.toString(), "PH5PH6Artifact{version=1.1.0,type=PH6,variant=deserialized,highdim=false,max_dim=5}");
    EXPECT_EQ(m.min_compatible_version.toString(), "1.0.0");
    EXPECT_TRUE(m.extension_fields.empty());

    // The summary record is cut by every truncation of the payload.
    for (std::size_t n = kFixedHeader; n < written.size(); ++n) {
        EXPECT_EQ(outcome(s.deserializeCompactSummary(prefix(written, n), context)), "1025 ") << n;
    }
    // A legacy envelope around a summary record.
    Bytes legacy = {0x31, 0x35, 0x48, 0x50};
    const Bytes record = summary.serialize();
    legacy.insert(legacy.end(), record.begin(), record.end());
    const auto old = s.deserializeCompactSummary(legacy, context);
    ASSERT_EQ(outcome(old), "ok");
    EXPECT_EQ(old.value->second.toString(),
              "PH5PH6Artifact{version=1.0.0,type=PH5PH6,variant=deserialized,highdim=false,max_dim=5}");
    // A payload that does not parse as a summary record is refused with 1025.
    EXPECT_EQ(outcome(s.deserializeCompactSummary(*s.serialize("not a summary", 13, context).value, context)),
              "1025 ");
}

// serialize, deserialize and deserializeCompactSummary reach the metadata
// operations through the virtual table, so a subclass that replaces them is
// used by all three.
class FixedPayload : public PH5PH6SchemaSerializer {
public:
    // Returns the description as the whole output, so the test can see which metadata serialize
    // passed in.
    trelk::serialization::BytesResult serializeWithMetadata(const void*, std::size_t, const SchemaMetadata& metadata,
                                                            const SerializationContext&) override {
        return Bytes(metadata.description.begin(), metadata.description.end());
    }
    BytesWithMetadataResult deserializeWithMetadata(const Bytes&, const SerializationContext&) override {
        // Returns a default-constructed summary record, 42 bytes as checked below, with default
        // metadata.
        return std::pair(CompactSummary{}.serialize(), SchemaMetadata{});
    }
};

TEST(PH5PH6SchemaSerializer, CallsTheMetadataOperationsThroughTheVirtualTable) {
    FixedPayload fixed;
    Serializer& s = fixed;
    const auto context = at({1, 0, 0});
    // serialize hands the override a record described as "Default PH5/PH6 artifact". deserialize
    // returns the override's payload, and deserializeCompactSummary parses that payload and
    // reports the type "default".
    EXPECT_EQ(text(*s.serialize("abc", 3, context).value), "Default PH5/PH6 artifact");
    EXPECT_EQ(s.deserialize({}, context).value->size(), 42u);
    EXPECT_EQ(fixed.deserializeCompactSummary({}, context).value->second.artifact_type, "default");
    EXPECT_EQ(s.getFormatName(), "PH5PH6SchemaSerializer");
    EXPECT_EQ(s.getFormat(), SerializationFormat::FLATBUFFERS);
}

}  // namespace
