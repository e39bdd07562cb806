/*
 * Implements the process-wide registry of feature caches as a name-to-cache map guarded by a
 * shared mutex. Registration and the bulk clear take the mutex exclusively, while lookups share
 * it.
 */
#include "cache/cache_manager.hpp"

#include <mutex>
#include <utility>

namespace trelk::cache {

CacheManager& CacheManager::instance() {
    // The function-local static is built on the first call and initialised once, even under
    // concurrent first calls.
    static CacheManager manager;
    return manager;
}

void CacheManager::registerCache(const std::string& name, std::shared_ptr<FeatureCache> cache) {
    std::unique_lock lock(mutex_);
    caches_[name] = std::move(cache);
}

std::shared_ptr<FeatureCache> CacheManager::getCache(const std::string& name) {
    std::shared_lock lock(mutex_);
    const auto it = caches_.find(name);
    return it == caches_.end() ? nullptr : it->second;
}

void CacheManager::cleanupAllCaches() {
    std::unique_lock lock(mutex_);
    for (auto& [name, cache] : caches_) {
        // Null registrations are skipped.
        if (cache) cache->clearAll();
    }
}

std::vector<std::string> CacheManager::getCacheNames() const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> names;
    names.reserve(caches_.size());
    for (const auto& [name, cache] : caches_) names.push_back(name);
    return names;
}

}  // namespace trelk::cache
