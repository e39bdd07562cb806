#pragma once

#include <cstdint>
#include <vector>

#include "cache/feature_cache.hpp"

namespace trelk::cache {

// Judges entries by age and recency of access. Holds only the maximum age and
// no lock: updateAccess writes the entry it is given, which the caller guards.
class LRUEvictionPolicy {
public:
    using FeatureEntry = FeatureCache::FeatureEntry;

    explicit LRUEvictionPolicy(std::int64_t max_age_ns) : max_age_ns_(max_age_ns) {}

    // (steady-clock now − entry.timestamp_ns) > the maximum age, as signed values
    // (exact where the difference would overflow).
    bool shouldEvict(const FeatureEntry& entry) const;
    // access_count + 1 (wrapping at 2^32) and last_access_ns = steady-clock now.
    void updateAccess(FeatureEntry& entry);
    // Positions of the min(count, size) least recently accessed entries, ordered
    // by last_access_ns and then by position.
    std::vector<std::uint64_t> getEvictionCandidates(const std::vector<FeatureEntry>& entries,
                                                     std::uint64_t count) const;

private:
    std::int64_t max_age_ns_;
};

}  // namespace trelk::cache
