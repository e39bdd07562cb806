// Submodule cache: the feature cache with its configuration, entry and
// statistics records, the ring buffer and the process-wide cache registry. The
// feature cache uses the smart holder: the registry shares ownership of a cache
// created in Python, so it survives its Python object, and get_cache hands out a
// real owner.
#include <cstdint>
#include <vector>

#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"
#include "bindings/common/shared_binding.hpp"
#include "bindings/common/singleton_binding.hpp"
#include "cache/cache_manager.hpp"
#include "cache/feature_cache.hpp"
#include "cache/ring_buffer.hpp"

namespace py = pybind11;

namespace trelk::bindings {

namespace {

using cache::CacheManager;
using cache::FeatureCache;
using cache::RingBuffer;
using Features = std::vector<float>;

// Binds the three records nested in FeatureCache. registerCache calls this before
// registerFeatureCache, so the constructor's CacheConfig and the CacheStats returned by get_stats
// are already known Python types when those methods are bound.
void registerRecords(py::module_& m) {
    using Config = FeatureCache::CacheConfig;
    // Every CacheConfig field is read-write, so a config can be filled in from Python and then
    // passed to the FeatureCache constructor.
    bindRecord<Config>(m, "CacheConfig")
        .def_readwrite("max_entries", &Config::max_entries)
        .def_readwrite("feature_dim", &Config::feature_dim)
        .def_readwrite("ttl_ns", &Config::ttl_ns)
        .def_readwrite("eviction_threshold", &Config::eviction_threshold)
        .def_readwrite("enable_lru", &Config::enable_lru)
        .def_readwrite("enable_shared_memory", &Config::enable_shared_memory)
        .def_readwrite("shm_name", &Config::shm_name);

    using Entry = FeatureCache::FeatureEntry;
    // FeatureEntry and CacheStats use def_readonly: their fields can be read from Python, but
    // assigning to one raises AttributeError.
    bindRecord<Entry>(m, "FeatureEntry")
        .def_readonly("timestamp_ns", &Entry::timestamp_ns)
        .def_readonly("symbol_id", &Entry::symbol_id)
        .def_readonly("features", &Entry::features)
        .def_readonly("access_count", &Entry::access_count)
        .def_readonly("is_valid", &Entry::is_valid);

    using Stats = FeatureCache::CacheStats;
    // CacheStats is the type get_stats returns; Python cannot alter a returned object, since none
    // of its fields has a setter.
    bindRecord<Stats>(m, "CacheStats")
        .def_readonly("total_entries", &Stats::total_entries)
        .def_readonly("memory_usage_bytes", &Stats::memory_usage_bytes)
        .def_readonly("hit_rate", &Stats::hit_rate)
        .def_readonly("miss_rate", &Stats::miss_rate)
        .def_readonly("evictions", &Stats::evictions)
        .def_readonly("accesses", &Stats::accesses);
}

void registerFeatureCache(py::module_& m) {
    // The C++ lookups report results through out-parameters. The lambdas below therefore create
    // the outputs locally, call the cache, and pack everything into a Python tuple with the found
    // flag first.
    SharedClass<FeatureCache>(m, "FeatureCache")
        .def(py::init<const FeatureCache::CacheConfig&>(), py::arg("config"))
        .def("put_feature", &FeatureCache::putFeature, py::arg("symbol_id"), py::arg("timestamp_ns"),
             py::arg("features"), "Store a feature vector for a symbol at a timestamp")
        .def(
            "get_feature",
            [](FeatureCache& c, std::int64_t symbol_id, std::int64_t timestamp_ns) {
                // Starts empty and is filled by getFeature through its reference parameter; the
                // tuple returns whatever getFeature left in it, together with the found flag.
                Features features;
                const bool found = c.getFeature(symbol_id, timestamp_ns, features);
                return py::make_tuple(found, features);
            },
            py::arg("symbol_id"), py::arg("timestamp_ns"), "Retrieve a feature vector; returns (found, features)")
        .def(
            "get_latest_feature",
            [](FeatureCache& c, std::int64_t symbol_id) {
                Features features;
                // Set to 0 first, so that if getLatestFeature does not write it, the third tuple
                // element is 0 rather than an uninitialized value.
                std::int64_t timestamp_ns = 0;
                const bool found = c.getLatestFeature(symbol_id, features, timestamp_ns);
                return py::make_tuple(found, features, timestamp_ns);
            },
            py::arg("symbol_id"), "Retrieve the latest feature for a symbol; returns (found, features, timestamp_ns)")
        .def("put_features_batch", &FeatureCache::putFeaturesBatch, py::arg("symbol_ids"), py::arg("timestamps"),
             py::arg("features"), "Store multiple feature vectors")
        .def(
            "get_features_batch",
            [](FeatureCache& c, const std::vector<std::int64_t>& symbol_ids,
               const std::vector<std::int64_t>& timestamps) {
                // Both output vectors start empty and are filled by getFeaturesBatch. The tuple
                // keeps the (found, features) order used by get_feature, so callers unpack single
                // and batch lookups the same way.
                std::vector<Features> features;
                std::vector<bool> found;
                c.getFeaturesBatch(symbol_ids, timestamps, features, found);
                return py::make_tuple(found, features);
            },
            py::arg("symbol_ids"), py::arg("timestamps"), "Retrieve multiple feature vectors")
        .def("evict_expired", &FeatureCache::evictExpired, "Evict expired entries")
        .def("evict_lru", &FeatureCache::evictLru, py::arg("target_size"), "Evict LRU entries down to target_size")
        .def("clear_symbol", &FeatureCache::clearSymbol, py::arg("symbol_id"), "Clear all entries for a symbol")
        .def("clear_all", &FeatureCache::clearAll, "Clear all cached entries")
        .def("get_stats", &FeatureCache::getStats, "Get cache statistics")
        .def("reset_stats", &FeatureCache::resetStats, "Reset cache statistics");
}

void registerRingBuffer(py::module_& m) {
    // Plain py::class_ with the default holder, unlike FeatureCache: a RingBuffer created in
    // Python is owned by that Python object alone.
    py::class_<RingBuffer>(m, "RingBuffer")
        .def(py::init<std::uint64_t>(), py::arg("capacity"), "Create a ring buffer with the given capacity")
        .def("push", &RingBuffer::push, py::arg("entry"), "Push an entry; returns False if full")
        .def("size", &RingBuffer::size, "Current number of entries")
        .def("capacity", &RingBuffer::capacity, "Maximum capacity")
        .def("empty", &RingBuffer::empty, "Check if empty")
        .def("full", &RingBuffer::full, "Check if full")
        .def("clear", &RingBuffer::clear, "Clear all entries");
}

void registerCacheManager(py::module_& m) {
    // register_cache marks cache with none(false), so passing None fails argument matching with
    // TypeError before registerCache runs. get_cache returns a FeatureCache, which
    // registerFeatureCache has already bound by the time this runs.
    bindSingleton<CacheManager>(m, "CacheManager", "Get the global CacheManager singleton")
        .def("register_cache", &CacheManager::registerCache, py::arg("name"), py::arg("cache").none(false),
             "Register a named cache")
        .def("get_cache", &CacheManager::getCache, py::arg("name"), "Get a registered cache by name")
        .def("cleanup_all_caches", &CacheManager::cleanupAllCaches, "Clear all registered caches")
        .def("get_cache_names", &CacheManager::getCacheNames, "Get names of all registered caches");
}

}  // namespace

// Order matters for types used in signatures. The records come first, then FeatureCache, and the
// manager last, because its register_cache and get_cache take and return FeatureCache.
void registerCache(py::module_& m) {
    registerRecords(m);
    registerFeatureCache(m);
    registerRingBuffer(m);
    registerCacheManager(m);
}

}  // namespace trelk::bindings
