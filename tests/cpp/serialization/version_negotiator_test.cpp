/*
 * Tests for VersionNegotiator: registering schemas, negotiating a requested version with or
 * without a list of allowed versions, listing supported versions, comparing version pairs, and
 * concurrent use. Each test builds its own negotiator. Results are compared as strings built by
 * describe, so the version chosen, the conversion flag, the strategy and the error text are
 * checked together.
 */
#include "serialization/version_negotiator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using trelk::serialization::SchemaMetadata;
using trelk::serialization::SchemaVersion;
using trelk::serialization::VersionNegotiationResult;
using trelk::serialization::VersionNegotiator;

// Builds metadata with a current version and an inclusive compatible range [low, high]; every
// other field keeps its default.
SchemaMetadata schema(const std::string& name, SchemaVersion current, SchemaVersion low, SchemaVersion high) {
    SchemaMetadata m;
    m.schema_name = name;
    m.version = current;
    m.min_compatible_version = low;
    m.max_compatible_version = high;
    return m;
}

// Success gives "ok <version> " followed by the conversion strategy, with "convert" before it when
// conversion is required; failure gives "error " and the message. An accepted request without
// conversion therefore ends in a bare space.
std::string describe(const VersionNegotiationResult& r) {
    return r.success ? "ok " + r.negotiated_version.toString() + (r.requires_conversion ? " convert " : " ") +
                           r.conversion_strategy
                     : "error " + r.error_message;
}

// Schema a accepts 1.2.7 as it is, since it lies within 1.0.0..1.3.0. Schema b gets 1.1.0, below
// its minimum 1.2.0 but in the same major, and converts it to the current 1.3.0. Versions above
// the range, a different major, or an unknown name are refused.
TEST(VersionNegotiator, SimpleStrategyAcceptsConvertsOrRefuses) {
    VersionNegotiator n;
    n.registerSchema(schema("a", {1, 3, 0}, {1, 0, 0}, {1, 3, 0}));
    n.registerSchema(schema("b", {1, 3, 0}, {1, 2, 0}, {1, 3, 0}));
    const std::tuple<const char*, SchemaVersion, std::string> cases[] = {
        {"a", {1, 2, 7}, "ok 1.2.7 "},
        {"a", {1, 4, 0}, "error Requested version 1.4.0 is not compatible with schema a"},
        {"b", {1, 1, 0}, "ok 1.3.0 convert use_latest_compatible"},
        {"b", {2, 0, 0}, "error Requested version 2.0.0 is not compatible with schema b"},
        {"c", {1, 0, 0}, "error Schema not found: c"},
    };
    for (const auto& [name, requested, expected] : cases) {
        EXPECT_EQ(describe(n.negotiateVersion(name, requested)), expected) << name << ' ' << requested.toString();
    }
}

// The range is checked first. 1.0.0 is listed but below the minimum 1.1.0, so it gets the range
// error. 1.1.5 is in range but not listed, so it gets the list error.
TEST(VersionNegotiator, ListStrategyNeedsTheRequestListedInRange) {
    VersionNegotiator n;
    n.registerSchema(schema("s", {1, 3, 0}, {1, 1, 0}, {1, 3, 0}));
    const std::vector<SchemaVersion> listed = {{1, 0, 0}, {1, 2, 0}, {1, 3, 0}};
    EXPECT_EQ(describe(n.negotiateVersion("s", {1, 2, 0}, listed)), "ok 1.2.0 ");
    EXPECT_EQ(describe(n.negotiateVersion("s", {1, 2, 0}, {})), "error No compatible version found for schema s");
    // In range but not listed, even with a later minor of the same major listed.
    EXPECT_EQ(describe(n.negotiateVersion("s", {1, 1, 5}, listed)), "error No compatible version found for schema s");
    EXPECT_EQ(describe(n.negotiateVersion("s", {1, 0, 0}, listed)),
              "error Requested version 1.0.0 is not compatible with schema s");
    EXPECT_EQ(describe(n.negotiateVersion("t", {1, 2, 0}, listed)), "error Schema not found: t");
}

