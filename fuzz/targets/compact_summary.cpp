// The byte form of the compact summary and of its high-dimension extension.

#include <cmath>
#include <vector>

#include "fuzz_target.hpp"
#include "sample_summary.hpp"
#include "summary/compact_summary.hpp"

namespace {

using trelk::summary::CompactSummary;

void readSummary(const std::uint8_t* data, std::size_t size) {
    CompactSummary summary = trelk::fuzz::sampleSummary();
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
    CompactSummary full = trelk::fuzz::sampleSummary();
    CompactSummary plain = trelk::fuzz::sampleSummary();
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
