/*
 * Tests the migration of a legacy PH5/PH6 artifact into the extended envelope. The four leading
 * legacy bytes give way to a five-byte prefix and a 128-byte header, and the remaining bytes
 * follow as payload. validateExtendedData is checked against every truncation of a migrated
 * envelope. The header writers are checked on their length limits and error messages.
 */
#include "serialization/ph5ph6_schema_migrator.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/test_support.hpp"
#include "serialization/ph5ph6_schema_serializer.hpp"

namespace {

using trelk::serialization::PH5PH6ArtifactMetadata;
using trelk::serialization::PH5PH6SchemaMigrator;
using trelk::serialization::PH5PH6SchemaSerializer;
using trelk::serialization::SerializationContext;
using Bytes = std::vector<std::uint8_t>;

// Four legacy magic bytes, then the payload "ab".
const Bytes kLegacy = {0x31, 0x35, 0x48, 0x50, 'a', 'b'};

PH5PH6ArtifactMetadata artifact(const std::string& type) {
    PH5PH6ArtifactMetadata m;
    m.artifact_type = type;
    return m;
}

TEST(PH5PH6SchemaMigrator, ValidatesEveryTruncationOfAMigratedEnvelope) {
    const auto migrated = PH5PH6SchemaMigrator::migrateToExtended(kLegacy, SerializationContext{});
    ASSERT_TRUE(migrated.success) << migrated.error_message;
    const Bytes& whole = migrated.data;
    // 135 bytes: 5 before the header, the 128-byte header and the two payload bytes.
    ASSERT_EQ(whole.size(), 135u);
    PH5PH6ArtifactMetadata other_variant = migrated.metadata;
    other_variant.algorithm_variant = "other";
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + n);
        // Structure only for an empty expected type; the whole header otherwise.
        EXPECT_EQ(PH5PH6SchemaMigrator::validateExtendedData(cut, PH5PH6ArtifactMetadata{}), n >= 5) << n;
        // Matching a full record needs all 133 header bytes, and the two payload bytes play no
        // part.
        EXPECT_EQ(PH5PH6SchemaMigrator::validateExtendedData(cut, migrated.metadata), n >= 133) << n;
        EXPECT_FALSE(PH5PH6SchemaMigrator::validateExtendedData(cut, other_variant)) << n;
    }
    // The serializer reads the migrated envelope: the legacy payload follows the header.
    const auto read = PH5PH6SchemaSerializer().deserialize(whole, SerializationContext{});
    ASSERT_EQ(read.code, 0);
    EXPECT_EQ(*read.value, (Bytes{'a', 'b'}));
}

TEST(PH5PH6SchemaMigrator, HeaderWritersAndTheirLengthErrors) {
    // The first four bytes are dropped unseen, however many there are.
    for (const Bytes& legacy : {Bytes{}, Bytes{9}, Bytes{9, 9, 9, 9}}) {
        EXPECT_EQ(PH5PH6SchemaMigrator::updateExtendedHeader(legacy, artifact("t")).size(), 133u);
    }
    // The extension bytes are appended after the legacy payload, from offset 133 on.
    const Bytes extended = PH5PH6SchemaMigrator::addHighdimExtension(kLegacy, artifact("t"), {0x0A, 0xFF});
    EXPECT_EQ(Bytes(extended.begin() + 133, extended.end()), (Bytes{'a', 'b', 0x0A, 0xFF}));

    const auto length_error = [](auto f) { return trelk::testing::errorText<std::length_error>(f); };
    // A 97-byte type with the empty variant makes a 129-byte block, one more than the header
    // holds. 70000 bytes fails earlier, at the two-byte length limit.
    EXPECT_EQ(length_error([] { PH5PH6SchemaMigrator::updateExtendedHeader(kLegacy, artifact(std::string(97, 't'))); }),
              "PH5/PH6 migration metadata does not fit the extended header");
    EXPECT_EQ(length_error([] { PH5PH6SchemaMigrator::addHighdimExtension(kLegacy, artifact(std::string(70000, 't')), {}); }),
              "PH5/PH6 metadata string exceeds uint16 length field");
    const Bytes migrated = PH5PH6SchemaMigrator::updateExtendedHeader(kLegacy, artifact("t"));
    // An overlong expected type throws the block's length error instead of returning false.
    EXPECT_EQ(length_error([&] { PH5PH6SchemaMigrator::validateExtendedData(migrated, artifact(std::string(70000, 't'))); }),
              "PH5/PH6 metadata string exceeds uint16 length field");
    // A block longer than the stored header length never matches.
    EXPECT_FALSE(PH5PH6SchemaMigrator::validateExtendedData(migrated, artifact(std::string(97, 't'))));
}

}  // namespace
