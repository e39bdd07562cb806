/*
 * Encodes a CompactSummary to and from its packed little-endian byte form, and checks it.
 * serialize writes the pair, Betti and entry lists, each behind a count byte clamped to capacity,
 * then the fixed scalars and a flag byte, and appends serializeExtension's bytes when the flag is
 * set. deserialize reads the same order into a copy and commits it only when every read succeeds,
 * handing the unread tail to deserializeExtension. sizeBytes predicts the serialized length from
 * the same layout constants, and isValid applies range and finiteness rules separately from
 * parsing.
 */
#include "summary/compact_summary.hpp"

#include <algorithm>
#include <cmath>

#include "core/little_endian.hpp"

namespace trelk::summary {

namespace {

using core::appendLittleEndian;
using core::LittleEndianReader;

// 1 + 1 + 1 count bytes, 12 for the three stats, 16 for the two counters, 4 + 2 + 4 for the extra
// fields and 1 flag byte; any change to serialize's scalar tail must change this too.
constexpr std::size_t kFixedBytes = 42;          // three counts, the scalars, the flag
// 1 count byte, 192 bytes for 32 lifetime floats plus 8 complexities and 8 scores, 2 bytes for
// flag and level, and 20 for the five metrics; the Betti values add 2 bytes each on top.
constexpr std::size_t kExtensionFixedBytes = 215;  // count, 48 floats, flag, level, 5 floats

// A producer's count of 12 against a capacity of 10 writes 10 items, and sizeBytes applies the
// same clamp, so the two agree.
std::uint8_t clampCount(std::uint8_t count, std::size_t capacity) {
    return static_cast<std::uint8_t>(std::min<std::size_t>(count, capacity));
}

// Padding bytes keep each pair at 16 bytes and each entry at 8; deserialize skips them without
// reading them.
void appendZeros(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }

// Reads a count byte and refuses a value above the capacity.
bool readCount(LittleEndianReader& in, std::uint8_t& count, std::size_t capacity) {
    return in.read(count) && count <= capacity;
}

bool readFlag(LittleEndianReader& in, bool& flag) {
    std::uint8_t byte = 0;
    if (!in.read(byte)) return false;
    flag = byte != 0;
    return true;
}

template <std::size_t N>
bool readFloats(LittleEndianReader& in, std::array<float, N>& values) {
    return std::all_of(values.begin(), values.end(), [&](float& v) { return in.read(v); });
}

bool isFinite(float x) { return std::isfinite(x); }
bool finiteNonNegative(float x) { return std::isfinite(x) && x >= 0.0f; }
// Positive infinity is accepted for death and lifetime; negative infinity and NaN are not.
bool finiteOrPlusInfinity(float x) { return std::isfinite(x) || (std::isinf(x) && x > 0.0f); }

}  // namespace

std::vector<std::uint8_t> CompactSummary::HighDimExtension::serializeExtension() const {
    std::vector<std::uint8_t> out;
    out.reserve(256);
    const std::uint8_t c = clampCount(highdim_betti_count, kMaxHighdimBetti);
    out.push_back(c);
    for (std::size_t j = 0; j < c; ++j) appendLittleEndian(out, highdim_betti[j]);
    for (const auto& row : highdim_lifetime_stats) {
        for (const float v : row) appendLittleEndian(out, v);
    }
    for (std::size_t d = 0; d < kHighdimDimensions; ++d) {
        appendLittleEndian(out, dimension_complexity[d]);
        appendLittleEndian(out, dimension_scores[d]);
    }
    out.push_back(extension_flag ? 1 : 0);
    out.push_back(extension_level);
    for (const float v : extension_metrics) appendLittleEndian(out, v);
    return out;
}

bool CompactSummary::HighDimExtension::deserializeExtension(const std::vector<std::uint8_t>& bytes) {
    LittleEndianReader in(bytes);
    HighDimExtension parsed = *this;
    // A count above capacity fails before any Betti value is read, so the fixed-size array is
    // never overrun.
    if (!readCount(in, parsed.highdim_betti_count, kMaxHighdimBetti)) return false;
    for (std::size_t j = 0; j < parsed.highdim_betti_count; ++j) {
        if (!in.read(parsed.highdim_betti[j])) return false;
    }
    for (auto& row : parsed.highdim_lifetime_stats) {
        if (!readFloats(in, row)) return false;
    }
    for (std::size_t d = 0; d < kHighdimDimensions; ++d) {
        if (!in.read(parsed.dimension_complexity[d]) || !in.read(parsed.dimension_scores[d])) return false;
    }
    if (!readFlag(in, parsed.extension_flag) || !in.read(parsed.extension_level) ||
        !readFloats(in, parsed.extension_metrics)) {
        return false;
    }
    *this = parsed;
    return true;
}

std::size_t CompactSummary::HighDimExtension::extensionSizeBytes() const {
    return kExtensionFixedBytes + 2 * std::size_t{clampCount(highdim_betti_count, kMaxHighdimBetti)};
}

std::vector<std::uint8_t> CompactSummary::serialize() const {
    std::vector<std::uint8_t> out;
    out.reserve(512);
    const std::uint8_t n = clampCount(pair_count, kMaxPairs);
    out.push_back(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SummaryPair& p = pairs[i];
        appendLittleEndian(out, p.birth);
        appendLittleEndian(out, p.death);
        out.push_back(p.dimension);
        appendZeros(out, 3);
        appendLittleEndian(out, p.lifetime);
    }
    const std::uint8_t m = clampCount(betti_count, kMaxBetti);
    out.push_back(m);
    for (std::size_t j = 0; j < m; ++j) appendLittleEndian(out, betti_numbers[j]);
    const std::uint8_t k = clampCount(entry_count, kMaxEntries);
    out.push_back(k);
    for (std::size_t j = 0; j < k; ++j) {
        appendLittleEndian(out, entries[j].value);
        appendLittleEndian(out, entries[j].code);
        appendZeros(out, 2);
    }
    for (const float v : stats) appendLittleEndian(out, v);
    for (const std::uint64_t v : counters) appendLittleEndian(out, v);
    appendLittleEndian(out, extra_value);
    appendLittleEndian(out, extra_code);
    appendLittleEndian(out, extra_score);
    out.push_back(has_highdim_extension ? 1 : 0);
    // The extension bytes follow the flag directly, with no length prefix; deserialize relies on
    // this by parsing everything after the flag as the extension.
    if (has_highdim_extension) {
        const std::vector<std::uint8_t> extension = highdim_extension.serializeExtension();
        out.insert(out.end(), extension.begin(), extension.end());
    }
    return out;
}

bool CompactSummary::deserialize(const std::vector<std::uint8_t>& bytes) {
    LittleEndianReader in(bytes);
    CompactSummary parsed = *this;
    if (!readCount(in, parsed.pair_count, kMaxPairs)) return false;
    for (std::size_t i = 0; i < parsed.pair_count; ++i) {
        SummaryPair& p = parsed.pairs[i];
        // Field order and the 3-byte skip must mirror serialize exactly, since the format carries
        // no tags.
        if (!in.read(p.birth) || !in.read(p.death) || !in.read(p.dimension) || !in.skip(3) ||
            !in.read(p.lifetime)) {
            return false;
        }
    }
    if (!readCount(in, parsed.betti_count, kMaxBetti)) return false;
    for (std::size_t j = 0; j < parsed.betti_count; ++j) {
        if (!in.read(parsed.betti_numbers[j])) return false;
    }
    if (!readCount(in, parsed.entry_count, kMaxEntries)) return false;
    for (std::size_t j = 0; j < parsed.entry_count; ++j) {
        if (!in.read(parsed.entries[j].value) || !in.read(parsed.entries[j].code) || !in.skip(2)) return false;
    }
    if (!readFloats(in, parsed.stats) || !in.read(parsed.counters[0]) || !in.read(parsed.counters[1]) ||
        !in.read(parsed.extra_value) || !in.read(parsed.extra_code) || !in.read(parsed.extra_score) ||
        !readFlag(in, parsed.has_highdim_extension)) {
        return false;
    }
    // The extension is parsed from a copy of the remaining bytes; a flag byte of zero leaves the
    // extension member as it was in the copy.
    if (parsed.has_highdim_extension &&
        !parsed.highdim_extension.deserializeExtension(
            std::vector<std::uint8_t>(in.current(), in.current() + in.remaining()))) {
        return false;
    }
    *this = parsed;
    return true;
}

std::size_t CompactSummary::sizeBytes() const {
    // Example: 2 pairs, 3 Betti numbers and 1 entry give 42 + 32 + 6 + 8 = 88 bytes, matching what
    // serialize produces.
    std::size_t size = kFixedBytes + 16 * std::size_t{clampCount(pair_count, kMaxPairs)} +
                       2 * std::size_t{clampCount(betti_count, kMaxBetti)} +
                       8 * std::size_t{clampCount(entry_count, kMaxEntries)};
    if (has_highdim_extension) size += highdim_extension.extensionSizeBytes();
    return size;
}

bool CompactSummary::isValid() const {
    // Counts are checked raw here, whereas serialize clamps them, so an over-capacity count is
    // invalid yet still serializes.
    if (pair_count > kMaxPairs || betti_count > kMaxBetti || entry_count > kMaxEntries) return false;
    if (!std::all_of(stats.begin(), stats.end(), isFinite) || !isFinite(extra_score)) return false;
    for (std::size_t i = 0; i < pair_count; ++i) {
        const SummaryPair& p = pairs[i];
        if (!isFinite(p.birth) || !finiteOrPlusInfinity(p.death) || !finiteOrPlusInfinity(p.lifetime)) return false;
        // Birth 2 with death 1 fails; an infinite death passes, since only finite deaths are
        // compared.
        if (isFinite(p.death) && p.death < p.birth) return false;
        if (isFinite(p.lifetime) && p.lifetime < 0.0f) return false;
    }
    for (std::size_t j = 0; j < entry_count; ++j) {
        if (!isFinite(entries[j].value)) return false;
    }
    if (!has_highdim_extension) return true;
    const HighDimExtension& ext = highdim_extension;
    if (ext.highdim_betti_count > kMaxHighdimBetti) return false;
    // The first extension metric is excluded from this check and may be negative or non-finite.
    if (!std::all_of(ext.extension_metrics.begin() + 1, ext.extension_metrics.end(), finiteNonNegative)) {
        return false;
    }
    for (const auto& row : ext.highdim_lifetime_stats) {
        // Only the first three values of each lifetime row must be finite and non-negative; the
        // fourth value, the dimension scores, the level and the Betti values are not checked.
        if (!std::all_of(row.begin(), row.begin() + 3, finiteNonNegative)) return false;
    }
    return std::all_of(ext.dimension_complexity.begin(), ext.dimension_complexity.end(), finiteNonNegative);
}

bool CompactSummary::isUnderSizeLimit() const { return sizeBytes() <= kSizeLimit; }

void CompactSummary::setHighdimExtension(const HighDimExtension& extension) {
    highdim_extension = extension;
    has_highdim_extension = true;
}

void CompactSummary::clearHighdimExtension() {
    highdim_extension = HighDimExtension{};
    has_highdim_extension = false;
}

std::uint16_t CompactSummary::getHighdimBetti(std::uint8_t i) const {
    // Indices at or past the count, or past capacity, read as 0 rather than as leftover array
    // contents.
    if (i >= highdim_extension.highdim_betti_count || i >= kMaxHighdimBetti) return 0;
    return highdim_extension.highdim_betti[i];
}

const std::array<float, 4>& CompactSummary::getLifetimeStats(std::uint8_t d) const {
    // A static zero row lets an out-of-range dimension return a reference that stays valid after
    // the call.
    static constexpr std::array<float, 4> kZeroRow{};
    return d < kHighdimDimensions ? highdim_extension.highdim_lifetime_stats[d] : kZeroRow;
}

float CompactSummary::getDimensionComplexity(std::uint8_t d) const {
    return d < kHighdimDimensions ? highdim_extension.dimension_complexity[d] : 0.0f;
}

}  // namespace trelk::summary
