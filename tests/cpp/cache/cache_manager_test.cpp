/*
 * Tests the process-wide cache registry: one shared instance, registration and replacement by
 * name, shared ownership of the caches it holds, cleanup of all of them, and concurrent use.
 * smallCache builds the caches and listed reads the registry's name list. Names carry a prefix
 * because the registry outlives each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cache/cache_manager.hpp"

namespace {

using trelk::cache::CacheManager;
using trelk::cache::FeatureCache;

// Four entries and no shared segment keep each cache small and create no system object.
std::shared_ptr<FeatureCache> smallCache() {
    FeatureCache::CacheConfig c;
    c.max_entries = 4;
    c.ttl_ns = 10;
    c.enable_shared_memory = false;
    return std::make_shared<FeatureCache>(c);
}

// Requires exactly one occurrence, so a replaced name that ends up listed twice also fails.
bool listed(const std::string& name) {
    const auto names = CacheManager::instance().getCacheNames();
    return std::count(names.begin(), names.end(), name) == 1;
}

// The registry is process-wide: names are unique to each test.
TEST(CacheManager, RegisterReplaceAndClear) {
    auto& m = CacheManager::instance();
    EXPECT_EQ(&m, &CacheManager::instance());
    EXPECT_EQ(m.getCache("manager_test.unknown"), nullptr);
    EXPECT_FALSE(listed("manager_test.unknown"));

    auto first = smallCache();
    auto second = smallCache();
    m.registerCache("manager_test.a", first);
    m.registerCache("manager_test.b", first);  // one cache under two names
    EXPECT_EQ(m.getCache("manager_test.a"), first);
    m.registerCache("manager_test.a", second);
    EXPECT_EQ(m.getCache("manager_test.a"), second);
    EXPECT_EQ(m.getCache("manager_test.b"), first);
    EXPECT_TRUE(listed("manager_test.a"));
    EXPECT_TRUE(listed("manager_test.b"));

    first->putFeature(1, 100, {1.0f});
    second->putFeature(2, 100, {2.0f});
    std::vector<float> out;
    second->getFeature(2, 100, out);
    // Reaches first through "manager_test.b" and second through "manager_test.a"; entries and
    // access counts reset while the names stay registered.
    m.cleanupAllCaches();
    EXPECT_EQ(first->getStats().total_entries, 0u);
    EXPECT_EQ(second->getStats().total_entries, 0u);
    EXPECT_EQ(second->getStats().accesses, 0u);
    EXPECT_TRUE(listed("manager_test.a"));

    // The registry keeps a cache alive after its creator let go of it.
    std::weak_ptr<FeatureCache> watch = second;
    second.reset();
    EXPECT_FALSE(watch.expired());
    // Registering nullptr drops the registry's last reference, which expires the watched cache,
    // yet the name stays listed.
    m.registerCache("manager_test.a", nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(m.getCache("manager_test.a"), nullptr);
    m.cleanupAllCaches();  // an empty registration is skipped
    EXPECT_TRUE(listed("manager_test.a"));
}

TEST(CacheManager, ConcurrentRegistrationAndUse) {
    auto& m = CacheManager::instance();
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w) {
        // Two threads per name race to replace, fetch, write to and clean the same registration,
        // and every 16th round clears all caches.
        threads.emplace_back([&, w] {
            const std::string name = "manager_test.concurrent" + std::to_string(w % 2);
            for (int i = 0; i < 200; ++i) {
                m.registerCache(name, smallCache());
                if (auto c = m.getCache(name)) c->putFeature(i, 1 + i, {1.0f});
                if (i % 16 == 0) m.cleanupAllCaches();
                (void)m.getCacheNames();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(listed("manager_test.concurrent0"));
    EXPECT_TRUE(listed("manager_test.concurrent1"));
}

}  // namespace
