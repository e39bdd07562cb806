#pragma once

// Looking into a feature cache from tests: configurations without a shared
// segment, and the live entries of a ring in slot order.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "cache/feature_cache.hpp"

namespace trelk::testing {

using CacheConfig = cache::FeatureCache::CacheConfig;
using Stamps = std::vector<std::int64_t>;

inline CacheConfig cacheConfig(std::uint64_t max_entries, std::int64_t ttl_ns) {
    CacheConfig c;
    c.max_entries = max_entries;
    c.ttl_ns = ttl_ns;
    c.enable_shared_memory = false;
    return c;
}

// The live entries of a symbol's ring in slot order, named by their timestamps
// (which must be at least 2 apart, with a ttl of 1 so a request matches one
// entry exactly): getFeaturePtr hands out addresses into the ring's slots.
inline Stamps slotOrder(const cache::FeatureCache& c, std::int64_t symbol, const Stamps& candidates) {
    std::vector<std::pair<const void*, std::int64_t>> present;
    for (std::int64_t t : candidates) {
        if (const auto* e = c.getFeaturePtr(symbol, t)) present.emplace_back(e, t);
    }
    std::sort(present.begin(), present.end(), [](const auto& a, const auto& b) {
        return std::less<const void*>()(a.first, b.first);
    });
    Stamps order;
    for (const auto& p : present) order.push_back(p.second);
    return order;
}

// 2, 4, … 2n: stamps that slotOrder tells apart.
inline Stamps stampsUpTo(std::int64_t n) {
    Stamps s;
    for (std::int64_t t = 2; t <= 2 * n; t += 2) s.push_back(t);
    return s;
}

}  // namespace trelk::testing
