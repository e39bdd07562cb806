/*
 * Checks the diagram codec's text, JSON and binary forms in both directions. For each pair, a
 * fixture gives the bits of its values, the exact tokens and bytes each writer must produce, and
 * the values each reader must give back, so one diagram checks every writer and reader at once.
 * Further tests cover the empty diagram, a format value outside the enumeration, infinite deaths
 * in JSON, and how each reader treats malformed input. Doubles read back are compared by their
 * bits.
 */
#include "io/diagram_codec.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/test_support.hpp"

namespace {

using trelk::Pair;
using trelk::io::DiagramFormat;
using trelk::persistence::Diagram;
using namespace trelk::io;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The simplex indices are set to values other than -1 so that expectRead, which wants -1 after
// every read, shows that no form carries them through.
Pair pair(std::int32_t dimension, double birth, double death) {
    Pair p;
    p.dimension = dimension;
    p.birth = birth;
    p.death = death;
    p.birth_simplex = 4;  // writers ignore the simplex indices
    p.death_simplex = 5;
    return p;
}

// std::stoull with base 16 turns the fixture's hex field into a 64-bit pattern, and bit_cast makes
// it a double, so each value is named by its exact bits rather than by decimal text.
double fromBits(const std::string& hex) { return std::bit_cast<double>(std::stoull(hex, nullptr, 16)); }
std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

// Pairs read back: dimension, bits of birth and death, and both simplex indices -1.
void expectRead(const Diagram& got, const std::vector<std::int32_t>& dims, const std::vector<double>& births,
                const std::vector<double>& deaths, const std::string& what) {
    ASSERT_EQ(got.size(), dims.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].dimension, dims[i]) << what << " pair " << i;
        // Comparing bits instead of using == means 0.0 and -0.0 differ and a NaN matches the same
        // NaN.
        EXPECT_EQ(bitsOf(got[i].birth), bitsOf(births[i])) << what << " pair " << i;
        EXPECT_EQ(bitsOf(got[i].death), bitsOf(deaths[i])) << what << " pair " << i;
        EXPECT_EQ(got[i].birth_simplex, -1);
        EXPECT_EQ(got[i].death_simplex, -1);
    }
}

TEST(DiagramCodec, FormsMatchPrintfAndStructReferences) {
    const auto rows = trelk::testing::readFixture("diagram_forms.txt");
    ASSERT_GT(rows.size(), 50u);
    Diagram diagram;
    std::string text = std::to_string(rows.size()) + "\n";
    std::string json = "{\"version\":1,\"pairs\":[";
    // The binary header is an 8-byte count with its low byte first; only that byte is filled,
    // which holds while the fixture has fewer than 256 rows.
    std::string binary_hex = trelk::testing::toHex(std::vector<std::uint8_t>{
        static_cast<std::uint8_t>(rows.size()), 0, 0, 0, 0, 0, 0, 0});
    std::vector<std::int32_t> dims;
    std::vector<double> births, deaths, text_births, text_deaths, json_births, json_deaths;
    for (const auto& r : rows) {
        // Fields: 0 is the dimension; 1 and 2 are the bits of birth and death; 3 and 4 are their
        // text tokens; 5 and 6 are their JSON tokens; 7, 8 and 9, 10 are the bits the text and
        // JSON readers give back; 11 is the hex of the binary record.
        ASSERT_EQ(r.size(), 12u);
        const auto dim = static_cast<std::int32_t>(std::stol(r[0]));
        diagram.push_back(pair(dim, fromBits(r[1]), fromBits(r[2])));
        dims.push_back(dim);
        births.push_back(fromBits(r[1]));
        deaths.push_back(fromBits(r[2]));
        text += r[0] + " " + r[3] + " " + r[4] + "\n";
        json += (json.back() == '[' ? "[" : ",[") + r[0] + "," + r[5] + "," + r[6] + "]";
        text_births.push_back(fromBits(r[7]));
        text_deaths.push_back(fromBits(r[8]));
        json_births.push_back(fromBits(r[9]));
        json_deaths.push_back(fromBits(r[10]));
        binary_hex += r[11];
    }
    json += "]}";

    EXPECT_EQ(serializeDiagram(diagram, DiagramFormat::TEXT), text);
    EXPECT_EQ(serializeDiagram(diagram, DiagramFormat::JSON), json);
    EXPECT_EQ(diagramToJson(diagram), json);
    EXPECT_EQ(trelk::testing::toHex(serializeDiagramBinary(diagram)), binary_hex);
    EXPECT_EQ(trelk::testing::toHex(serializeDiagram(diagram, DiagramFormat::BINARY)), binary_hex);

    // Text and JSON reads are checked against their own read-back columns, since the printed
    // tokens need not hold every bit; the binary read must give back exactly the bits written.
    expectRead(deserializeDiagram(text, DiagramFormat::TEXT), dims, text_births, text_deaths, "text");
    expectRead(diagramFromJson(json), dims, json_births, json_deaths, "json");
    const auto binary = trelk::testing::fromHex(binary_hex);
    expectRead(deserializeDiagramBinary(binary), dims, births, deaths, "binary");
    expectRead(deserializeDiagram(std::string(binary.begin(), binary.end()), DiagramFormat::BINARY), dims, births,
               deaths, "binary string");
}

