/*
 * Keeps per-symbol rings of timestamped feature vectors, with hit, miss and eviction counters and
 * an optional POSIX shared-memory segment. A table maps each symbol to a shared ring. The table's
 * mutex guards only the map, and each ring has its own mutex, so work on different symbols does
 * not serialise on one lock. A ring grows by push_back until max_entries, then overwrites slots in
 * turn from write_pos. Lookups scan the live prefix [0, count) linearly, and eviction compacts or
 * truncates that prefix.
 */
#include "cache/feature_cache.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "cache/steady_time.hpp"
#include "core/memory/map_failed.hpp"

namespace trelk::cache {

namespace {

// Bytes accounted per stored entry, and per slot of the shared segment.
constexpr std::uint64_t kEntryBytes = 64;

}  // namespace

FeatureCache::FeatureCache(const CacheConfig& config) : config_(config) {
    // A zero capacity would make the modulus in putFeature divide by zero.
    if (config_.max_entries == 0) throw std::invalid_argument("max_entries must be positive");
}

// Unmaps and closes any segment, and unlinks its name only if this instance created it.
FeatureCache::~FeatureCache() { cleanupSharedMemory(); }

// Returning a shared_ptr keeps the ring alive after the table lock is released, even if clearAll
// then drops it from the table.
std::shared_ptr<FeatureCache::SymbolCache> FeatureCache::findSymbolCache(std::int64_t symbol_id) const {
    std::shared_lock table(table_mutex_);
    const auto it = symbol_caches_.find(symbol_id);
    return it == symbol_caches_.end() ? nullptr : it->second;
}

std::shared_ptr<FeatureCache::SymbolCache> FeatureCache::getOrCreateSymbolCache(std::int64_t symbol_id) {
    // This fast path holds only the shared lock; only a missing symbol takes the exclusive one.
    if (auto ring = findSymbolCache(symbol_id)) return ring;
    // The ring exists before the table sees it, and a single insertion that
    // throws inserts nothing: running out of memory leaves no empty slot in the
    // table. A ring made while another thread inserted the symbol is dropped.
    auto fresh = std::make_shared<SymbolCache>();
    std::unique_lock table(table_mutex_);
    // try_emplace keeps an existing entry, so two threads racing on a new symbol both get the same
    // ring.
    return symbol_caches_.try_emplace(symbol_id, std::move(fresh)).first->second;
}

// Calls f on every ring while the shared table lock is held, so f may take a ring lock (table,
// then ring) but must not lock the table exclusively.
template <typename F>
void FeatureCache::forEachSymbolCache(F&& f) const {
    std::shared_lock table(table_mutex_);
    for (const auto& [symbol_id, ring] : symbol_caches_) f(*ring);
}

bool FeatureCache::putFeature(std::int64_t symbol_id, std::int64_t timestamp_ns,
                              const std::vector<float>& features) {
    // The features are copied from the caller; the remaining entry fields get fixed values.
    FeatureEntry entry{timestamp_ns, symbol_id, features, 0, 0, true};
    const auto ring = getOrCreateSymbolCache(symbol_id);
    const std::uint64_t capacity = config_.max_entries;
    std::unique_lock lock(ring->mutex);
    std::vector<FeatureEntry>& slots = ring->entries;
    // A full ring overwrites at write_pos and wraps while count stays at capacity. With capacity 3
    // and write_pos 0, the next four writes go to slots 0, 1, 2, then 0.
    if (ring->count == capacity) {
        slots[ring->write_pos] = std::move(entry);
        ring->write_pos = (ring->write_pos + 1) % capacity;
        return true;
    }
    // count can be below slots.size() after eviction or clearSymbol, which lower count without
    // shrinking the vector; an existing slot at index count is then reused.
    if (ring->count == slots.size()) {
        // Room for the new slot first: only the reservation can throw, and it
        // changes nothing when it does. Doubling keeps appends amortised O(1);
        // capping at the capacity never reserves slots the ring cannot use.
        if (slots.size() == slots.capacity()) {
            // With capacity 5, for example, successive reservations are 1, 2, 4, then 5 instead of
            // 8.
            const std::uint64_t doubled = std::max<std::uint64_t>(2 * slots.size(), 1);
            slots.reserve(static_cast<std::size_t>(std::min(doubled, capacity)));
        }
        slots.push_back(std::move(entry));
    } else {
        slots[ring->count] = std::move(entry);
    }
    ++ring->count;
    return true;
}

bool FeatureCache::getFeature(std::int64_t symbol_id, std::int64_t timestamp_ns, std::vector<float>& out) {
    // A lookup for a symbol never stored still creates an empty ring, so even a miss adds a table
    // entry.
    const auto ring = getOrCreateSymbolCache(symbol_id);
    std::shared_lock lock(ring->mutex);
    for (std::uint64_t i = 0; i < ring->count; ++i) {
        const FeatureEntry& entry = ring->entries[i];
        // The first slot in index order that passes withinWindow against the requested time wins,
        // which is not necessarily the closest timestamp.
        if (entry.symbol_id == symbol_id && withinWindow(entry.timestamp_ns, timestamp_ns, config_.ttl_ns)) {
            out = entry.features;
            hits_.fetch_add(1);
            return true;
        }
    }
    misses_.fetch_add(1);
    return false;
}

bool FeatureCache::getLatestFeature(std::int64_t symbol_id, std::vector<float>& out, std::int64_t& timestamp_ns) {
    const auto ring = getOrCreateSymbolCache(symbol_id);
    std::shared_lock lock(ring->mutex);
    const FeatureEntry* best = nullptr;
    std::int64_t best_ts = 0;
    // best_ts starts at 0, so only positive timestamps can win. A ring holding only zero or
    // negative timestamps counts as a miss.
    for (std::uint64_t i = 0; i < ring->count; ++i) {
        const FeatureEntry& entry = ring->entries[i];
        if (entry.symbol_id == symbol_id && entry.timestamp_ns > best_ts) {
            best = &entry;
            best_ts = entry.timestamp_ns;
        }
    }
    if (best == nullptr) {
        misses_.fetch_add(1);
        return false;
    }
    out = best->features;
    timestamp_ns = best_ts;
    hits_.fetch_add(1);
    return true;
}

void FeatureCache::putFeaturesBatch(const std::vector<std::int64_t>& symbol_ids,
                                    const std::vector<std::int64_t>& timestamps,
                                    const std::vector<std::vector<float>>& features) {
    // Longer timestamps or features are allowed, and only their first symbol_ids.size() elements
    // are used. Both checks run before any insertion, so a short input stores nothing.
    if (timestamps.size() < symbol_ids.size())
        throw std::invalid_argument("timestamps must hold one timestamp per symbol id");
    if (features.size() < symbol_ids.size())
        throw std::invalid_argument("features must hold one feature vector per symbol id");
    for (std::size_t i = 0; i < symbol_ids.size(); ++i) putFeature(symbol_ids[i], timestamps[i], features[i]);
}

void FeatureCache::getFeaturesBatch(const std::vector<std::int64_t>& symbol_ids,
                                    const std::vector<std::int64_t>& timestamps,
                                    std::vector<std::vector<float>>& features, std::vector<bool>& found) {
    if (timestamps.size() < symbol_ids.size())
        throw std::invalid_argument("timestamps must hold one timestamp per symbol id");
    // Misses keep whatever their features slot already held, which is empty for newly added slots.
    features.resize(symbol_ids.size());
    found.resize(symbol_ids.size(), false);
    for (std::size_t i = 0; i < symbol_ids.size(); ++i)
        found[i] = getFeature(symbol_ids[i], timestamps[i], features[i]);
}

void FeatureCache::evictExpired() {
    // One clock reading serves the whole pass, so every ring is judged against the same now.
    const std::int64_t now = steadyNowNs();
    forEachSymbolCache([&](SymbolCache& ring) {
        std::unique_lock lock(ring.mutex);
        std::uint64_t kept = 0;
        // The compaction is stable. For count 4 with slots 1 and 3 expired, the former slots 0 and
        // 2 end at 0 and 1 and two evictions are counted.
        for (std::uint64_t i = 0; i < ring.count; ++i) {
            if (!withinWindow(now, ring.entries[i].timestamp_ns, config_.ttl_ns)) continue;
            if (kept != i) ring.entries[kept] = std::move(ring.entries[i]);
            ++kept;
        }
        evictions_.fetch_add(ring.count - kept);
        ring.count = kept;
    });
}

void FeatureCache::evictLru(std::uint64_t target_size) {
    forEachSymbolCache([&](SymbolCache& ring) {
        std::unique_lock lock(ring.mutex);
        // Truncation keeps the first target_size slots by index. With count 10 and target 4, slots
        // 0 to 3 stay and 6 evictions are added.
        if (ring.count <= target_size) return;
        evictions_.fetch_add(ring.count - target_size);
        ring.count = target_size;
    });
}

// No ring is created here. The vector and its capacity are kept, and the next puts reuse them.
void FeatureCache::clearSymbol(std::int64_t symbol_id) {
    const auto ring = findSymbolCache(symbol_id);
    if (!ring) return;
    std::unique_lock lock(ring->mutex);
    ring->count = 0;
    ring->write_pos = 0;
}

void FeatureCache::clearAll() {
    std::unique_lock table(table_mutex_);
    // Only the table's references are dropped, so a ring still held through a caller's shared_ptr
    // lives until released. The counters restart at zero too.
    symbol_caches_.clear();
    resetStats();
}

FeatureCache::CacheStats FeatureCache::getStats() const {
    CacheStats stats;
    // Each ring's count is read under that ring's own lock, so the total is not one snapshot
    // across all rings.
    forEachSymbolCache([&](const SymbolCache& ring) {
        std::shared_lock lock(ring.mutex);
        stats.total_entries += ring.count;
    });
    const std::uint64_t hits = hits_.load();
    const std::uint64_t misses = misses_.load();
    stats.evictions = evictions_.load();
    stats.accesses = hits + misses;
    // With no accesses, both rates stay as CacheStats initialised them.
    if (stats.accesses > 0) {
        stats.hit_rate = static_cast<double>(hits) / static_cast<double>(stats.accesses);
        stats.miss_rate = static_cast<double>(misses) / static_cast<double>(stats.accesses);
    }
    // This is an estimate of 64 bytes per live entry, whatever the feature length.
    stats.memory_usage_bytes = stats.total_entries * kEntryBytes;
    return stats;
}

void FeatureCache::resetStats() {
    hits_.store(0);
    misses_.store(0);
    evictions_.store(0);
}

// Unlike getFeature, this neither creates a ring nor counts a hit or miss, and it matches on the
// timestamp alone.
const FeatureCache::FeatureEntry* FeatureCache::getFeaturePtr(std::int64_t symbol_id,
                                                              std::int64_t timestamp_ns) const {
    const auto ring = findSymbolCache(symbol_id);
    if (!ring) return nullptr;
    std::shared_lock lock(ring->mutex);
    for (std::uint64_t i = 0; i < ring->count; ++i) {
        if (withinWindow(ring->entries[i].timestamp_ns, timestamp_ns, config_.ttl_ns)) return &ring->entries[i];
    }
    return nullptr;
}

bool FeatureCache::isExpired(const FeatureEntry& entry) const {
    // The entry's timestamp is measured against steadyNowNs(), the same clock evictExpired uses.
    return !withinWindow(steadyNowNs(), entry.timestamp_ns, config_.ttl_ns);
}

void FeatureCache::initializeSharedMemory() {
    // Every early return here leaves the shared-memory members unchanged.
    if (!config_.enable_shared_memory || config_.shm_name.empty()) return;
    // When a segment is already mapped, a second call does nothing.
    if (shm_fd_ >= 0 || shm_addr_ != nullptr) return;
    // This guards both the multiplication below and the off_t cast for ftruncate. With 64 bytes
    // per slot, any max_entries above the off_t maximum divided by 64 is refused.
    if (config_.max_entries > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) / kEntryBytes) return;
    const std::size_t length = static_cast<std::size_t>(config_.max_entries * kEntryBytes);
    const char* name = config_.shm_name.c_str();

