/*
 * Maps each point to an integer cell by flooring each coordinate over the cell size, folds the
 * three indices into one 64-bit key, and keeps a list of ids per key in an unordered map.
 * insertStalk appends to the key of the point's cell. getNearbyStalks looks up the keys of the 27
 * surrounding cells and concatenates their lists. Lookups go by key alone, so colliding cells
 * share a list.
 */
#include "sheaf/parallel/stalk_spatial_hash.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace trelk::sheaf::parallel {

namespace {

// A zero, negative or tiny cell size is raised to this, so finite coordinates never divide by
// zero; a NaN size fails the comparison and stays NaN.
constexpr float kMinCellSize = 1e-6f;
constexpr std::int64_t kNanCell = std::numeric_limits<std::int32_t>::min();

// The map's keys are already spread by the cell hash.
struct IdentityHash {
    // Using the key itself as the bucket hash avoids hashing a second time.
    std::size_t operator()(std::uint64_t key) const noexcept { return static_cast<std::size_t>(key); }
};

// floor(coordinate / cell size) in single precision, as a saturated 64-bit index.
std::int64_t cellIndex(float coordinate, float cell_size) {
    // For example 2.5 with size 1 gives 2, and -0.5 gives -1.
    const float q = std::floor(coordinate / cell_size);
    if (std::isnan(q)) return kNanCell;
    constexpr float kTwo63 = 0x1p63f;
    // Converting a float outside the int64 range is undefined, so such quotients and infinities
    // saturate. -2^63 is exact in float and converts directly, which is why the test below is
    // strict.
    if (q >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    if (q < -kTwo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(q);
}

using Cell = std::array<std::int64_t, 3>;

Cell cellOf(const Point& p, float cell_size) {
    return {cellIndex(p.x, cell_size), cellIndex(p.y, cell_size), cellIndex(p.z, cell_size)};
}

// The key of the cell at the given offsets from c. Offsets are added in
// wrapping 64-bit arithmetic and only the low 32 bits of each index count.
std::uint64_t cellKey(const Cell& c, int dx = 0, int dy = 0, int dz = 0) {
    const auto low32 = [](std::int64_t index, int offset) {
        // For example index -1 with offset +1 wraps to 0, and index 2^32 keys like 0.
        return (static_cast<std::uint64_t>(index) + static_cast<std::uint64_t>(std::int64_t{offset})) & 0xFFFFFFFFu;
    };
    // A low-32 value times any of these constants stays below 2^59, so each product is exact
    // before the XOR.
    return (low32(c[0], dx) * 73856093u) ^ (low32(c[1], dy) * 19349663u) ^ (low32(c[2], dz) * 83492791u);
}

}  // namespace

struct StalkSpatialHash::Impl {
    float cell_size;
    std::unordered_map<std::uint64_t, std::vector<int>, IdentityHash> cells;
};

StalkSpatialHash::StalkSpatialHash(float cell_size)
    : impl_(std::make_unique<Impl>(Impl{cell_size < kMinCellSize ? kMinCellSize : cell_size, {}})) {
    // Keeps the average list count per bucket at or below one, so the map rehashes as cells are
    // added.
    impl_->cells.max_load_factor(1.0f);
}

StalkSpatialHash::~StalkSpatialHash() = default;
StalkSpatialHash::StalkSpatialHash(StalkSpatialHash&&) noexcept = default;
StalkSpatialHash& StalkSpatialHash::operator=(StalkSpatialHash&&) noexcept = default;

void StalkSpatialHash::insertStalk(int stalk_id, const Point& position) {
    // operator[] creates an empty list for a new key before the append.
    impl_->cells[cellKey(cellOf(position, impl_->cell_size))].push_back(stalk_id);
}

std::vector<int> StalkSpatialHash::getNearbyStalks(const Point& position) const {
    std::vector<int> nearby;
    // An empty map cannot match any key, so the 27 lookups are skipped.
    if (impl_->cells.empty()) return nearby;
    const Cell c = cellOf(position, impl_->cell_size);
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dz = -1; dz <= 1; ++dz) {
                const auto found = impl_->cells.find(cellKey(c, dx, dy, dz));
                if (found != impl_->cells.end()) nearby.insert(nearby.end(), found->second.begin(), found->second.end());
            }
        }
    }
    return nearby;
}

}  // namespace trelk::sheaf::parallel
