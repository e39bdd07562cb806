/*
 * Runs the small-input Vietoris-Rips path. It measures the radius graph with fused distances into
 * per-vertex slot arenas, counting each neighbour by how many of the caller's points it stands
 * for. It gives up with nullopt as soon as any point would exceed the slot count. A finished graph
 * is packed into compressed lists sorted by neighbour and handed to the fast Z2 cohomology; the
 * pairs are then filtered to max_dim and sorted. Input past the small-path limits, or a graph that
 * gives up, goes to computeVrPersistenceFast instead. Two fixed SIMD helpers close the file.
 */
#include "persistence/vr_small.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "persistence/cohomology/fast_cohomology.hpp"
#include "persistence/vr_distances.hpp"
#include "persistence/vr_strategy.hpp"

namespace trelk::persistence {

namespace detail {

namespace {

// copies(i): how many points of the caller's cloud point i stands for.
template <class Copies>
std::optional<CompressedNeighbourLists> radiusGraph(core::BufferView<const double> points, std::size_t dimension,
                                                    double radius, Copies copies) {
    const TransposedPoints copy(points, dimension);
    const std::size_t n = copy.size();
    constexpr std::size_t kSlots = kSmallPathNeighbourSlots;
    // The arenas: allocated once for the call, never per edge.
    std::vector<std::uint8_t> degree(n, 0);
    std::vector<std::int32_t> slots(n * kSlots);
    std::vector<double> slotLengths(n * kSlots);
    std::vector<double> row(n);
    // Neighbours in the caller's cloud: first the other copies of the point.
    std::vector<std::size_t> neighbours(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A point that stands for k caller points already has k - 1 neighbours at distance 0: its
        // own duplicates.
        neighbours[i] = copies(i) - 1;
        if (neighbours[i] > kSlots) return std::nullopt;
    }

    for (std::size_t i = 0; i < n; ++i) {
        // The distances from i to points i + 1 onward start at row[0], so point j sits at row[j -
        // i - 1]; for example, i = 2 and j = 5 read row[2].
        copy.fusedSquaredDistancesFrom(i, i + 1, row.data());
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = std::sqrt(row[j - i - 1]);
            // The negated test also drops NaN. An edge equal to the radius is kept, and a +inf
            // radius keeps every finite length.
            if (!std::isfinite(d) || !(d <= radius)) continue;
            // A 65th neighbour sends the whole cloud elsewhere: nothing more
            // needs measuring.
            neighbours[i] += copies(j);
            neighbours[j] += copies(i);
            // This test runs before the slot writes, and degree never exceeds the neighbour count,
            // so a slot index never passes the row's end.
            if (neighbours[i] > kSlots || neighbours[j] > kSlots) return std::nullopt;
            slots[i * kSlots + degree[i]] = static_cast<std::int32_t>(j);
            slotLengths[i * kSlots + degree[i]++] = d;
            slots[j * kSlots + degree[j]] = static_cast<std::int32_t>(i);
            slotLengths[j * kSlots + degree[j]++] = d;
        }
    }

    CompressedNeighbourLists graph;
    graph.offsets.assign(n + 1, 0);
    // Prefix sums of the degrees: degrees 2, 0, 3 give offsets 0, 2, 2, 5.
    for (std::size_t v = 0; v < n; ++v) graph.offsets[v + 1] = graph.offsets[v] + degree[v];
    graph.neighbours.resize(static_cast<std::size_t>(graph.offsets[n]));
    graph.lengths.resize(graph.neighbours.size());
    std::vector<std::pair<std::int32_t, double>> entries;
    entries.reserve(kSlots);
    for (std::size_t v = 0; v < n; ++v) {
        // The slots fill in ascending order already (lower neighbours while
        // their rows run, then the own row); sorting makes it a guarantee.
        entries.clear();
        for (std::size_t s = 0; s < degree[v]; ++s) entries.emplace_back(slots[v * kSlots + s], slotLengths[v * kSlots + s]);
        // Ordering by neighbour alone is enough, because a vertex never lists the same neighbour
        // twice.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        auto p = static_cast<std::size_t>(graph.offsets[v]);
        for (const auto& [w, d] : entries) {
            graph.neighbours[p] = w;
            graph.lengths[p++] = d;
        }
    }
    return graph;
}

}  // namespace

std::optional<CompressedNeighbourLists> smallPathRadiusGraph(const DistinctPoints& points, std::size_t dimension,
                                                             double radius) {
    // Each distinct point reports its multiplicity, so the neighbour limit counts the caller's
    // duplicates.
    return radiusGraph(points.points(), dimension, radius, [&points](std::size_t i) { return points.copies(i); });
}

std::optional<CompressedNeighbourLists> smallPathRadiusGraph(core::BufferView<const double> points,
                                                             std::size_t dimension, double radius) {
    // Here every point counts once.
    return radiusGraph(points, dimension, radius, [](std::size_t) { return std::size_t{1}; });
}

}  // namespace detail

namespace {

// Ascending by dimension, birth, death; a NaN value sorts after every number
// and equal to another NaN, so the order stays a strict weak order.
bool lessValue(double a, double b) noexcept { return a < b || (!std::isnan(a) && std::isnan(b)); }

// Orders by dimension, then birth, then death, with lessValue placing NaN last.
bool pairLess(const Pair& a, const Pair& b) noexcept {
    if (a.dimension != b.dimension) return a.dimension < b.dimension;
    if (lessValue(a.birth, b.birth)) return true;
    if (lessValue(b.birth, a.birth)) return false;
    return lessValue(a.death, b.death);
}

}  // namespace

std::vector<Pair> computeVrPersistenceFastSimd(core::BufferView<const double> points, std::size_t dimension,
                                               const common::VRConfig& config) {
    // Unusable input yields an empty result rather than an exception.
    if (!isUsableVrInput(points, dimension, config)) return {};
    const std::size_t n = points.size / dimension;
    // The general path gets the caller's configuration unchanged.
    if (dimension > detail::kSmallPathMaxDimension || n > detail::kSmallPathMaxPoints) {
        return computeVrPersistenceFast(points, dimension, config);
    }
    const detail::DistinctPoints distinct(points, dimension);
    auto graph = detail::smallPathRadiusGraph(distinct, dimension, config.max_radius);
    if (!graph) {
        common::VRConfig standard = config;
        // The retry carries algorithm STANDARD instead of the caller's algorithm.
        standard.algorithm = common::VRAlgorithm::STANDARD;
        return computeVrPersistenceFast(points, dimension, standard);
    }
    const int maxDim = vrMaxDim(config);
    ExactPersistenceResult computed = computeExactCohomologyZ2Fast(maxDim, config.max_radius, *graph);
    std::vector<Pair> pairs;
    pairs.reserve(computed.pairs.size());
    // Any pair above maxDim that the engine returns is dropped.
    for (const Pair& pair : computed.pairs) {
        if (pair.dimension <= maxDim) pairs.push_back(pair);
    }
    // After this sort the output order does not depend on the order the engine produced.
    std::sort(pairs.begin(), pairs.end(), pairLess);
    return pairs;
}

bool isAvx512Available() noexcept { return false; }

// No points give 0, one to four points give 128, and five or more give 64.
std::size_t getOptimalSimdBlockSize(std::size_t n) noexcept {
    if (n == 0) return 0;
    return n < 5 ? 128 : 64;
}

}  // namespace trelk::persistence
