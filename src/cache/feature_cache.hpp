#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace trelk::cache {

// Recent feature vectors per symbol, each stamped with a nanosecond timestamp
// chosen by the writer, kept in one ring of max_entries slots per symbol. A ring
// is created the first time its symbol is seen (by a put or a lookup) and
// keeps its live entries in slots 0 … count − 1. A put into a ring with a free
// slot fills slot count; a put into a full ring overwrites the slot at the
// ring's write position and moves that position one slot on, wrapping round
// (it starts at slot 0, and only clearSymbol sets it back). Without evictions
// that is the oldest entry. The evictions shorten or compact the live slots
// and leave the write position where it was, so once the ring is full again
// the next overwrite may replace a newer entry than the oldest: with
// max_entries 3, puts at 100, 200, 300, 400, evictLru(1) (400 stays, in slot
// 0) and puts at 500, 600, 700, the put at 700 replaces 500 and 400 stays.
// Slots take memory only as entries arrive, so the empty ring a lookup of an
// unknown symbol creates costs a few hundred bytes. Lookups find an entry
// within the time-to-live of a requested time, or the newest one.
//
// Locks: the symbol table's reader/writer lock, then one ring's lock, never two
// ring locks at once. Rings are held by shared ownership, so a ring that an
// operation found stays alive while clearAll empties the table; hits, misses and
// evictions are atomic counters.
class FeatureCache {
public:
    struct CacheConfig {
        std::uint64_t max_entries = 100000;  // slots of every ring; must be positive
        std::uint64_t feature_dim = 128;      // carried, not consulted
        std::int64_t ttl_ns = 60000000000;    // lookup window and expiry age
        float eviction_threshold = 0.8f;      // carried, not consulted
        bool enable_lru = true;               // carried, not consulted
        bool enable_shared_memory = true;
        std::string shm_name = "trelk_cache";  // empty: no shared segment
    };

    struct FeatureEntry {
        std::int64_t timestamp_ns = 0;
        std::int64_t symbol_id = 0;
        std::vector<float> features;
        std::uint32_t access_count = 0;
        std::int64_t last_access_ns = 0;
        bool is_valid = false;
    };

    struct CacheStats {
        std::uint64_t total_entries = 0;
        std::uint64_t memory_usage_bytes = 0;  // total_entries × 64
        double hit_rate = 0.0;
        double miss_rate = 0.0;
        std::uint64_t evictions = 0;
        std::uint64_t accesses = 0;
    };

    // Copies the configuration; creates no ring and no shared segment. A
    // max_entries of 0 is refused (std::invalid_argument): a ring without slots
    // could store nothing.
    explicit FeatureCache(const CacheConfig& config);
    // Releases the shared segment (as cleanupSharedMemory), then the rings.
    ~FeatureCache();

    FeatureCache(const FeatureCache&) = delete;
    FeatureCache& operator=(const FeatureCache&) = delete;

    // Appends to the symbol's ring, overwriting the slot at the write position
    // once the ring is full. Always true. When memory runs out (std::bad_alloc)
    // the cache is left as it was.
    bool putFeature(std::int64_t symbol_id, std::int64_t timestamp_ns, const std::vector<float>& features);

    // The first entry in slot order whose timestamp lies strictly within ttl_ns of
    // timestamp_ns: copies its features into out and counts a hit. Otherwise
    // counts a miss and leaves out as it was.
    bool getFeature(std::int64_t symbol_id, std::int64_t timestamp_ns, std::vector<float>& out);

    // The entry with the largest positive timestamp (the lowest slot among
    // equals): copies its features and timestamp out and counts a hit. Entries
    // stamped 0 or below are never chosen; without one, counts a miss and leaves
    // both outputs as they were.
    bool getLatestFeature(std::int64_t symbol_id, std::vector<float>& out, std::int64_t& timestamp_ns);

