/*
 * Tests the binary block that PH5PH6ArtifactMetadata writes and reads: a fixed 32-byte part, then
 * the type, the variant, and each extension field after a two-byte length. A truncated block, or
 * one whose lengths run past the end, must leave the target record untouched. Serialization must
 * refuse any string or field count over 65535, checking them in a fixed order. A successful read
 * replaces only the fields the block carries and keeps deprecated_fields and new_fields as they
 * were.
 */
#include "serialization/ph5ph6_artifact_metadata.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/test_support.hpp"

namespace {

using trelk::serialization::PH5PH6ArtifactMetadata;
using Bytes = std::vector<std::uint8_t>;

// Each item is followed by ";", so an empty list "[]" differs from a list holding one empty string
// "[;]".
std::string join(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const auto& s : items) out += s + ";";
    return out + "]";
}

// All nine fields, so that two records compare equal exactly when every field does.
std::string describe(const PH5PH6ArtifactMetadata& m) {
    return m.toString() + " min=" + m.min_compatible_version.toString() + " ext=" + join(m.extension_fields) +
           " deprecated=" + join(m.deprecated_fields) + " new=" + join(m.new_fields);
}

PH5PH6ArtifactMetadata sample() {
    PH5PH6ArtifactMetadata m;
    m.schema_version = {2, 3, 4};
    m.min_compatible_version = {1, 2, 3};
    m.artifact_type = "PH6";
    m.algorithm_variant = "hier";
    m.has_highdim_extension = true;
    m.max_supported_dimension = 200;
    // The empty third field checks that a zero-length entry survives the round trip.
    m.extension_fields = {"a", "bc", ""};
    return m;
}

// A record whose every field differs from sample()'s, with in-memory lists.
PH5PH6ArtifactMetadata target() {
    PH5PH6ArtifactMetadata m;
    m.artifact_type = "old";
    m.algorithm_variant = "kept";
    m.extension_fields = {"x"};
    m.deprecated_fields = {"d"};
    m.new_fields = {"n"};
    return m;
}

TEST(ArtifactMetadataBlock, TruncatedBlocksLeaveTheRecordUnchanged) {
    const Bytes block = sample().serializeMetadata();
    const std::string before = describe(target());
    // Every proper prefix, from zero bytes up to one short of the whole block, must fail before
    // any field of m is written.
    for (std::size_t n = 0; n < block.size(); ++n) {
        PH5PH6ArtifactMetadata m = target();
        EXPECT_FALSE(m.deserializeMetadata(Bytes(block.begin(), block.begin() + n))) << n;
        EXPECT_EQ(describe(m), before) << n;
    }
    // Whole block, alone or followed by padding: every block field replaced,
    // the in-memory lists kept.
    PH5PH6ArtifactMetadata expected = sample();
    // These two lists are not in the block, so the expected record takes them from target().
    expected.deprecated_fields = {"d"};
    expected.new_fields = {"n"};
    for (std::size_t padding : {0, 1, 200}) {
        Bytes padded = block;
        padded.resize(block.size() + padding, 0);
        PH5PH6ArtifactMetadata m = target();
        EXPECT_TRUE(m.deserializeMetadata(padded)) << padding;
        EXPECT_EQ(describe(m), describe(expected)) << padding;
    }
}

TEST(ArtifactMetadataBlock, EmptyRecordIsTheSmallestBlock) {
    PH5PH6ArtifactMetadata empty;
    const Bytes block = empty.serializeMetadata();
    // With empty strings and no extension fields, the block is only its fixed part. The record
    // read back shows the defaults, version 1.1.0 and max_dim=5, in place of target()'s type and
    // variant.
    ASSERT_EQ(block.size(), PH5PH6ArtifactMetadata::kMinBlockSize);
    PH5PH6ArtifactMetadata read = target();
    ASSERT_TRUE(read.deserializeMetadata(block));
    EXPECT_EQ(read.toString(), "PH5PH6Artifact{version=1.1.0,type=,variant=,highdim=false,max_dim=5}");
    EXPECT_TRUE(read.extension_fields.empty());
}

TEST(ArtifactMetadataBlock, AnyNonZeroFlagByteReadsTrueAndIsWrittenAsOne) {
    PH5PH6ArtifactMetadata m;
    m.artifact_type = "PH5";
    Bytes block = m.serializeMetadata();
    const std::size_t flag = 28 + 3;  // after the versions, both lengths and the type's three bytes
    ASSERT_EQ(block[flag], 0);
    // Every nonzero byte reads as true and is written back as 1, so the flag does not round-trip
    // byte for byte.
    for (int byte : {1, 2, 0x80, 0xFF}) {
        block[flag] = static_cast<std::uint8_t>(byte);
        PH5PH6ArtifactMetadata read;
        ASSERT_TRUE(read.deserializeMetadata(block));
        EXPECT_TRUE(read.has_highdim_extension) << byte;
        EXPECT_EQ(read.serializeMetadata()[flag], 1) << byte;
    }
}

