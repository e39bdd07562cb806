#pragma once

// A compact summary with every field in use, pairs, Betti numbers and entries
// at their capacity and the high-dimension extension set: the targets that
// read summaries write it as a seed input and read into it.

#include <limits>

#include "summary/compact_summary.hpp"

namespace trelk::fuzz {

inline summary::CompactSummary sampleSummary() {
    using summary::CompactSummary;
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

}  // namespace trelk::fuzz
