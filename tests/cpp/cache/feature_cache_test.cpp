#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cache/feature_cache.hpp"
#include "cache/feature_cache_probe.hpp"
#include "cache/steady_time.hpp"
#include "core/test_support.hpp"

namespace {

using trelk::cache::FeatureCache;
using trelk::cache::steadyNowNs;
using trelk::testing::cacheConfig;
using trelk::testing::slotOrder;
using trelk::testing::Stamps;
using trelk::testing::stampsUpTo;
using Config = FeatureCache::CacheConfig;
using Features = std::vector<float>;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The features found for a request, or {-1} when none is found.
Features lookup(FeatureCache& c, std::int64_t symbol, std::int64_t ts) {
    Features out{-1.0f};
    c.getFeature(symbol, ts, out);
    return out;
}

TEST(FeatureCache, ZeroCapacityIsRefused) {
    EXPECT_THROW(FeatureCache(cacheConfig(0, 10)), std::invalid_argument);
}

// Lookup windows are strict and computed without overflow, so timestamps at
// the ends of the signed range compare by their true distance.
TEST(FeatureCache, LookupWindow) {
    struct Case {
        std::int64_t stored, requested, ttl;
        bool found;
    };
    const Case cases[] = {
        {100, 91, 10, true},        {100, 109, 10, true},       {100, 90, 10, false},
        {100, 110, 10, false},      {100, 100, 0, false},       {100, 100, -5, false},
        {-5, 4, 10, true},          {-5, 5, 10, false},         {kMax, kMin, kMax, false},
        {kMin, kMax, kMax, false},  {kMin, kMin + 9, 10, true}, {kMax - 3, kMax, 4, true},
        {kMin, -1, kMax, false},    {kMin, 0, kMax, false},     {0, kMax, kMax, false},
        {-1, kMax - 1, kMax, false}, {1, kMax, kMax, true},     {kMin, kMin, 1, true},
    };
    for (const Case& k : cases) {
        FeatureCache c(cacheConfig(4, k.ttl));
        c.putFeature(1, k.stored, {1.0f});
        Features out;
        EXPECT_EQ(c.getFeature(1, k.requested, out), k.found)
            << k.stored << " requested at " << k.requested << " ttl " << k.ttl;
    }
}

TEST(FeatureCache, LookupReturnsTheLowestSlotInTheWindowNotTheNearest) {
    FeatureCache c(cacheConfig(8, 10));
    c.putFeature(1, 100, {100.0f});
    c.putFeature(1, 105, {105.0f});
    EXPECT_EQ(lookup(c, 1, 104), Features{100.0f});
    EXPECT_EQ(lookup(c, 1, 112), Features{105.0f});
    // An entry stored under another symbol id is never returned.
    EXPECT_EQ(lookup(c, 2, 100), Features{-1.0f});
}

// Slot layouts after sequences of puts and truncations: a full ring overwrites
// at the write position, a shortened ring refills from its count while the
// write position stays where it was.
TEST(FeatureCache, RingLayout) {
    struct Step {
        char op;  // 'p' put the next stamp, 'l' evictLru(arg), 'c' clearSymbol
        std::uint64_t arg;
    };
    struct Case {
        std::uint64_t capacity;
        std::vector<Step> steps;
        Stamps slots;
        std::uint64_t evictions;
    };
    const Case cases[] = {
        {3, {{'p', 0}, {'p', 0}}, {2, 4}, 0},
        {3, {{'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}}, {8, 4, 6}, 0},
        {3, {{'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}}, {8, 10, 6}, 0},
        {3, {{'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}, {'l', 2}}, {8, 10}, 1},
        // Write position 2 survives the truncation: the refill takes slot 2, the
        // next put overwrites slot 2 again, the one after that slot 0.
        {3, {{'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}, {'l', 2}, {'p', 0}, {'p', 0}, {'p', 0}},
         {16, 10, 14}, 1},
        {3, {{'p', 0}, {'p', 0}, {'l', 5}}, {2, 4}, 0},
        {3, {{'p', 0}, {'p', 0}, {'p', 0}, {'l', 0}}, {}, 3},
        // clearSymbol resets the write position as well.
        {2, {{'p', 0}, {'p', 0}, {'p', 0}, {'c', 0}, {'p', 0}, {'p', 0}, {'p', 0}}, {12, 10}, 0},
        {1, {{'p', 0}, {'p', 0}, {'p', 0}}, {6}, 0},
    };
    for (const Case& k : cases) {
        FeatureCache c(cacheConfig(k.capacity, 1));
        std::int64_t next = 2;
        for (const Step& s : k.steps) {
            if (s.op == 'p') {
                c.putFeature(5, next, {static_cast<float>(next)});
                next += 2;
            } else if (s.op == 'l') {
                c.evictLru(s.arg);
            } else {
                c.clearSymbol(5);
            }
        }
        EXPECT_EQ(slotOrder(c, 5, stampsUpTo(next / 2)), k.slots);
        EXPECT_EQ(c.getStats().total_entries, k.slots.size());
        EXPECT_EQ(c.getStats().evictions, k.evictions);
    }
}

// Longer runs of puts, truncations and clears against the ring as a plain
// model with every slot in place from the start: slots are taken up as entries
// arrive, which must not change which slot an entry lands in.
TEST(FeatureCache, RingLayoutMatchesAFullSizeModel) {
    for (const std::uint64_t capacity : {1u, 2u, 5u, 16u, 37u}) {
        FeatureCache c(cacheConfig(capacity, 1));
        Stamps model(capacity);
        std::uint64_t count = 0;
        std::uint64_t write_pos = 0;
        std::uint64_t evictions = 0;
        std::mt19937_64 rng(capacity);
        std::int64_t next = 2;
        for (int step = 0; step < 400; ++step) {
            const auto roll = rng() % 40;
            if (roll == 0) {
                c.clearSymbol(5);
                count = write_pos = 0;
            } else if (roll < 4) {
                const std::uint64_t target = rng() % (capacity + 2);
                c.evictLru(target);
                if (count > target) {
                    evictions += count - target;
                    count = target;
                }
            } else {
                c.putFeature(5, next, {static_cast<float>(next)});
                if (count < capacity) {
                    model[count++] = next;
                } else {
                    model[write_pos] = next;
                    write_pos = (write_pos + 1) % capacity;
                }
                next += 2;
            }
            const Stamps expected(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(count));
            ASSERT_EQ(slotOrder(c, 5, stampsUpTo(next / 2)), expected) << "capacity " << capacity << " step " << step;
        }
        EXPECT_EQ(c.getStats().total_entries, count);
        EXPECT_EQ(c.getStats().evictions, evictions);
    }
}

TEST(FeatureCache, LatestIgnoresNonPositiveTimestampsAndPrefersTheLowerSlot) {
    FeatureCache c(cacheConfig(8, 10));
    c.putFeature(1, 0, {0.0f});
    c.putFeature(1, -7, {-7.0f});
    Features out{42.0f};
    std::int64_t ts = 13;
    EXPECT_FALSE(c.getLatestFeature(1, out, ts));
    EXPECT_EQ(out, Features{42.0f});
    EXPECT_EQ(ts, 13);

    c.putFeature(1, 50, {1.0f});
    c.putFeature(1, 50, {2.0f});
    c.putFeature(1, 20, {3.0f});
    ASSERT_TRUE(c.getLatestFeature(1, out, ts));
    EXPECT_EQ(ts, 50);
    EXPECT_EQ(out, Features{1.0f});
    const auto stats = c.getStats();
    EXPECT_EQ(stats.accesses, 2u);
    EXPECT_EQ(stats.hit_rate, 0.5);
}

TEST(FeatureCache, StatisticsAndClearing) {
    FeatureCache c(cacheConfig(16, 10));
    c.putFeature(1, 100, {1.0f, 2.0f});
    c.putFeature(1, 200, {3.0f});
    c.putFeature(2, 100, {4.0f});
    Features out;
    EXPECT_TRUE(c.getFeature(1, 100, out));
    EXPECT_TRUE(c.getFeature(1, 205, out));
    EXPECT_TRUE(c.getFeature(2, 95, out));
    EXPECT_FALSE(c.getFeature(3, 100, out));  // unknown symbol: a miss, an empty ring
    auto s = c.getStats();
    EXPECT_EQ(s.total_entries, 3u);
    EXPECT_EQ(s.memory_usage_bytes, 3u * 64u);
    EXPECT_EQ(s.accesses, 4u);
    EXPECT_EQ(s.hit_rate, 0.75);
    EXPECT_EQ(s.miss_rate, 0.25);

    c.evictLru(1);
    c.clearSymbol(2);
    c.clearSymbol(77);  // unknown: nothing happens
    s = c.getStats();
    EXPECT_EQ(s.total_entries, 1u);
    EXPECT_EQ(s.evictions, 1u);  // clearSymbol counts nothing
    EXPECT_FALSE(c.getFeature(2, 100, out));
    EXPECT_EQ(c.getStats().accesses, 5u);

    c.clearAll();
    s = c.getStats();
    EXPECT_EQ(s.total_entries, 0u);
    EXPECT_EQ(s.accesses, 0u);
    EXPECT_EQ(s.evictions, 0u);
    EXPECT_EQ(s.hit_rate, 0.0);
    EXPECT_FALSE(c.getFeature(1, 100, out));

    c.resetStats();
    EXPECT_EQ(c.getStats().accesses, 0u);
}

TEST(FeatureCache, ExpiryAgainstTheSteadyClock) {
    const std::int64_t ttl = 3'600'000'000'000;  // one hour
    FeatureCache c(cacheConfig(16, ttl));
    const std::int64_t now = steadyNowNs();
    // Entries far from the clock's reading (in either direction, at the ends of
    // the range) go; those stamped within the last hour stay, in slot order.
    const Stamps stamps = {kMin, now - 10, now - 2 * ttl, now, kMax, now + ttl / 2, now - ttl / 2 + 1};
    for (std::int64_t t : stamps) c.putFeature(4, t, {static_cast<float>(t)});
    EXPECT_TRUE(c.isExpired({kMin, 4, {}, 0, 0, true}));
    EXPECT_TRUE(c.isExpired({kMax, 4, {}, 0, 0, true}));
    EXPECT_FALSE(c.isExpired({now, 4, {}, 0, 0, true}));

    c.evictExpired();
    EXPECT_EQ(c.getStats().evictions, 3u);
    EXPECT_EQ(c.getStats().total_entries, 4u);
    // The kept entries moved down in their order.
    std::int64_t latest = 0;
    Features out;
    ASSERT_TRUE(c.getLatestFeature(4, out, latest));
    EXPECT_EQ(latest, now + ttl / 2);
    Features first;
    ASSERT_TRUE(c.getFeature(4, now - 10, first));
    EXPECT_EQ(first, Features{static_cast<float>(now - 10)});
}

TEST(FeatureCache, BatchesCheckTheirLengthsBeforeTouchingAnything) {
    FeatureCache c(cacheConfig(8, 10));
    EXPECT_THROW(c.putFeaturesBatch({1, 2}, {100}, {{1.0f}, {2.0f}}), std::invalid_argument);
    EXPECT_THROW(c.putFeaturesBatch({1, 2}, {100, 100}, {{1.0f}}), std::invalid_argument);
    EXPECT_EQ(c.getStats().total_entries, 0u);

    // Surplus timestamps and features are ignored.
    c.putFeaturesBatch({1, 3}, {100, 300, 999}, {{1.0f}, {3.0f}, {9.0f}});
    EXPECT_EQ(c.getStats().total_entries, 2u);

    std::vector<Features> features{{7.0f}, {8.0f}, {9.0f}, {10.0f}};
    std::vector<bool> found{true};
    EXPECT_THROW(c.getFeaturesBatch({1, 2, 3}, {100, 200}, features, found), std::invalid_argument);
    EXPECT_EQ(features.size(), 4u);
    EXPECT_EQ(c.getStats().accesses, 0u);

    c.getFeaturesBatch({1, 2, 3}, {100, 200, 305}, features, found);
    EXPECT_EQ(found, (std::vector<bool>{true, false, true}));
    // A miss leaves its position as it was; surplus positions are dropped.
    EXPECT_EQ(features, (std::vector<Features>{{1.0f}, {8.0f}, {3.0f}}));
    EXPECT_EQ(c.getStats().accesses, 3u);
    EXPECT_EQ(c.getStats().hit_rate, 2.0 / 3.0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Lookups of symbols never stored create their (empty) rings but take no
// memory for slots: with the default 100000 slots per ring, 5000 unknown
// symbols fit in a few megabytes of fresh address space. Address and thread
// sanitizers do not survive a capped address space, so this is left out of
// their builds.
TEST(FeatureCache, LookupsOfUnknownSymbolsCommitNoSlots) {
    Config defaults;
    defaults.enable_shared_memory = false;
    FeatureCache c(defaults);
    c.putFeature(0, 100, {1.0f});
    {
        const trelk::testing::AddressSpaceCap cap(32u << 20);
        ASSERT_TRUE(cap.ok());
        EXPECT_NO_THROW({
            Features out;
            std::int64_t ts = 0;
            for (std::int64_t s = 1; s <= 5000; ++s) {
                c.getFeature(s, 100, out);
                c.getLatestFeature(-s, out, ts);
            }
        });
    }
    const auto stats = c.getStats();
    EXPECT_EQ(stats.accesses, 10000u);
    EXPECT_EQ(stats.miss_rate, 1.0);
    EXPECT_EQ(stats.total_entries, 1u);
    EXPECT_EQ(stats.memory_usage_bytes, 64u);
    // The rings the lookups created take entries as any other.
    c.putFeature(17, 100, {2.0f});
    EXPECT_EQ(lookup(c, 17, 100), Features{2.0f});
    EXPECT_EQ(c.getStats().total_entries, 2u);
}
#endif

// Writers and readers on shared symbols while another thread truncates, clears
// and reads statistics: every vector a reader gets is whole (all its elements
// carry the timestamp it was stored with), and nothing is used after release.
TEST(FeatureCache, ConcurrentPutsAndLookups) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    constexpr std::int64_t kSymbols = 6;
    FeatureCache c(cacheConfig(32, 1'000'000));
    std::atomic<bool> torn{false};
    std::atomic<bool> stop{false};

    auto whole = [](const Features& f, float expected) {
        return f.size() == 8 && std::all_of(f.begin(), f.end(), [&](float v) { return v == expected; });
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                const std::int64_t symbol = (i + w) % kSymbols;
                const std::int64_t ts = 1 + (i * kThreads + w) % 4096;
                c.putFeature(symbol, ts, Features(8, static_cast<float>(ts)));
                Features out;
                std::int64_t latest = 0;
                if (c.getLatestFeature(symbol, out, latest) && !whole(out, static_cast<float>(latest)))
                    torn = true;
                Features near;
                if (c.getFeature((symbol + 1) % kSymbols, ts, near) && near.size() != 8) torn = true;
            }
        });
    }
    std::thread janitor([&] {
        std::uint64_t round = 0;
        while (!stop) {
            switch (round++ % 5) {
                case 0: c.evictLru(8); break;
                case 1: c.clearAll(); break;
                case 2: c.clearSymbol(static_cast<std::int64_t>(round % kSymbols)); break;
                case 3: c.evictExpired(); break;
                default: (void)c.getStats(); break;
            }
            std::this_thread::yield();
        }
    });
    for (auto& t : workers) t.join();
    stop = true;
    janitor.join();
    EXPECT_FALSE(torn);
    EXPECT_LE(c.getStats().total_entries, static_cast<std::uint64_t>(32 * kSymbols));

    // Without clearing, every lookup is counted exactly once.
    FeatureCache counted(cacheConfig(16, 1'000'000));
    std::vector<std::thread> readers;
    std::atomic<std::uint64_t> hits{0};
    for (int w = 0; w < kThreads; ++w) {
        readers.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                counted.putFeature(w, 1000 + i, {1.0f});
                Features out;
                if (counted.getFeature((w + 1) % kThreads, 1000 + i, out)) ++hits;
            }
        });
    }
    for (auto& t : readers) t.join();
    const auto s = counted.getStats();
    EXPECT_EQ(s.accesses, static_cast<std::uint64_t>(kThreads * kRounds));
    EXPECT_EQ(s.hit_rate, static_cast<double>(hits.load()) / s.accesses);
    EXPECT_EQ(s.total_entries, static_cast<std::uint64_t>(kThreads * 16));
}

// The shared segment: a name unique to this process and test.
class SharedSegment : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = "trelk_test_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        shm_unlink(name_.c_str());
    }
    void TearDown() override { shm_unlink(name_.c_str()); }

    Config shared(std::uint64_t max_entries) const {
        Config c = cacheConfig(max_entries, 10);
        c.enable_shared_memory = true;
        c.shm_name = name_;
        return c;
    }
    // The object's size and permission bits, or -1 and 0 when it does not exist.
    std::pair<long long, unsigned> stat() const {
        struct stat st {};
        if (::stat(("/dev/shm/" + name_).c_str(), &st) != 0) return {-1, 0};
        return {static_cast<long long>(st.st_size), st.st_mode & 07777};
    }

    std::string name_;
};

TEST_F(SharedSegment, CreatedWithOwnerOnlyModeAndRemovedByItsCreator) {
    {
        FeatureCache c(shared(1000));
        EXPECT_EQ(stat().first, -1);  // the constructor creates nothing
        c.initializeSharedMemory();
        EXPECT_EQ(stat(), (std::pair<long long, unsigned>{64000, 0600}));
        c.initializeSharedMemory();  // a second call keeps the segment as it is
        EXPECT_EQ(stat().first, 64000);
        c.cleanupSharedMemory();
        EXPECT_EQ(stat().first, -1);
        c.cleanupSharedMemory();
        c.initializeSharedMemory();
        EXPECT_EQ(stat().first, 64000);
    }
    EXPECT_EQ(stat().first, -1);  // destruction removes it
}

TEST_F(SharedSegment, DisabledOrUnnamedCreatesNothing) {
    Config off = shared(10);
    off.enable_shared_memory = false;
    FeatureCache(off).initializeSharedMemory();
    EXPECT_EQ(stat().first, -1);

    Config unnamed = shared(10);
    unnamed.shm_name.clear();
    FeatureCache c(unnamed);
    c.initializeSharedMemory();
    c.cleanupSharedMemory();
    EXPECT_EQ(stat().first, -1);

    // A size that does not fit a file offset is not attempted.
    FeatureCache huge(shared(std::numeric_limits<std::uint64_t>::max() / 32));
    huge.initializeSharedMemory();
    EXPECT_EQ(stat().first, -1);
}

TEST_F(SharedSegment, AnObjectThatAlreadyExistedOutlivesTheCache) {
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        FeatureCache c(shared(4));
        c.initializeSharedMemory();
        EXPECT_EQ(stat().first, 256);
    }
    EXPECT_EQ(stat().first, 256);
}

}  // namespace
