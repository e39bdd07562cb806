#pragma once

#include <cstdint>

#include "core/steady_clock.hpp"

// Time arithmetic of the feature cache and its eviction policy. Timestamps and
// windows are signed 64-bit nanosecond counts that callers choose freely (from
// Python too), so differences are taken without signed overflow.
namespace trelk::cache {

// Expiry compares entry timestamps against the steady clock's reading.
using core::steadyNowNs;

// |a − b|, exact for every pair of signed 64-bit values.
constexpr std::uint64_t distanceNs(std::int64_t a, std::int64_t b) {
    const auto ua = static_cast<std::uint64_t>(a);
    const auto ub = static_cast<std::uint64_t>(b);
    return a >= b ? ua - ub : ub - ua;
}

// |a − b| < window; never true for a window of 0 or below.
constexpr bool withinWindow(std::int64_t a, std::int64_t b, std::int64_t window) {
    return window > 0 && distanceNs(a, b) < static_cast<std::uint64_t>(window);
}

// (later − earlier) > limit as signed values, exact where the difference itself
// would overflow.
constexpr bool elapsedExceeds(std::int64_t later, std::int64_t earlier, std::int64_t limit) {
    const std::uint64_t d = distanceNs(later, earlier);
    if (later >= earlier) return limit < 0 || d > static_cast<std::uint64_t>(limit);
    // The difference is −d: −d > limit holds only for a limit below −d.
    return limit < 0 && d < 0 - static_cast<std::uint64_t>(limit);
}

}  // namespace trelk::cache
