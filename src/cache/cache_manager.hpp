#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cache/feature_cache.hpp"

namespace trelk::cache {

// The process-wide directory of feature caches by name. It shares ownership of
// the caches callers register; a name, once registered, stays until exit and
// only its cache can be replaced. Lock order: this registry's lock, then a
// cache's table lock (cleanupAllCaches).
class CacheManager {
public:
    static CacheManager& instance();

    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    // Stores the cache under the name, replacing (and releasing) an earlier one.
    void registerCache(const std::string& name, std::shared_ptr<FeatureCache> cache);
    // The cache registered under the name, or null.
    std::shared_ptr<FeatureCache> getCache(const std::string& name);
    // clearAll on every registered cache; the registrations stay.
    void cleanupAllCaches();
    // Every registered name, in no particular order.
    std::vector<std::string> getCacheNames() const;

private:
    CacheManager() = default;
    ~CacheManager() = default;

    std::unordered_map<std::string, std::shared_ptr<FeatureCache>> caches_;
    mutable std::shared_mutex mutex_;
};

}  // namespace trelk::cache
