/*
 * Tests the compact summary's byte form, deserialization, validity rules and bounded accessors.
 * Fixture rows are read by Tokens, which parses integers as decimal and reals as hex bit patterns,
 * and fromTokens fills a summary in field order. everyField and sameBits compare two summaries on
 * every stored value, including slots beyond the counts. They do this by raising each count to
 * capacity before serializing, so the checks can prove that a refused or partial deserialize
 * changed nothing it should not have.
 */
#include "summary/compact_summary.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/test_support.hpp"

namespace {

using trelk::summary::CompactSummary;
using Bytes = std::vector<std::uint8_t>;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reads the tokens of one fixture line in their documented order.
class Tokens {
public:
    explicit Tokens(const std::vector<std::string>& row) : row_(row) {}
    unsigned long long integer() { return std::stoull(row_.at(at_++)); }
    // The token is a 32-bit pattern in hex, bit_cast to float, so exact values and NaN payloads
    // survive without decimal rounding.
    float real() { return std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(row_.at(at_++), nullptr, 16))); }
    const std::string& last() const { return row_.back(); }
    // True when exactly one token remains, the hex byte string that ends each row.
    bool onlyLastLeft() const { return at_ + 1 == row_.size(); }

private:
    const std::vector<std::string>& row_;
    std::size_t at_ = 0;
};

// Tokens are consumed in field order: counted arrays read only as many items as their count, fixed
// arrays are read in full, and extension fields are read only when the flag token is non-zero.
CompactSummary fromTokens(Tokens& t) {
    CompactSummary s;
    s.pair_count = static_cast<std::uint8_t>(t.integer());
    for (std::size_t i = 0; i < s.pair_count; ++i) {
        s.pairs[i].birth = t.real();
        s.pairs[i].death = t.real();
        s.pairs[i].dimension = static_cast<std::uint8_t>(t.integer());
        s.pairs[i].lifetime = t.real();
    }
    s.betti_count = static_cast<std::uint8_t>(t.integer());
    for (std::size_t j = 0; j < s.betti_count; ++j) s.betti_numbers[j] = static_cast<std::uint16_t>(t.integer());
    s.entry_count = static_cast<std::uint8_t>(t.integer());
    for (std::size_t j = 0; j < s.entry_count; ++j) {
        s.entries[j].value = t.real();
        s.entries[j].code = static_cast<std::uint16_t>(t.integer());
    }
    for (float& x : s.stats) x = t.real();
    for (std::uint64_t& x : s.counters) x = t.integer();
    s.extra_value = t.real();
    s.extra_code = static_cast<std::uint16_t>(t.integer());
    s.extra_score = t.real();
    s.has_highdim_extension = t.integer() != 0;
    if (s.has_highdim_extension) {
        auto& e = s.highdim_extension;
        e.highdim_betti_count = static_cast<std::uint8_t>(t.integer());
        for (std::size_t j = 0; j < e.highdim_betti_count; ++j) e.highdim_betti[j] = static_cast<std::uint16_t>(t.integer());
        for (auto& row : e.highdim_lifetime_stats) {
            for (float& x : row) x = t.real();
        }
        for (float& x : e.dimension_complexity) x = t.real();
        for (float& x : e.dimension_scores) x = t.real();
        e.extension_flag = t.integer() != 0;
        e.extension_level = static_cast<std::uint8_t>(t.integer());
        for (float& x : e.extension_metrics) x = t.real();
    }
    return s;
}

// Every field of a summary, bit for bit (NaN payloads included): the byte form
// with all counts raised to their capacity, followed by the real counts.
Bytes everyField(CompactSummary s) {
    // The real counts are saved before being overwritten and appended at the end, so summaries
    // that differ only in a count still compare unequal.
    const Bytes counts{s.pair_count, s.betti_count, s.entry_count, s.has_highdim_extension,
                       s.highdim_extension.highdim_betti_count};
    // At capacity, serialize writes every array slot, so values beyond the real counts also land
    // in the bytes; s is a by-value copy, so the caller's summary is untouched.
    s.pair_count = CompactSummary::kMaxPairs;
    s.betti_count = CompactSummary::kMaxBetti;
    s.entry_count = CompactSummary::kMaxEntries;
    s.has_highdim_extension = true;
    s.highdim_extension.highdim_betti_count = CompactSummary::kMaxHighdimBetti;
    Bytes out = s.serialize();
    out.insert(out.end(), counts.begin(), counts.end());
    return out;
}

