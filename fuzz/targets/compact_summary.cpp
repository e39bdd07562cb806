// The byte form of the compact summary and of its high-dimension extension.

#include <cmath>
#include <limits>
#include <vector>

#include "fuzz_target.hpp"
#include "summary/compact_summary.hpp"

namespace {

using trelk::summary::CompactSummary;

CompactSummary fullSummary() {
    CompactSummary s;
    s.pair_count = CompactSummary::kMaxPairs;
    for (std::size_t i = 0; i < s.pairs.size(); ++i) {
        const float birth = 0.5f * static_cast<float>(i);
        s.pairs[i] = {birth, birth + 1.0f, static_cast<std::uint8_t>(i % 3), 1.0f};
    }
    s.pairs[0].death = s.pairs[0].lifetime = std::numeric_limits<float>::infinity();
    s.betti_count = CompactSummary::kMaxBetti;
    s.betti_numbers = {1, 2, 0, 4, 65535};
    s.entry_count = 3;
    s.entries[0] = {0.25f, 7};
    s.entries[2] = {-3.5f, 65535};
    s.stats = {1.0f, 2.0f, 3.0f};
    s.counters = {42, ~0ULL};
    s.extra_value = 9.0f;
    s.extra_code = 3;
    s.extra_score = 0.75f;
    CompactSummary::HighDimExtension ext;
    ext.highdim_betti_count = CompactSummary::kMaxHighdimBetti;
    for (std::size_t d = 0; d < CompactSummary::kHighdimDimensions; ++d) {
        ext.highdim_betti[d] = static_cast<std::uint16_t>(d * 3);
        ext.highdim_lifetime_stats[d] = {1.0f, 2.0f, 3.0f, static_cast<float>(d)};
        ext.dimension_complexity[d] = static_cast<float>(d) / 8.0f;
        ext.dimension_scores[d] = -static_cast<float>(d);
    }
    ext.extension_flag = true;
    ext.extension_level = 2;
    ext.extension_metrics = {-1.0f, 0.0f, 1.0f, 2.0f, 3.0f};
    s.setHighdimExtension(ext);
    return s;
}

void readSummary(const std::uint8_t* data, std::size_t size) {
    CompactSummary summary = fullSummary();
    const auto before = summary.serialize();
    if (!summary.deserialize(std::vector<std::uint8_t>(data, data + size))) {
        TRELK_FUZZ_REQUIRE(summary.serialize() == before);  // all or nothing
        return;
    }
    // The form read has the size the summary reports, within the budget, and
    // writing and reading it again changes nothing.
    const auto written = summary.serialize();
    TRELK_FUZZ_REQUIRE(written.size() == summary.sizeBytes() && written.size() <= size);
    TRELK_FUZZ_REQUIRE(summary.isUnderSizeLimit());
    CompactSummary again;
    TRELK_FUZZ_REQUIRE(again.deserialize(written) && again.serialize() == written);

    summary.isValid();
    for (std::uint8_t d = 0; d <= CompactSummary::kHighdimDimensions; ++d) {
        summary.getHighdimBetti(d);
        summary.getLifetimeStats(d);
        summary.getDimensionComplexity(d);
    }
}

std::vector<trelk::fuzz::Seed> writtenSummaries() {
    CompactSummary empty;
    CompactSummary full = fullSummary();
    CompactSummary plain = fullSummary();
    plain.clearHighdimExtension();
    plain.pair_count = 1;
    plain.stats[1] = std::nanf("");
    auto seed = [](const char* name, const CompactSummary& s) {
        const auto bytes = s.serialize();
        return trelk::fuzz::Seed{name, std::vector<unsigned char>(bytes.begin(), bytes.end())};
    };
    return {seed("empty", empty), seed("full", full), seed("no_extension", plain)};
}

}  // namespace

TRELK_FUZZ_TARGET(compact_summary, readSummary, writtenSummaries);