    // One putFeature per id, in order. timestamps and features need at least one
    // element per id (std::invalid_argument otherwise, before anything is stored);
    // surplus elements are ignored.
    void putFeaturesBatch(const std::vector<std::int64_t>& symbol_ids, const std::vector<std::int64_t>& timestamps,
                          const std::vector<std::vector<float>>& features);

    // Resizes both outputs to the number of ids (new positions empty / false;
    // existing positions kept), then one getFeature per id into position i; a
    // miss leaves features[i] as it was. timestamps needs at least one element
    // per id (std::invalid_argument otherwise, before anything changes).
    void getFeaturesBatch(const std::vector<std::int64_t>& symbol_ids, const std::vector<std::int64_t>& timestamps,
                          std::vector<std::vector<float>>& features, std::vector<bool>& found);

    // Keeps, in slot order, the entries stamped strictly within ttl_ns of the
    // steady clock's current reading; counts the others as evictions.
    void evictExpired();
    // Shortens every ring to its first target_size slots, whatever their age or
    // use; counts the dropped entries as evictions.
    void evictLru(std::uint64_t target_size);
    // Empties the symbol's ring (count and write position 0); counters unchanged.
    void clearSymbol(std::int64_t symbol_id);
    // Drops every ring and zeroes hits, misses and evictions.
    void clearAll();

    CacheStats getStats() const;
    void resetStats();

    // The first entry of the symbol's ring (slots in order) stamped within ttl_ns
    // of timestamp_ns, or null; the symbol field is not compared and no counter
    // changes. The pointer stays valid until the cache next changes (a put into
    // that ring, an eviction, a clear or the cache's destruction).
    const FeatureEntry* getFeaturePtr(std::int64_t symbol_id, std::int64_t timestamp_ns) const;

    // |steady-clock now − entry.timestamp_ns| ≥ ttl_ns.
    bool isExpired(const FeatureEntry& entry) const;

    // Creates (or opens) the POSIX shared-memory object named shm_name, read-write
    // with mode 0600, sized max_entries × 64 bytes, and maps it shared. Does
    // nothing when enable_shared_memory is false, shm_name is empty, the size does
    // not fit a file offset, or a segment is already held. Failures leave the
    // cache without a segment (an object this call created is removed again).
    void initializeSharedMemory();
    // Unmaps and closes the segment; removes the object's name when this cache
    // created it. Calling it again does nothing.
    void cleanupSharedMemory();

private:
    struct SymbolCache {
        // The slots used so far, at most max_entries: a slot is added when the
        // count reaches the end and the ring is not full yet, and stays (with its
        // old contents) when evictions or clearSymbol lower the count.
        std::vector<FeatureEntry> entries;
        std::uint64_t write_pos = 0;  // next slot to overwrite once full
        std::uint64_t count = 0;      // live entries, in slots 0 … count − 1
        mutable std::shared_mutex mutex;
    };

    // The symbol's ring, created empty when the symbol is unknown. When the
    // creation runs out of memory the table is left as it was.
    std::shared_ptr<SymbolCache> getOrCreateSymbolCache(std::int64_t symbol_id);
    // The symbol's ring, or null; never creates one.
    std::shared_ptr<SymbolCache> findSymbolCache(std::int64_t symbol_id) const;
    // f(ring) for every ring, under the table lock held shared.
    template <typename F>
    void forEachSymbolCache(F&& f) const;

    CacheConfig config_;
    std::unordered_map<std::int64_t, std::shared_ptr<SymbolCache>> symbol_caches_;
    mutable std::shared_mutex table_mutex_;
    void* shm_addr_ = nullptr;
    int shm_fd_ = -1;
    std::size_t shm_size_ = 0;
    bool shm_created_ = false;  // this cache created the object, so it removes the name
    std::atomic<std::uint64_t> hits_{0};
    std::atomic<std::uint64_t> misses_{0};
    std::atomic<std::uint64_t> evictions_{0};
};

}  // namespace trelk::cache
