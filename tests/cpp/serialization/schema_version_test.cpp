/*
 * Exercises SchemaVersion's text parsing, ordering, 32-bit packing and compatibility rule, then
 * the mapping of raw serialization error values to ErrorCode and the conversions between format
 * names and values. Each test runs a table of inputs through one function or member and prints the
 * failing input beside its expectation. The tests share no state.
 */
#include "serialization/schema_version.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "serialization/serialization_errors.hpp"
#include "serialization/serialization_format.hpp"

namespace {

using trelk::serialization::SchemaVersion;

// A refused text shows up as the fallback "1.0.0" rather than as an error, and leading zeros are
// dropped on the way, so "007.0.1" comes back as "7.0.1".
std::string parsed(const std::string& text) { return SchemaVersion::fromString(text).toString(); }

// 4294967295 is the largest uint32, so it parses, while 4294967296 in any of the three places
// overflows to the fallback. The two strings built with an explicit length of 6 hold a NUL inside
// or after the digits, and that NUL must be refused rather than end the scan early.
TEST(SchemaVersion, ParsesOnlyThreeDecimalRunsAndFallsBackToOneZeroZero) {
    // The Python suite checks the parser against a regular-expression oracle;
    // these are the cases where a hand-written scanner typically slips.
    const std::pair<std::string, std::string> cases[] = {
        {"2.10.7", "2.10.7"},          {"007.0.1", "7.0.1"},
        {"4294967295.0.4294967295", "4294967295.0.4294967295"},
        {"4294967296.0.0", "1.0.0"},   {"0.4294967296.0", "1.0.0"},   {"0.0.4294967296", "1.0.0"},
        {"99999999999999999999.1.1", "1.0.0"},
        {"1.2", "1.0.0"},              {"1.2.3.4", "1.0.0"},          {" 1.2.3", "1.0.0"},
        {"1.2.3\n", "1.0.0"},          {"1.2.3 ", "1.0.0"},           {"v1.2.3", "1.0.0"},
        {"-1.2.3", "1.0.0"},           {"1.-2.3", "1.0.0"},           {"+1.2.3", "1.0.0"},
        {"", "1.0.0"},                 {"..", "1.0.0"},               {"1..3", "1.0.0"},
        {"1.2.", "1.0.0"},             {".1.2", "1.0.0"},             {"1.2.3.", "1.0.0"},
        {"0x1.2.3", "1.0.0"},          {std::string("1.2\0.3", 6), "1.0.0"},
        {std::string("1.2.3\0", 6), "1.0.0"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parsed(text), expected) << '"' << text << '"';
}

// Each run is 1 << 20 = 1,048,576 characters. A megabyte of leading zeros before 1, 0 and 42 still
// yields 1.0.42, a megabyte of nines overflows to the fallback, and a string of only dots has no
// digits at all.
TEST(SchemaVersion, LongTextsParseWithoutRecursion) {
    const std::string zeros(1 << 20, '0');
    EXPECT_EQ(parsed(zeros + "1." + zeros + "." + zeros + "42"), "1.0.42");
    EXPECT_EQ(parsed(std::string(1 << 20, '9') + ".0.0"), "1.0.0");
    EXPECT_EQ(parsed(std::string(1 << 20, '.')), "1.0.0");
}

TEST(SchemaVersion, OrderingIsTupleOrderingOfTheThreeNumbers) {
    // Five values give 5^3 = 125 versions and 15,625 ordered pairs. 0x80000000 and 0xFFFFFFFF are
    // the values a signed 32-bit comparison would sort differently. ASSERT stops at the first pair
    // whose operator disagrees with std::tuple ordering.
    const std::uint32_t values[] = {0, 1, 2, 0x80000000u, 0xFFFFFFFFu};
    std::vector<SchemaVersion> all;
    for (auto a : values)
        for (auto b : values)
            for (auto c : values) all.push_back({a, b, c});
    for (const auto& x : all) {
        for (const auto& y : all) {
            const auto tx = std::tuple(x.major, x.minor, x.patch), ty = std::tuple(y.major, y.minor, y.patch);
            ASSERT_EQ(x == y, tx == ty);
            ASSERT_EQ(x < y, tx < ty);
            ASSERT_EQ(x <= y, tx <= ty);
            ASSERT_EQ(x >= y, tx >= ty);
        }
    }
}

TEST(SchemaVersion, PackedWordKeepsOneBytePerNumber) {
    using trelk::serialization::packVersionWord;
    using trelk::serialization::unpackVersionWord;
    // Major, minor and patch fill the top three bytes and the low byte stays zero, so 1.2.3
    // becomes 0x01020300. Unpacking ignores the low byte, so 0x010203FF reads back as 1.2.3.
    EXPECT_EQ(packVersionWord({1, 2, 3}), 0x01020300u);
    EXPECT_EQ(unpackVersionWord(0x010203FFu), (SchemaVersion{1, 2, 3}));
    // Numbers of 256 and more overlap their neighbours or lose high bits.
    EXPECT_EQ(packVersionWord({1, 300, 0}), 0x012C0000u);
    // 300 is 0x12C, so its bit 8 lands on bit 24, which major 1 already sets, and the word unpacks
    // as minor 0x2C = 44.
    EXPECT_EQ(unpackVersionWord(packVersionWord({1, 300, 0})), (SchemaVersion{1, 44, 0}));
    // 0x1FF shifted up 24 bits loses its top bit past the word, and patch 0x10000 shifted up 8
    // bits lands wholly in the major byte.
    EXPECT_EQ(packVersionWord({0x1FF, 0, 0}), 0xFF000000u);
    EXPECT_EQ(packVersionWord({0, 0, 0x10000}), 0x01000000u);
    // For n up to 255, both 255 - n and n ^ 0x5A stay below 256, so every number fits its byte and
    // unpacking exactly inverts packing.
    for (std::uint32_t n : {0u, 1u, 127u, 128u, 255u}) {
        const SchemaVersion v{n, 255 - n, n ^ 0x5A};
        EXPECT_EQ(unpackVersionWord(packVersionWord(v)), v);
    }
}

// a.isCompatibleWith(b) needs equal majors and a's minor at least b's. 1.5.0 accepts 1.3.9 because
// 5 >= 3, while 1.3.9 refuses 1.5.0, and a major difference fails in both directions.
TEST(SchemaVersion, CompatibilityNeedsTheSameMajorAndNoOlderMinor) {
    const SchemaVersion v150{1, 5, 0}, v139{1, 3, 9}, v200{2, 0, 0};
    EXPECT_TRUE(v150.isCompatibleWith(v139));
    EXPECT_FALSE(v139.isCompatibleWith(v150));
    EXPECT_FALSE(v200.isCompatibleWith(v150));
    EXPECT_FALSE(v150.isCompatibleWith(v200));
    EXPECT_TRUE((SchemaVersion{1, 3, 0}).isCompatibleWith({1, 3, 9}));  // patch ignored
}

TEST(SerializationErrors, MappingCoversNamedAndUnnamedValues) {
    using trelk::optimization::ErrorCode;
    using trelk::serialization::serializationErrorToErrorCode;
    using Code = trelk::serialization::errors::SerializationErrorCode;
    // Raw values are cast straight to the enum, including 1 and 0xFFFFFFFF, which land on
    // IO_READ_ERROR. Zero is the table's only SUCCESS.
    const std::pair<std::uint32_t, ErrorCode> cases[] = {
        {0, ErrorCode::SUCCESS},
        {0x10000, ErrorCode::DET_SEED_MISMATCH},     {0x10001, ErrorCode::DET_SEED_MISMATCH},
        {0x10002, ErrorCode::DET_SEED_MISMATCH},     {0x10003, ErrorCode::CPU_QUEUE_SATURATION},
        {0x10004, ErrorCode::IO_READ_ERROR},         {0x20000, ErrorCode::CPU_QUEUE_SATURATION},
        {0x20001, ErrorCode::CPU_QUEUE_SATURATION},  {0x20002, ErrorCode::IO_READ_ERROR},
        {0x30000, ErrorCode::IO_READ_ERROR},         {0x30001, ErrorCode::IO_READ_ERROR},
        {0x40000, ErrorCode::DET_SEED_MISMATCH},     {0x40002, ErrorCode::DET_SEED_MISMATCH},
        {0x40003, ErrorCode::IO_READ_ERROR},         {0x50000, ErrorCode::DET_SEED_MISMATCH},
        {0x50001, ErrorCode::DET_SEED_MISMATCH},     {0x50002, ErrorCode::DET_SEED_MISMATCH},
        {0x60000, ErrorCode::IO_READ_ERROR},         {1, ErrorCode::IO_READ_ERROR},
        {0xFFFFFFFF, ErrorCode::IO_READ_ERROR},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(serializationErrorToErrorCode(static_cast<Code>(raw)), expected) << std::hex << raw;
    }
}

TEST(SerializationFormat, NamesParseBackAndOnlyListedSpellingsAreRecognised) {
    using trelk::serialization::SerializationFormat;
    using trelk::serialization::serialization_format_to_string;
    using trelk::serialization::stringToSerializationFormat;
    // Values 0 to 4 round-trip through their names, and 7 and 255 print as "Unknown". Matching is
    // exact and case-sensitive, so any other text, including "Unknown", yields FLATBUFFERS.
    for (std::uint8_t raw = 0; raw <= 4; ++raw) {
        const auto format = static_cast<SerializationFormat>(raw);
        EXPECT_EQ(stringToSerializationFormat(serialization_format_to_string(format)), format);
    }
    EXPECT_EQ(serialization_format_to_string(static_cast<SerializationFormat>(7)), "Unknown");
    EXPECT_EQ(serialization_format_to_string(static_cast<SerializationFormat>(255)), "Unknown");
    const std::pair<const char*, SerializationFormat> cases[] = {
        {"json", SerializationFormat::JSON},       {"arrow", SerializationFormat::ARROW},
        {"flatbuffers", SerializationFormat::FLATBUFFERS}, {"binary", SerializationFormat::BINARY},
        {"protobuf", SerializationFormat::PROTOBUF}, {"ARROW", SerializationFormat::FLATBUFFERS},
        {"Arrow", SerializationFormat::FLATBUFFERS}, {"BINARY", SerializationFormat::FLATBUFFERS},
        {"Json", SerializationFormat::FLATBUFFERS},  {"json ", SerializationFormat::FLATBUFFERS},
        {"", SerializationFormat::FLATBUFFERS},      {"Unknown", SerializationFormat::FLATBUFFERS},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(stringToSerializationFormat(text), expected) << text;
}

}  // namespace