TEST(DiagramCodec, EmptyDiagramAndUnknownFormat) {
    EXPECT_EQ(serializeDiagram({}, DiagramFormat::TEXT), "0\n");
    EXPECT_EQ(diagramToJson({}), "{\"version\":1,\"pairs\":[]}");
    EXPECT_EQ(serializeDiagramBinary({}), std::vector<std::uint8_t>(8, 0));
    for (const auto format : {DiagramFormat::TEXT, DiagramFormat::JSON, DiagramFormat::BINARY}) {
        EXPECT_TRUE(deserializeDiagram(serializeDiagram({}, format), format).empty());
    }
    const Diagram one{pair(0, 1.0, 2.0)};
    // The value 3 lies outside the three enumerators: writing with it gives an empty string and
    // reading with it gives an empty diagram.
    const auto unknown = static_cast<DiagramFormat>(3);
    EXPECT_EQ(serializeDiagram(one, unknown), "");
    EXPECT_TRUE(deserializeDiagram(serializeDiagram(one, DiagramFormat::TEXT), unknown).empty());
}

TEST(DiagramCodec, JsonExampleAndInfiniteDeaths) {
    const Diagram d{pair(0, 0.0, 0.5), pair(1, 0.25, kInf), pair(2, 1.0, -kInf)};
    const std::string json = diagramToJson(d);
    // Whole numbers print without a fraction, 0.5 prints as 0.500000 and 0.25 as 0.25, and both
    // infinities print as null; null reads back as +infinity, so the -infinity death loses its
    // sign.
    EXPECT_EQ(json, "{\"version\":1,\"pairs\":[[0,0,0.500000],[1,0.25,null],[2,1,null]]}");
    expectRead(diagramFromJson(json), {0, 1, 2}, {0.0, 0.25, 1.0}, {0.5, kInf, kInf}, "json");
}

TEST(DiagramCodec, JsonScannerIsLenient) {
    struct Case {
        const char* json;
        std::vector<std::int32_t> dims;
        std::vector<double> births;
        std::vector<double> deaths;
    };
    const double max32 = std::numeric_limits<std::int32_t>::max();
    const double min32 = std::numeric_limits<std::int32_t>::min();
    // Dimensions clamp to the int32 range, a NaN dimension gives 0, and fractions truncate toward
    // zero (2.9 to 2, -2.9 to -2); hex reads (0x10 is 16, 0x1p-2 is 0.25), inf and null give
    // +infinity, and blanks alone can separate fields.
    const Case cases[] = {
        {"no list at all", {}, {}, {}},
        {"[]", {}, {}, {}},
        {"[[1,2,3]\r\n,[4,5,6]]", {1}, {2}, {3}},  // a carriage return is no blank
        {" \t\n[ \t[ 1 , 2 , null ] ,\n [2 3 4]]", {1, 2}, {2, 3}, {kInf, 4}},
        {"[[1e20,0,0],[-1e20,0,0],[nan,0,0],[2.9,0,0],[-2.9,0,0],[0x10,0x1p-2,inf]]",
         {static_cast<std::int32_t>(max32), static_cast<std::int32_t>(min32), 0, 2, -2, 16},
         {0, 0, 0, 0, 0, 0.25},
         {0, 0, 0, 0, 0, kInf}},
        {"[[1,x,2]]", {1}, {0}, {0}},  // an unreadable number counts as 0
        {"[[1,2,nul]]", {1}, {2}, {0}},
        {"[[1,2,", {1}, {2}, {0}},  // "null" must lie inside the text
    };
    for (const Case& c : cases) {
        expectRead(diagramFromJson(c.json), c.dims, c.births, c.deaths, c.json);
    }
}