// Comparing bytes makes identical NaNs equal, which float == would not.
bool sameBits(const CompactSummary& a, const CompactSummary& b) { return everyField(a) == everyField(b); }

CompactSummary onePair() {
    CompactSummary s;
    s.pair_count = 1;
    // Birth 0.5, infinite death and infinite lifetime, dimension 1; the validity cases start from
    // this.
    s.pairs[0] = {0.5f, kInf, 1, kInf};
    return s;
}

TEST(CompactSummary, ByteFormMatchesThePackedReference) {
    const auto rows = trelk::testing::readFixture("compact_summary_bytes.txt");
    ASSERT_EQ(rows.size(), 7u);
    for (const auto& row : rows) {
        Tokens t(row);
        const CompactSummary s = fromTokens(t);
        ASSERT_TRUE(t.onlyLastLeft());
        const Bytes expected = trelk::testing::fromHex(t.last());
        // The serialized bytes must match the fixture's hex exactly, and deserializing those bytes
        // must reproduce every field.
        EXPECT_EQ(trelk::testing::toHex(s.serialize()), t.last());
        EXPECT_EQ(s.sizeBytes(), expected.size());
        EXPECT_TRUE(s.isUnderSizeLimit());

        CompactSummary back;
        ASSERT_TRUE(back.deserialize(expected));
        EXPECT_TRUE(sameBits(back, s)) << t.last();
        if (s.has_highdim_extension) {
            EXPECT_EQ(s.highdim_extension.extensionSizeBytes(), s.highdim_extension.serializeExtension().size());
        }
    }
}

TEST(CompactSummary, DefaultAndOnePairLengths) {
    const CompactSummary empty;
    const Bytes bytes = empty.serialize();
    // The default summary serializes to 42 zero bytes, and one pair adds 16.
    EXPECT_EQ(bytes, Bytes(42, 0));
    EXPECT_TRUE(empty.isValid());

    const CompactSummary pair = onePair();
    EXPECT_EQ(pair.serialize().size(), 58u);
    EXPECT_TRUE(pair.isValid());

    CompactSummary with_extension;
    CompactSummary::HighDimExtension e;
    e.highdim_betti_count = 3;
    with_extension.setHighdimExtension(e);
    EXPECT_EQ(with_extension.serialize().size(), 263u);
    // Clearing drops the flag and resets the extension's Betti count, so the form returns to the
    // 42 zero bytes.
    with_extension.clearHighdimExtension();
    EXPECT_EQ(with_extension.serialize(), Bytes(42, 0));
    EXPECT_EQ(with_extension.highdim_extension.highdim_betti_count, 0);
}

TEST(CompactSummary, DeserializeRefusesMalformedInputAndChangesNothing) {
    CompactSummary full = onePair();
    full.betti_count = 2;
    full.betti_numbers = {7, 8, 0, 0, 0};
    full.entry_count = 1;
    full.entries[0] = {2.5f, 9};
    CompactSummary::HighDimExtension e;
    e.highdim_betti_count = 2;
    e.highdim_betti = {1, 2};
    full.setHighdimExtension(e);
    const Bytes bytes = full.serialize();

    // A target with different content everywhere, so any partial write shows.
    CompactSummary target;
    target.pair_count = 3;
    target.pairs.fill({9.0f, 9.0f, 9, 9.0f});
    target.stats = {4.0f, 4.0f, 4.0f};
    target.highdim_extension.extension_level = 77;
    const CompactSummary before = target;
    // Every strict prefix, the empty one included, must be refused and leave target bit-identical,
    // so deserialize has to check the whole input before writing any field.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(target.deserialize(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)))) << cut;
        EXPECT_TRUE(sameBits(target, before)) << "prefix of " << cut << " bytes changed the summary";
    }

    Bytes over_capacity(42, 0);
    // Byte 0 is the pair count, byte 1 the Betti count and byte 2 the entry count; each value here
    // is one above the capacity the clamping test shows (10 pairs, 5 Betti, 10 entries).
    over_capacity[0] = 11;
    EXPECT_FALSE(target.deserialize(over_capacity));
    Bytes too_many_betti = CompactSummary{}.serialize();
    too_many_betti[1] = 6;
    EXPECT_FALSE(target.deserialize(too_many_betti));
    Bytes too_many_entries = CompactSummary{}.serialize();
    too_many_entries[2] = 11;
    EXPECT_FALSE(target.deserialize(too_many_entries));
    Bytes extension_count = bytes;
    // The extension starts after the 42 base bytes and the pair, Betti numbers and entry held by
    // full; 9 exceeds the capacity of 8.
    extension_count[42 + 16 + 4 + 8] = 9;  // the extension's Betti count
    EXPECT_FALSE(target.deserialize(extension_count));
    EXPECT_TRUE(sameBits(target, before));

    // Empty input to deserializeExtension is refused.
    EXPECT_FALSE(e.deserializeExtension({}));
}

