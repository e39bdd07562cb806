/*
 * Answers age and recency questions about cache entries against the steady clock: shouldEvict
 * compares an entry's write timestamp with the maximum age, updateAccess stamps an access, and
 * getEvictionCandidates ranks entries by last access without changing them.
 */
#include "cache/lru_eviction_policy.hpp"

#include <algorithm>
#include <utility>

#include "cache/steady_time.hpp"

namespace trelk::cache {

bool LRUEvictionPolicy::shouldEvict(const FeatureEntry& entry) const {
    return elapsedExceeds(steadyNowNs(), entry.timestamp_ns, max_age_ns_);
}

void LRUEvictionPolicy::updateAccess(FeatureEntry& entry) {
    ++entry.access_count;
    entry.last_access_ns = steadyNowNs();
}

std::vector<std::uint64_t> LRUEvictionPolicy::getEvictionCandidates(const std::vector<FeatureEntry>& entries,
                                                                    std::uint64_t count) const {
    std::vector<std::pair<std::int64_t, std::uint64_t>> order;
    order.reserve(entries.size());
    // Pairing each last-access time with its position makes ties sort by position: last accesses
    // 50, 10, 10 with count 2 give positions 1, 2.
    for (std::uint64_t i = 0; i < entries.size(); ++i) order.emplace_back(entries[i].last_access_ns, i);
    const std::uint64_t take = std::min<std::uint64_t>(count, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end());
    std::vector<std::uint64_t> positions(take);
    for (std::uint64_t i = 0; i < take; ++i) positions[i] = order[i].second;
    return positions;
}

}  // namespace trelk::cache
