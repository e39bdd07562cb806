// Times the feature cache on its normal path and measures what lookups of
// unknown symbols cost: puts that fill a ring of the default size and then
// overwrite it, time-window lookups that scan the whole ring, newest-entry
// lookups, and lookups of symbols that were never stored (peak resident set
// before and after). Best of three runs, nanoseconds per call.
//
//   bench/feature_cache_bench.sh [unknown symbols, default 5000]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.hpp"
#include "cache/feature_cache.hpp"

using trelk::bench::bestOf3Ms;
using trelk::bench::peakMiB;
using trelk::cache::FeatureCache;

int main(int argc, char** argv) {
    const std::int64_t unknown = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 5000;
    FeatureCache::CacheConfig config;  // the defaults: 100000 slots, 128 floats per entry
    config.enable_shared_memory = false;
    const auto slots = static_cast<std::int64_t>(config.max_entries);

    // Unknown symbols first, so that the peak resident set is theirs alone.
    {
        const double before = peakMiB();
        FeatureCache c(config);
        std::vector<float> out;
        const double ms = 1e3 * trelk::bench::seconds([&] {
            for (std::int64_t s = 0; s < unknown; ++s) c.getFeature(s, 1, out);
        });
        std::printf("%-34s %10.1f ns/call  peak resident +%.1f MiB (%lld symbols)\n", "lookup of an unknown symbol",
                    1e6 * ms / static_cast<double>(unknown), peakMiB() - before, static_cast<long long>(unknown));
    }

    const std::vector<float> features(config.feature_dim, 1.5f);
    const auto perCall = [](double ms, std::int64_t calls) { return 1e6 * ms / static_cast<double>(calls); };
    // A fresh cache per run: the first run of each kind allocates what it needs.
    const double fill = bestOf3Ms([&] {
        FeatureCache c(config);
        for (std::int64_t t = 1; t <= slots; ++t) c.putFeature(1, t, features);
    });
    std::printf("%-34s %10.1f ns/call\n", "put into a filling ring", perCall(fill, slots));

    // Timestamps are consecutive nanoseconds: a window of 1 matches one entry.
    config.ttl_ns = 1;
    FeatureCache c(config);
    for (std::int64_t t = 1; t <= slots; ++t) c.putFeature(1, t, features);
    std::int64_t next = slots + 1;
    const double overwrite = bestOf3Ms([&] {
        for (std::int64_t i = 0; i < slots; ++i) c.putFeature(1, next++, features);
    });
    std::printf("%-34s %10.1f ns/call\n", "put into a full ring", perCall(overwrite, slots));

    // A request that matches only the last slot scans the whole ring.
    constexpr std::int64_t kScans = 200;
    std::vector<float> out;
    const std::int64_t last = next - 1;
    const double scan = bestOf3Ms([&] {
        for (std::int64_t i = 0; i < kScans; ++i) c.getFeature(1, last, out);
    });
    std::printf("%-34s %10.1f ns/call\n", "lookup scanning 100000 slots", perCall(scan, kScans));
    std::int64_t ts = 0;
    const double latest = bestOf3Ms([&] {
        for (std::int64_t i = 0; i < kScans; ++i) c.getLatestFeature(1, out, ts);
    });
    std::printf("%-34s %10.1f ns/call\n", "newest entry of 100000 slots", perCall(latest, kScans));
    const double hit = bestOf3Ms([&] {
        for (std::int64_t i = 0; i < slots; ++i) c.getFeature(1, next - slots, out);
    });
    std::printf("%-34s %10.1f ns/call\n", "lookup matching the first slot", perCall(hit, slots));
}
