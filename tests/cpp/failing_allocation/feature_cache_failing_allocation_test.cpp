// A feature cache that runs out of memory at any allocation of a put or a
// lookup throws std::bad_alloc and is left as it was: no half-made ring in the
// symbol table, no half-stored entry in a ring.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cache/feature_cache.hpp"
#include "cache/feature_cache_probe.hpp"
#include "failing_allocation/failing_new.hpp"

namespace {

using trelk::cache::FeatureCache;
using trelk::testing::cacheConfig;
using trelk::testing::failEachAllocation;
using trelk::testing::slotOrder;
using trelk::testing::stampsUpTo;
using Features = std::vector<float>;
using Subject = std::unique_ptr<FeatureCache>;

// Statistics and the live entries of symbols 1 and 9 in slot order.
std::string describe(const FeatureCache& c) {
    const auto stats = c.getStats();
    std::ostringstream out;
    out << "entries " << stats.total_entries << ", accesses " << stats.accesses << ", hit rate " << stats.hit_rate
        << ", evictions " << stats.evictions;
    for (const std::int64_t symbol : {1, 9}) {
        out << "; symbol " << symbol << ":";
        for (const std::int64_t t : slotOrder(c, symbol, stampsUpTo(20))) out << ' ' << t;
    }
    return out.str();
}

// Symbol 1 holds entries stamped 2, 4, 6 (slot order), with one hit counted;
// a window of 1 tells them apart.
Subject threeEntries() {
    auto c = std::make_unique<FeatureCache>(cacheConfig(8, 1));
    for (const std::int64_t t : {2, 4, 6}) c->putFeature(1, t, {static_cast<float>(t)});
    Features out;
    c->getFeature(1, 4, out);
    return c;
}

// Every operation that creates the ring of the unknown symbol 9.
const std::vector<std::pair<const char*, std::function<void(FeatureCache&)>>> kCreating = {
    {"getFeature", [](FeatureCache& c) { Features out; c.getFeature(9, 2, out); }},
    {"getLatestFeature", [](FeatureCache& c) { Features out; std::int64_t ts = 0; c.getLatestFeature(9, out, ts); }},
    {"getFeaturesBatch",
     [](FeatureCache& c) {
         std::vector<Features> features;
         std::vector<bool> found;
         c.getFeaturesBatch({9}, {2}, features, found);
     }},
    {"putFeature", [](FeatureCache& c) { c.putFeature(9, 8, {8.0f, 8.5f}); }},
    {"putFeaturesBatch", [](FeatureCache& c) { c.putFeaturesBatch({9}, {8}, {{8.0f, 8.5f}}); }},
};

// What went wrong while failing each allocation of every creating operation,
// one line per fault; empty when nothing did.
std::string failEachAllocationOfARingCreation() {
    const std::string before = describe(*threeEntries());
    std::ostringstream faults;
    for (const auto& [name, op] : kCreating) {
        const std::size_t allocations = failEachAllocation(
            threeEntries, [&](Subject& c) { op(*c); },
            [&](Subject& c, bool threw) {
                if (!threw) faults << name << ": a failed allocation was not reported\n";
                const std::string after = describe(*c);
                if (after != before) faults << name << ": left " << after << " instead of " << before << "\n";
                // Both evictions walk every ring of the table.
                c->evictLru(1);
                c->evictExpired();
                if (c->getStats().evictions != 3) faults << name << ": the evictions missed entries\n";
            });
        // At least the ring and its place in the table.
        if (allocations < 2) faults << name << ": only " << allocations << " allocations\n";
    }
    return faults.str();
}

TEST(FeatureCacheFailedAllocation, RingCreationLeavesTheTableAsItWas) {
    // An empty place left in the table used to crash the walks of getStats and
    // the evictions, so the failures run in a child process, which reports
    // what went wrong on its standard error.
    EXPECT_EXIT(
        {
            const std::string faults = failEachAllocationOfARingCreation();
            std::fputs(faults.c_str(), stderr);
            std::exit(faults.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A put into an existing ring, failing at each of its allocations (the copy of
// the features, room for a new slot): nothing is stored, nothing counted. The
// rings are caught while they fill (their slots growing), full, and refilling
// after a truncation or a clear.
TEST(FeatureCacheFailedAllocation, PutLeavesTheRingAsItWas) {
    struct Case {
        int puts;
        char then;  // 'l' evictLru(2), 'c' clearSymbol(1), '-' nothing
    };
    const Case cases[] = {{1, '-'}, {2, '-'}, {3, '-'}, {4, '-'}, {5, '-'}, {6, '-'}, {7, '-'},
                          {5, 'l'}, {7, 'l'}, {6, 'c'}};
    for (const Case& k : cases) {
        const auto setup = [&] {
            auto c = std::make_unique<FeatureCache>(cacheConfig(5, 1));
            for (int i = 1; i <= k.puts; ++i) c->putFeature(1, 2 * i, {static_cast<float>(i)});
            if (k.then == 'l') c->evictLru(2);
            if (k.then == 'c') c->clearSymbol(1);
            return c;
        };
        const std::string before = describe(*setup());
        const std::int64_t next = 2 * (k.puts + 1);
        const std::size_t allocations = failEachAllocation(
            setup, [&](Subject& c) { c->putFeature(1, next, {1.0f, 2.0f}); },
            [&](Subject& c, bool threw) {
                EXPECT_TRUE(threw);
                EXPECT_EQ(describe(*c), before) << k.puts << " puts, then " << k.then;
            });
        EXPECT_GE(allocations, 1u);
    }
}

}  // namespace
