/*
 * Fills the stalks with hash-derived values, places stalk i on a grid ten wide and ten deep,
 * indexes those points in a spatial hash of cell size 1, and counts, over all stalks, the ids the
 * hash returns around each point other than the stalk's own. build() computes every result into
 * locals and moves them into Impl only at its end, so Impl holds either nothing or one complete
 * build. getStalks() hands out a copy of the committed stalks; the positions, hash, count and
 * checksum are kept but not read back here.
 */
#include "sheaf/parallel/parallel_sheaf_builder.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "sheaf/parallel/stalk_spatial_hash.hpp"
#include "sheaf/point.hpp"

namespace trelk::sheaf::parallel {

namespace {

void requireNonNegative(int value, const char* message) {
    if (value < 0) throw std::invalid_argument(message);
}

// h mod 1000 lies in 0..999, so every value is a multiple of 1/1000 from 0 to 0.999; unsigned
// arithmetic makes the products wrap instead of overflowing.
float stalkValue(std::uint32_t i, std::uint32_t j) {
    const std::uint32_t h = ((i + 1u) * 0x9E3779B1u) ^ ((j + 1u) * 0x85EBCA77u);
    return static_cast<float>(h % 1000u) / 1000.0f;
}

// Ten points per row and ten rows per layer; for example i = 123 gives (3, 2, 1).
Point gridPosition(std::uint32_t i) {
    return {static_cast<float>(i % 10u), static_cast<float>((i / 10u) % 10u), static_cast<float>(i / 100u)};
}

}  // namespace

struct ParallelSheafBuilder::Impl {
    SheafConfig config;
    std::vector<StalkData> stalks;
    std::vector<Point> positions;
    std::optional<StalkSpatialHash> hash;
    std::atomic<std::int64_t> neighbour_total{0};
    float checksum = 0.0f;
};

ParallelSheafBuilder::ParallelSheafBuilder(const SheafConfig& config) : impl_(std::make_unique<Impl>()) {
    requireNonNegative(config.num_stalks, "num_stalks must be non-negative");
    requireNonNegative(config.stalk_dimension, "stalk_dimension must be non-negative");
    requireNonNegative(config.num_threads, "num_threads must be non-negative");
    impl_->config = config;
}

ParallelSheafBuilder::~ParallelSheafBuilder() = default;
ParallelSheafBuilder::ParallelSheafBuilder(ParallelSheafBuilder&&) noexcept = default;
ParallelSheafBuilder& ParallelSheafBuilder::operator=(ParallelSheafBuilder&&) noexcept = default;

void ParallelSheafBuilder::build() {
    // The constructor rejected negatives, so the cast is exact; num_stalks 0 yields empty results
    // and a zero checksum.
    const auto n = static_cast<std::uint32_t>(impl_->config.num_stalks);
    const int d = impl_->config.stalk_dimension;

    std::vector<StalkData> stalks(n);
    std::vector<Point> positions(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        StalkData& stalk = stalks[i];
        stalk.stalk_id = static_cast<int>(i);
        stalk.dimension = d;
        stalk.data.resize(static_cast<std::size_t>(d));
        for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(d); ++j) stalk.data[j] = stalkValue(i, j);
        positions[i] = gridPosition(i);
    }

    // Integer grid coordinates with cell size 1 put each point in the cell of its own coordinates,
    // so the 27-cell query reaches grid neighbours one step away on each axis.
    StalkSpatialHash hash(1.0f);
    for (std::uint32_t i = 0; i < n; ++i) hash.insertStalk(static_cast<int>(i), positions[i]);

    std::int64_t neighbours = 0;
    // Every id the hash lists is counted, repeats and ids of colliding cells included; only
    // occurrences of the stalk's own id are skipped.
    for (std::uint32_t i = 0; i < n; ++i) {
        for (int id : hash.getNearbyStalks(positions[i]))
            if (id != static_cast<int>(i)) ++neighbours;
    }

    // Component by component: every stalk's value j before any value j + 1.
    float checksum = 0.0f;
    // Float addition is not associative, so swapping these two loops changes the checksum's bits.
    for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(d); ++j)
        for (std::uint32_t s = 0; s < n; ++s) checksum += stalks[s].data[j];

    // Only non-throwing moves and a store follow, so an allocation failure above leaves the
    // previous results in place.
    impl_->stalks = std::move(stalks);
    impl_->positions = std::move(positions);
    impl_->hash.emplace(std::move(hash));
    impl_->neighbour_total.store(neighbours);
    impl_->checksum = checksum;
}

std::vector<StalkData> ParallelSheafBuilder::getStalks() const { return impl_->stalks; }

}  // namespace trelk::sheaf::parallel