// Registering under an existing name replaces the whole record instead of merging, so description
// and custom fields are lost. Lookups after removal give a record named "default" or no value.
TEST(VersionNegotiator, RegistrationReplacesAndUnregistrationIsIdempotent) {
    VersionNegotiator n;
    auto first = schema("s", {1, 0, 0}, {1, 0, 0}, {1, 0, 0});
    first.description = "first";
    first.custom_fields["k"] = "v";
    n.registerSchema(first);
    auto second = schema("s", {2, 0, 0}, {2, 0, 0}, {2, 5, 0});
    n.registerSchema(second);
    const SchemaMetadata got = n.getSchemaMetadata("s");
    EXPECT_EQ(got.version, (SchemaVersion{2, 0, 0}));
    EXPECT_EQ(got.description, "");
    EXPECT_TRUE(got.custom_fields.empty());
    EXPECT_EQ(n.getRegisteredSchemas(), std::vector<std::string>{"s"});
    n.unregisterSchema("s");
    n.unregisterSchema("s");
    EXPECT_TRUE(n.getRegisteredSchemas().empty());
    EXPECT_EQ(n.getSchemaMetadata("s").schema_name, "default");
    EXPECT_FALSE(n.findSchema("s").has_value());
}

// Each minor from the minimum's to the maximum's is listed with patch 0, regardless of either
// patch. For example, 1.2.5..1.4.1 gives three entries.
TEST(VersionNegotiator, SupportedVersionsListEveryMinorWithPatchZero) {
    VersionNegotiator n;
    n.registerSchema(schema("s", {1, 3, 0}, {1, 2, 5}, {1, 4, 1}));
    EXPECT_EQ(n.getSupportedVersions("s"), (std::vector<SchemaVersion>{{1, 2, 0}, {1, 3, 0}, {1, 4, 0}}));
    EXPECT_FALSE(n.isVersionSupported("s", {1, 2, 0}));  // listed, yet below the minimum

    // Each registration replaces "s". Minors up to 1000 give 1001 entries and 1001 gives none. A
    // range that crosses majors, does not match the current major, or is reversed also gives none.
    const std::pair<SchemaMetadata, std::size_t> cases[] = {
        {schema("s", {1, 0, 0}, {1, 0, 0}, {1, 1001, 0}), 0},
        {schema("s", {1, 0, 0}, {1, 0, 0}, {1, 1000, 0}), 1001},
        {schema("s", {1, 0, 0}, {1, 0, 0}, {2, 0, 0}), 0},
        {schema("s", {2, 0, 0}, {1, 0, 0}, {1, 5, 0}), 0},
        {schema("s", {1, 0, 0}, {1, 5, 0}, {1, 4, 0}), 0},
        // The last minor is the largest 32-bit number: the walk must stop.
        {schema("s", {7, 0, 0}, {7, 0xFFFFFFFFu - 2, 0}, {7, 0xFFFFFFFFu, 9}), 3},
    };
    for (const auto& [metadata, count] : cases) {
        n.registerSchema(metadata);
        EXPECT_EQ(n.getSupportedVersions("s").size(), count) << metadata.max_compatible_version.toString();
    }
    EXPECT_TRUE(n.getSupportedVersions("unknown").empty());
}

// For an unknown schema the order matters: 1.5.0 against 1.3.0 passes and the reverse fails. For a
// registered schema both versions must lie in its range.
TEST(VersionNegotiator, VersionPairCompatibility) {
    VersionNegotiator n;
    n.registerSchema(schema("s", {1, 0, 0}, {1, 0, 0}, {1, 9, 0}));
    EXPECT_TRUE(n.areVersionsCompatible("unknown", {1, 5, 0}, {1, 3, 0}));
    EXPECT_FALSE(n.areVersionsCompatible("unknown", {1, 3, 0}, {1, 5, 0}));
    EXPECT_TRUE(n.areVersionsCompatible("s", {1, 3, 0}, {1, 5, 0}));
    EXPECT_TRUE(n.areVersionsCompatible("s", {1, 5, 0}, {1, 3, 0}));
    EXPECT_FALSE(n.areVersionsCompatible("s", {1, 5, 0}, {2, 0, 0}));
}

TEST(VersionNegotiator, ConcurrentRegistrationAndQueriesStayConsistent) {
    // Run under ThreadSanitizer to see the locking; here each schema must be
    // found complete, never half replaced.
    VersionNegotiator n;
    // The writer always registers equal current, minimum and maximum versions, so a reader seeing
    // them differ has caught a partial replacement.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread writer([&] {
        for (std::uint32_t i = 0; i < 2000; ++i) {
            n.registerSchema(schema("s", {1, i, 0}, {1, i, 0}, {1, i, 0}));
            // Every seventh round removes the schema, so readers also meet its absence.
            if (i % 7 == 0) n.unregisterSchema("s");
        }
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            const auto found = n.findSchema("s");
            if (found && !(found->version == found->min_compatible_version &&
                           found->version == found->max_compatible_version)) {
                ++torn;
            }
            // Results are ignored; these calls only take the reading paths while the writer runs.
            n.negotiateVersion("s", {1, 5, 0});
            n.getSupportedVersions("s");
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