TEST(CompactSummary, DeserializeKeepsWhatTheCountsDoNotCover) {
    CompactSummary target;
    target.pairs[5].birth = 3.0f;
    target.highdim_extension.extension_level = 5;

    Bytes bytes = onePair().serialize();
    bytes.insert(bytes.end(), {1, 2, 3});  // trailing bytes are ignored
    // Only the slots the new counts cover are written, so pairs[5] keeps 3.0 and, with the flag
    // clear, extension_level keeps 5.
    ASSERT_TRUE(target.deserialize(bytes));
    EXPECT_EQ(target.pair_count, 1);
    EXPECT_EQ(target.pairs[0].birth, 0.5f);
    EXPECT_EQ(target.pairs[5].birth, 3.0f);
    EXPECT_FALSE(target.has_highdim_extension);
    EXPECT_EQ(target.highdim_extension.extension_level, 5);

    // Any non-zero flag byte announces an extension, which must then follow.
    Bytes flagged = CompactSummary{}.serialize();
    // The last byte of the default form is the extension flag.
    flagged.back() = 7;
    EXPECT_FALSE(target.deserialize(flagged));
    const Bytes extension = CompactSummary::HighDimExtension{}.serializeExtension();
    flagged.insert(flagged.end(), extension.begin(), extension.end());
    ASSERT_TRUE(target.deserialize(flagged));
    EXPECT_TRUE(target.has_highdim_extension);
    // The appended default extension overwrites extension_level with 0.
    EXPECT_EQ(target.highdim_extension.extension_level, 0);
}

TEST(CompactSummary, CountsAboveCapacityAreWrittenClamped) {
    CompactSummary s;
    s.pair_count = 200;
    s.betti_count = 9;
    s.entry_count = 255;
    s.highdim_extension.highdim_betti_count = 30;
    s.has_highdim_extension = true;
    const Bytes bytes = s.serialize();
    // Serialization clamps each count to capacity (10 pairs, 5 Betti, 10 entries, 8
    // high-dimensional Betti), so 523 bytes still passes the size limit.
    EXPECT_EQ(bytes.size(), 523u);
    EXPECT_EQ(s.sizeBytes(), 523u);
    EXPECT_TRUE(s.isUnderSizeLimit());
    // isValid judges the raw counts, so counts above capacity make the summary invalid even though
    // they are written clamped.
    EXPECT_FALSE(s.isValid());
    EXPECT_EQ(bytes[0], 10);

    CompactSummary back;
    ASSERT_TRUE(back.deserialize(bytes));
    EXPECT_EQ(back.pair_count, 10);
    EXPECT_EQ(back.betti_count, 5);
    EXPECT_EQ(back.entry_count, 10);
    EXPECT_EQ(back.highdim_extension.highdim_betti_count, 8);
    // With a raw count of 30, index 9 lies past the 8-slot array, and the accessor returns 0.
    EXPECT_EQ(s.getHighdimBetti(9), 0);  // never read past the array
}