TEST(ArtifactMetadataBlock, LengthLimitsAndTheOrderOfTheirChecks) {
    const std::string string_error = "PH5/PH6 metadata string exceeds uint16 length field";
    const std::string count_error = "PH5/PH6 metadata extension field count exceeds uint16";
    // 65535 is the largest length a two-byte field holds, so one byte more must throw.
    const std::string longest(65535, 'x');
    const std::string too_long(65536, 'x');
    const auto error = [](const PH5PH6ArtifactMetadata& m) {
        return trelk::testing::errorText<std::length_error>([&] { m.serializeMetadata(); });
    };

    PH5PH6ArtifactMetadata m;
    m.artifact_type = longest;
    m.extension_fields = {longest};
    const Bytes block = m.serializeMetadata();
    // 32 fixed bytes, the 65535-byte type, then one field as its two-byte length and its 65535
    // bytes.
    EXPECT_EQ(block.size(), 32u + 2 * 65535 + 2);
    PH5PH6ArtifactMetadata read;
    ASSERT_TRUE(read.deserializeMetadata(block));
    EXPECT_EQ(read.artifact_type, longest);
    EXPECT_EQ(read.extension_fields, std::vector<std::string>{longest});

    // `fields` extension fields "f", the last one replaced by `last`.
    struct Case {
        const char* what;
        std::string type, variant;
        std::size_t fields;
        std::string last;
        std::string message;
    };
    // The last two cases fix the order of checks: a long type is reported before an excessive
    // field count, and an excessive count before a long field.
    const Case cases[] = {
        {"long type", too_long, "", 0, "", string_error},
        {"long variant", "", too_long, 0, "", string_error},
        {"long field", "", "", 2, too_long, string_error},
        {"65535 fields", "", "", 65535, "f", "<no exception>"},
        {"65536 fields", "", "", 65536, "f", count_error},
        {"long type before the count", too_long, "", 65536, "f", string_error},
        {"count before a long field", "", "", 65536, too_long, count_error},
    };
    for (const Case& c : cases) {
        PH5PH6ArtifactMetadata big;
        big.artifact_type = c.type;
        big.algorithm_variant = c.variant;
        big.extension_fields.assign(c.fields, "f");
        // Only the last field is replaced, so a long field is met only after every earlier field
        // has passed.
        if (c.fields != 0) big.extension_fields.back() = c.last;
        EXPECT_EQ(error(big), c.message) << c.what;
    }
}

TEST(ArtifactMetadataBlock, ReadsOnlyWhatTheLengthsAnnounce) {
    // A field count of 65535 over a block that holds two entries, and a type
    // length that runs past the end: both refused without reading further.
    PH5PH6ArtifactMetadata m;
    m.extension_fields = {"a", "b"};
    Bytes block = m.serializeMetadata();
    // With an empty type and variant, bytes 30 and 31 hold the extension field count; 65535
    // entries are announced over two.
    block[30] = block[31] = 0xFF;
    PH5PH6ArtifactMetadata read = target();
    EXPECT_FALSE(read.deserializeMetadata(block));
    EXPECT_EQ(describe(read), describe(target()));
    block = m.serializeMetadata();
    // Bytes 24 and 25 hold the type length, and 65535 runs far past the end of the block.
    block[24] = block[25] = 0xFF;
    EXPECT_FALSE(read.deserializeMetadata(block));
    EXPECT_EQ(describe(read), describe(target()));
}

TEST(ArtifactMetadataBlock, TextForm) {
    PH5PH6ArtifactMetadata m;
    m.artifact_type = "PH5";
    // toString shows the schema version, type, variant, flag and maximum dimension, but not the
    // minimum version or any list.
    EXPECT_EQ(m.toString(), "PH5PH6Artifact{version=1.1.0,type=PH5,variant=,highdim=false,max_dim=5}");
    EXPECT_EQ(sample().toString(), "PH5PH6Artifact{version=2.3.4,type=PH6,variant=hier,highdim=true,max_dim=200}");
    m.algorithm_variant = "a,b}\n";
    // The variant is printed verbatim, with no escaping of commas, braces or newlines.
    EXPECT_EQ(m.toString(), "PH5PH6Artifact{version=1.1.0,type=PH5,variant=a,b}\n,highdim=false,max_dim=5}");
}

}  // namespace