TEST(DiagramCodec, TextReaderCountsLinesAndNeverTrustsTheCount) {
    struct Case {
        std::string text;
        std::size_t pairs;
    };
    // The first line's count only bounds how many later lines are read: each line, empty or not,
    // uses one up, reading stops at the end of the text, and an unreadable count reads nothing.
    const Case cases[] = {
        {"3\n0 1 2\n1 2 3\n", 2},          // fewer lines than announced
        {"2\n\n0 1 2\n1 2 3\n", 1},        // an empty line uses up a repetition
        {"1 trailing words\n0 1 2\n", 1},  // the rest of the count line is ignored
        {"2\n0 1 2\n1 2 3", 2},            // last line without a newline
        {"-1\n0 1 2\n1 2 3\n", 2},         // a huge count reserves nothing it cannot fill
        {"1000000000000\n0 1 2\n", 1},
        {"99999999999999999999999\n0 1 2\n", 1},
        {"zero\n0 1 2\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deserializeDiagram(c.text, DiagramFormat::TEXT).size(), c.pairs) << c.text;
    }
    // Lines that are not three numbers still add a pair; fields after the
    // first unreadable one are 0. inf and nan read back.
    const Diagram d = deserializeDiagram("5\n3 inf nan\n2 x 7\n 4\n-1 -inf 1e999\n0 0.5\n", DiagramFormat::TEXT);
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].dimension, 3);
    EXPECT_EQ(d[0].birth, kInf);
    EXPECT_TRUE(std::isnan(d[0].death));
    EXPECT_EQ(d[1].dimension, 2);
    EXPECT_EQ(d[1].birth, 0.0);
    EXPECT_EQ(d[1].death, 0.0);
    EXPECT_EQ(d[2].dimension, 4);
    EXPECT_EQ(d[3].birth, -kInf);
    EXPECT_EQ(d[3].death, kInf);
    EXPECT_EQ(d[4].birth, 0.5);
    EXPECT_EQ(d[4].death, 0.0);  // a missing field never borrows from the next line
}

TEST(DiagramCodec, BinaryReaderStaysInsideTheBytes) {
    const std::vector<std::uint8_t> one = serializeDiagramBinary({pair(3, 0.5, 1.5)});
    // The size is 8 bytes of count plus one 20-byte record.
    ASSERT_EQ(one.size(), 28u);
    expectRead(deserializeDiagramBinary(one), {3}, {0.5}, {1.5}, "one pair");
    EXPECT_TRUE(deserializeDiagramBinary(std::vector<std::uint8_t>(one.begin(), one.begin() + 7)).empty());

    // A count beyond the whole records present is malformed: nothing is read.
    std::vector<std::uint8_t> short_record(one.begin(), one.end() - 1);
    EXPECT_TRUE(deserializeDiagramBinary(short_record).empty());
    std::vector<std::uint8_t> huge_count = one;
    // Setting all eight count bytes to 0xFF gives the largest 64-bit count, which the reader must
    // reject against the bytes present.
    for (int i = 0; i < 8; ++i) huge_count[static_cast<std::size_t>(i)] = 0xFF;
    EXPECT_TRUE(deserializeDiagramBinary(huge_count).empty());
    // Extra bytes after the records are ignored.
    std::vector<std::uint8_t> longer = one;
    longer.push_back(9);
    EXPECT_EQ(deserializeDiagramBinary(longer).size(), 1u);
}

}  // namespace