TEST(CompactSummary, ValidityRules) {
    struct Case {
        const char* what;
        void (*change)(CompactSummary&);
        bool valid;
    };
    // Rules shown case by case: birth must be finite; a finite death must be at least birth, while
    // NaN and -inf deaths fail; lifetime must be non-negative and not NaN. Only pairs and entries
    // within their counts are checked, stats must be finite, and extra_score, unlike extra_value,
    // may not be NaN. Extension fields are checked only when the flag is set.
    const Case cases[] = {
        {"finite death below birth", [](CompactSummary& s) { s.pairs[0].death = 0.25f; }, false},
        {"death equal to birth", [](CompactSummary& s) { s.pairs[0].death = 0.5f; }, true},
        {"NaN death", [](CompactSummary& s) { s.pairs[0].death = kNaN; }, false},
        {"-inf death", [](CompactSummary& s) { s.pairs[0].death = -kInf; }, false},
        {"infinite birth", [](CompactSummary& s) { s.pairs[0].birth = kInf; }, false},
        {"negative lifetime", [](CompactSummary& s) { s.pairs[0].lifetime = -1.0f; }, false},
        {"NaN lifetime", [](CompactSummary& s) { s.pairs[0].lifetime = kNaN; }, false},
        {"bad pair beyond the count", [](CompactSummary& s) { s.pairs[1].death = kNaN; }, true},
        {"infinite stat", [](CompactSummary& s) { s.stats[2] = kInf; }, false},
        {"NaN extra score", [](CompactSummary& s) { s.extra_score = kNaN; }, false},
        {"NaN extra value", [](CompactSummary& s) { s.extra_value = kNaN; }, true},
        {"NaN entry value",
         [](CompactSummary& s) {
             s.entry_count = 1;
             s.entries[0].value = kNaN;
         },
         false},
        {"too many pairs", [](CompactSummary& s) { s.pair_count = 11; }, false},
        {"bad extension ignored without the flag",
         [](CompactSummary& s) { s.highdim_extension.dimension_complexity[7] = -1.0f; }, true},
        {"negative complexity",
         [](CompactSummary& s) {
             s.has_highdim_extension = true;
             s.highdim_extension.dimension_complexity[7] = -1.0f;
         },
         false},
        {"NaN in a lifetime stat's first three columns",
         [](CompactSummary& s) {
             s.has_highdim_extension = true;
             s.highdim_extension.highdim_lifetime_stats[3][2] = kNaN;
         },
         false},
        {"fourth lifetime column, scores and metric 0 are free",
         [](CompactSummary& s) {
             s.has_highdim_extension = true;
             s.highdim_extension.highdim_lifetime_stats[3][3] = -kInf;
             s.highdim_extension.dimension_scores[0] = kNaN;
             s.highdim_extension.extension_metrics[0] = -5.0f;
         },
         true},
        {"negative metric 4",
         [](CompactSummary& s) {
             s.has_highdim_extension = true;
             s.highdim_extension.extension_metrics[4] = -5.0f;
         },
         false},
        {"too many high-dimensional Betti numbers",
         [](CompactSummary& s) {
             s.has_highdim_extension = true;
             s.highdim_extension.highdim_betti_count = 9;
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh onePair, so changes never accumulate between cases.
        CompactSummary s = onePair();
        c.change(s);
        EXPECT_EQ(s.isValid(), c.valid) << c.what;
    }
}

TEST(CompactSummary, DimensionAccessorsStayInBounds) {
    CompactSummary s;
    CompactSummary::HighDimExtension e;
    e.highdim_betti_count = 3;
    e.highdim_betti = {4, 5, 6, 7, 8};
    e.highdim_lifetime_stats[7] = {1, 2, 3, 4};
    e.dimension_complexity[7] = 2.5f;
    // Betti access is bounded by the count, so index 3 gives 0 although the array holds 7 there.
    // Lifetime stats and complexity are bounded by array size, so index 9 yields zeros.
    s.highdim_extension = e;  // the accessors read it whatever the flag
    EXPECT_EQ(s.getHighdimBetti(2), 6);
    EXPECT_EQ(s.getHighdimBetti(3), 0);
    EXPECT_EQ(s.getHighdimBetti(5), 0);
    EXPECT_EQ(s.getLifetimeStats(7)[3], 4.0f);
    EXPECT_EQ(s.getLifetimeStats(9), (std::array<float, 4>{}));
    EXPECT_EQ(s.getDimensionComplexity(7), 2.5f);
    EXPECT_EQ(s.getDimensionComplexity(8), 0.0f);
}

}  // namespace