    // Create the object exclusively so that only its creator removes the name;
    // an object that already exists is opened as it is.
    bool created = true;
    // O_EXCL makes creation atomic, so among callers racing on one name exactly one creates the
    // object and is responsible for unlinking it.
    int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = shm_open(name, O_RDWR, 0600);
    }
    if (fd < 0) return;
    // Undoes the open, and unlinks only an object this call created, so an existing segment is
    // left in place.
    const auto give_up = [&] {
        close(fd);
        if (created) shm_unlink(name);
    };
    // Sets the object to exactly length bytes, which also resizes an existing object of another
    // size.
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
        give_up();
        return;
    }
    void* addr = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == sys::kMapFailed) {
        give_up();
        return;
    }
    // The members are set only after every step has succeeded, so a failure leaves no partial
    // state.
    shm_addr_ = addr;
    shm_fd_ = fd;
    shm_size_ = length;
    shm_created_ = created;
}

void FeatureCache::cleanupSharedMemory() {
    // Each step tests its own member, so a second call, or a call without initialisation, does
    // nothing.
    if (shm_addr_ != nullptr) munmap(shm_addr_, shm_size_);
    shm_addr_ = nullptr;
    if (shm_fd_ >= 0) {
        close(shm_fd_);
        // As in give_up, only the creator removes the name.
        if (shm_created_ && !config_.shm_name.empty()) shm_unlink(config_.shm_name.c_str());
        shm_fd_ = -1;
    }
    shm_created_ = false;
    shm_size_ = 0;
}

}  // namespace trelk::cache
