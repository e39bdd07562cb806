/*
 * Tests the fixed-capacity ring buffer and the LRU eviction policy. The buffer takes pushes until
 * full and refuses the rest, answers exact-timestamp and latest lookups, and starts over after
 * clear. Concurrent pushes must fill it exactly once. The policy tests cover the age check at the
 * ends of the 64-bit range, the wrapping access counter, and the ordering of eviction candidates
 * by last access time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "cache/lru_eviction_policy.hpp"
#include "cache/ring_buffer.hpp"
#include "cache/steady_time.hpp"

namespace {

using trelk::cache::LRUEvictionPolicy;
using trelk::cache::RingBuffer;
using trelk::cache::steadyNowNs;
using Entry = RingBuffer::FeatureEntry;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Only the timestamp and the single feature value vary; every other field is the same for each
// entry.
Entry entry(std::int64_t ts, float tag) { return {ts, 1, {tag}, 0, 0, true}; }

TEST(RingBuffer, RefusesWhenFullAndRestartsAfterClear) {
    RingBuffer b(2);
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(b.push(entry(10, 1.0f)));
    EXPECT_TRUE(b.push(entry(20, 2.0f)));
    // A full buffer refuses the push instead of overwriting, so the latest entry stays at 20 and
    // 30 is never found.
    EXPECT_FALSE(b.push(entry(30, 3.0f)));
    EXPECT_TRUE(b.full());
    EXPECT_EQ(b.size(), 2u);
    Entry out;
    ASSERT_TRUE(b.getLatest(out));
    EXPECT_EQ(out.timestamp_ns, 20);
    EXPECT_FALSE(b.getByTimestamp(30, out));

    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_FALSE(b.getLatest(out));
    EXPECT_FALSE(b.getByTimestamp(10, out));  // old slot contents are not live
    // After clear the next push is accepted again and becomes the latest, with features {4.0f}.
    EXPECT_TRUE(b.push(entry(40, 4.0f)));
    ASSERT_TRUE(b.getLatest(out));
    EXPECT_EQ(out.features, std::vector<float>{4.0f});
}

TEST(RingBuffer, ZeroCapacityIsEmptyAndFull) {
    RingBuffer b(0);
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(b.full());
    EXPECT_FALSE(b.push(entry(1, 1.0f)));
    Entry out = entry(9, 9.0f);
    // A zero-capacity buffer is both empty and full, and a failed getLatest leaves out as it was,
    // timestamp 9 included.
    EXPECT_FALSE(b.getLatest(out));
    EXPECT_EQ(out.timestamp_ns, 9);
}

TEST(RingBuffer, TimestampLookupIsExactAndFirstPushedWins) {
    RingBuffer b(4);
    b.push(entry(100, 1.0f));
    b.push(entry(100, 2.0f));
    b.push(entry(kMin, 3.0f));
    Entry out;
    // Timestamp 100 was pushed twice; the lookup returns the first push, with feature 1.0, and
    // kMin works as an ordinary key.
    ASSERT_TRUE(b.getByTimestamp(100, out));
    EXPECT_EQ(out.features, std::vector<float>{1.0f});
    EXPECT_TRUE(out.is_valid);
    // The neighbours 99 and 101 miss, so matching is exact with no window.
    EXPECT_FALSE(b.getByTimestamp(101, out));
    EXPECT_FALSE(b.getByTimestamp(99, out));
    ASSERT_TRUE(b.getByTimestamp(kMin, out));
    EXPECT_EQ(out.features, std::vector<float>{3.0f});
}

// Pushes from several threads: exactly `capacity` succeed, and the size
// queries, read without the lock, never see more.
TEST(RingBuffer, ConcurrentPushesFillExactlyOnce) {
    constexpr std::uint64_t kCapacity = 500;
    // Four threads try 200 pushes each, 800 against 500 slots, so exactly 300 must be refused.
    RingBuffer b(kCapacity);
    std::atomic<std::uint64_t> accepted{0};
    std::atomic<bool> overfull{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i) {
                if (b.push(entry(w * 1000 + i, 0.0f))) ++accepted;
                // size is read while others push; the check only asks that it never exceeds
                // capacity.
                if (b.size() > b.capacity()) overfull = true;
                Entry out;
                (void)b.getLatest(out);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted.load(), kCapacity);
    EXPECT_FALSE(overfull);
    EXPECT_TRUE(b.full());
}

// (now − timestamp) > max age as exact signed arithmetic, also where the
// difference overflows 64 bits.
TEST(LRUEvictionPolicy, AgeTest) {
    const std::int64_t hour = 3'600'000'000'000;
    const std::int64_t now = steadyNowNs();
    struct Case {
        std::int64_t timestamp, max_age;
        bool evict;
    };
    // Ages are now − timestamp: {now − hour, 0} evicts since an hour exceeds 0, while {now + hour,
    // 0} has a negative age and stays. {kMin, kMax} evicts because, for a non-negative clock
    // reading, now − kMin exceeds kMax in exact arithmetic.
    const Case cases[] = {
        {now - hour, 0, true},       {now + hour, 0, false},       {now - hour, 2 * hour, false},
        {now + hour, -2 * hour, true}, {now + 2 * hour, -hour, false}, {kMin, kMax, true},
        {kMax, kMin, true},          {kMax, -1, false},            {kMin, 0, true},
        {kMax, 0, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(LRUEvictionPolicy(k.max_age).shouldEvict(entry(k.timestamp, 0.0f)), k.evict)
            << "timestamp " << k.timestamp << " max age " << k.max_age;
    }
}

TEST(LRUEvictionPolicy, AccessRecordWrapsTheCount) {
    LRUEvictionPolicy p(0);
    Entry e = entry(1, 0.0f);
    // At the 32-bit maximum one more access wraps the count to 0.
    e.access_count = std::numeric_limits<std::uint32_t>::max();
    const std::int64_t before = steadyNowNs();
    p.updateAccess(e);
    EXPECT_EQ(e.access_count, 0u);
    // The access time falls between two clock readings taken around the call, and the timestamp
    // stays 1.
    EXPECT_GE(e.last_access_ns, before);
    EXPECT_LE(e.last_access_ns, steadyNowNs());
    EXPECT_EQ(e.timestamp_ns, 1);
}

TEST(LRUEvictionPolicy, CandidatesAreTheLeastRecentlyAccessedInStableOrder) {
    auto accessed = [](std::vector<std::int64_t> times) {
        std::vector<Entry> entries(times.size());
        for (std::size_t i = 0; i < times.size(); ++i) entries[i].last_access_ns = times[i];
        return entries;
    };
    LRUEvictionPolicy p(0);
    using Positions = std::vector<std::uint64_t>;
    // Times {30, 10, 20, 10}: the two 10s come first in position order, 1 then 3, then position 2;
    // a count of 10 is capped at all four.
    EXPECT_EQ(p.getEvictionCandidates(accessed({30, 10, 20, 10}), 3), (Positions{1, 3, 2}));
    EXPECT_EQ(p.getEvictionCandidates(accessed({30, 10, 20, 10}), 10), (Positions{1, 3, 2, 0}));
    EXPECT_EQ(p.getEvictionCandidates(accessed({30, 10}), 0), Positions{});
    EXPECT_EQ(p.getEvictionCandidates({}, 5), Positions{});

    // Against a brute-force selection: repeatedly take the smallest time not yet
    // taken, the lowest position among equals.
    std::vector<std::int64_t> times;
    // Every seventh time is kMin plus 0, 1 or 2, and the rest fall between −5 and 5, so ties are
    // frequent.
    for (int i = 0; i < 60; ++i) times.push_back(i % 7 == 0 ? kMin + i % 3 : (i * 37) % 11 - 5);
    for (std::uint64_t count : {1u, 7u, 30u, 60u}) {
        Positions expected;
        std::vector<bool> taken(times.size(), false);
        for (std::uint64_t k = 0; k < count; ++k) {
            std::size_t best = times.size();
            for (std::size_t i = 0; i < times.size(); ++i) {
                // Strict less-than keeps the lowest position among equal times.
                if (!taken[i] && (best == times.size() || times[i] < times[best])) best = i;
            }
            taken[best] = true;
            expected.push_back(best);
        }
        EXPECT_EQ(p.getEvictionCandidates(accessed(times), count), expected) << count;
    }
}

}  // namespace
