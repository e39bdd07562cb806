/*
 * Builds the pieces of a medium-size Vietoris-Rips computation and chooses that path's plan.
 * planExecution sizes the distance matrix and chooses the NUMA-aware or tiled filler that
 * buildDistanceMatrixOptimized runs. buildRadiusGraph turns a filled matrix into sorted neighbour
 * lists, and ParallelCliqueExpander reads both through references to add vertices, edges and
 * larger cliques to a complex, skipping any already in a CliqueKeySet the caller owns.
 * computeVrPersistenceMediumHybrid calls none of these builders: it chooses a plan by point count
 * and hands it to compat::runGuarded.
 */
#include "persistence/compat/vr_medium_hybrid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "hardware_probes/hardware_snapshot.hpp"
#include "persistence/compat/vr_small.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "persistence/exact/flag_complex.hpp"
#include "persistence/geometry/distance_matrices.hpp"

namespace trelk::persistence {

namespace {

// 2^61 elements of 8 bytes each would be 2^64 bytes, so counts at or past this are treated as too
// large to size.
constexpr std::uint64_t kMaxMatrixElements = std::uint64_t{1} << 61;
// 32 MiB: matrices from this many bytes get the NUMA-aware builder.
constexpr std::uint64_t kNumaMatrixBytes = 32ull << 20;

// hardware_concurrency may report 0 when the count is unknown, which becomes 1, and counts past
// INT32_MAX are capped.
std::int32_t hardwareThreads() {
    const unsigned threads = std::thread::hardware_concurrency();
    constexpr auto kLargest = static_cast<unsigned>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::clamp(threads, 1u, kLargest));
}

}  // namespace

namespace detail {

ExecutionPlan planExecution(std::uint64_t n, std::uint64_t dimension) {
    ExecutionPlan plan;
    std::uint64_t coordinates = 0;
    // An overflowing or huge coordinate count goes NUMA-aware at once, so the byte sum below never
    // starts from a wrapped product.
    if (__builtin_mul_overflow(n, dimension, &coordinates) || coordinates >= kMaxMatrixElements) {
        plan.use_numa_aware = true;
    } else {
        // 8 * n * dimension + 8 * n^2, saturating.
        std::uint64_t squared = 0;
        std::uint64_t bytes = 0;
        const bool saturated = __builtin_mul_overflow(n, n, &squared) ||
                               __builtin_add_overflow(coordinates, squared, &bytes) ||
                               __builtin_mul_overflow(bytes, std::uint64_t{8}, &bytes);
        // Example: n = 1000, dimension 3 gives 8 * (3000 + 1000000) = 8024000 bytes, under
        // 33554432, so tiled; n = 2048 gives 8 * (6144 + 4194304) = 33603584, so NUMA-aware.
        plan.use_numa_aware = saturated || bytes >= kNumaMatrixBytes;
    }
    // An unknown thread count (reported as 0) gives one node.
    plan.numa_nodes = plan.use_numa_aware && std::thread::hardware_concurrency() > 16 ? 2 : 1;
    return plan;
}

// The combine depends on element order, so equal cliques only meet in the visited set when their
// keys share one order.
std::size_t SimplexKeyHash::operator()(const std::vector<std::int32_t>& key) const noexcept {
    std::uint64_t h = key.size();
    for (const std::int32_t v : key) {
        h ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) + 0x9E3779B9u + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
}

}  // namespace detail

HybridWorkDistribution computeOptimalWorkDistribution(std::uint64_t /*n*/, std::uint64_t /*dimension*/,
                                                      double probe) {
    HybridWorkDistribution work;
    work.tile_size = getOptimalTileSize();
    work.num_threads = hardwareThreads();
    // A probe of zero or less skips the hardware query and keeps the no-GPU defaults; NaN fails
    // this comparison and goes on to the probe.
    if (probe <= 0.0) return work;
    try {
        const runtime::HardwareSnapshot snapshot = runtime::collectHardwareSnapshot();
        if (!runtime::has_cuda_gpu(snapshot)) return work;
        constexpr double kGiB = 1073741824.0;
        const double gpu = static_cast<double>(snapshot.gpu.value.front().memory_bytes) / kGiB;
        const double host = snapshot.total_memory.status == runtime::ProbeStatus::OK
                                ? static_cast<double>(snapshot.total_memory.value) / kGiB
                                : 0.0;
        // Example: 8 GiB of GPU memory and 24 GiB of host memory give 8 / 32 = 0.25; an unreadable
        // host size gives 0.5.
        work.gpu_fraction = host > 0.0 ? gpu / (gpu + host) : 0.5;
        work.use_gpu = gpu > 2.0;
    } catch (...) {
        work.gpu_fraction = 0.0;
        work.use_gpu = false;
    }
    return work;
}

void buildDistanceMatrixOptimized(const std::vector<double>& points, std::uint64_t dimension, std::uint64_t n,
                                  std::vector<std::vector<double>>& matrix, const detail::ExecutionPlan& plan,
                                  const HybridWorkDistribution& /*work*/) {
    std::uint64_t elements = 0;
    // Checked before either builder runs, so neither is asked for a matrix of 2^64 bytes or more.
    if (__builtin_mul_overflow(n, n, &elements) || elements >= kMaxMatrixElements) {
        matrix.clear();
        return;
    }
    // Refused input leaves the rows empty.
    if (plan.use_numa_aware) {
        geometry::fillDistanceRowsNumaAware(points, dimension, n, plan.numa_nodes, matrix);
    } else {
        geometry::fillDistanceRowsTiled(points, dimension, n, 0, matrix);
    }
}

void buildRadiusGraph(const std::vector<std::vector<double>>& matrix, double radius,
                      std::vector<std::vector<int>>& graph) {
    const std::size_t n = matrix.size();
    graph.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<double>& row = matrix[i];
        // Only the upper triangle is read, and each edge is recorded at both ends; the row.size()
        // bound keeps a short row from being read past its end, and a NaN or infinite distance
        // never makes an edge, whatever the radius.
        for (std::size_t j = i + 1; j < row.size() && j < n; ++j) {
            if (std::isfinite(row[j]) && row[j] <= radius) {
                graph[i].push_back(static_cast<int>(j));
                graph[j].push_back(static_cast<int>(i));
            }
        }
    }
    // Already ascending (lower neighbours arrive in order, then the upper ones).
    for (std::vector<int>& list : graph) std::sort(list.begin(), list.end());
}

void ParallelCliqueExpander::expand(std::uint64_t n, algebra::SimplicialComplex& complex,
                                    CliqueKeySet& visited) const {
    // All n vertices enter at filtration 0, including ones with no neighbours.
    for (std::uint64_t v = 0; v < n; ++v) {
        complex.addSimplexWithFiltration(algebra::Simplex{static_cast<int>(v)}, 0.0);
    }
    const std::size_t vertices = adjacency.size();
    for (std::size_t j = 0; j < vertices; ++j) {
        for (const int b : adjacency[j]) {
            // Each edge sits in both lists; taking it only from its lower end adds it once.
            if (b > static_cast<int>(j)) {
                complex.addSimplexWithFiltration(algebra::Simplex{static_cast<int>(j), b}, distances[j][b]);
            }
        }
    }
    if (n <= 2) return;
    // max_dim + 2 vertices at most, capped at n; checking max_dim >= n first keeps max_dim + 2
    // from wrapping. Example: n = 10, max_dim 2 gives 4, so triangles and tetrahedra.
    const std::uint64_t cap = max_dim >= n ? n : std::min<std::uint64_t>(n, max_dim + 2);

    std::vector<std::int32_t> key;
    const auto visit = [&](const std::vector<std::int32_t>& clique) {
        double filtration = 0.0;
        for (std::size_t a = 0; a < clique.size(); ++a) {
            const std::vector<double>& row = distances[static_cast<std::size_t>(clique[a])];
            for (std::size_t b = a + 1; b < clique.size(); ++b) {
                const double d = row[static_cast<std::size_t>(clique[b])];
                if (d > filtration) filtration = d;  // NaN is skipped
            }
        }
        // Cliques with an edge past the radius or infinite are dropped before touching the visited
        // set.
        if (!std::isfinite(filtration) || filtration > max_radius) return;
        // The clique is [j, then its other vertices descending].
        key.assign(clique.begin(), clique.end());
        std::reverse(key.begin() + 1, key.end());
        if (!visited.insert(key).second) return;
        complex.addSimplexWithFiltration(algebra::Simplex(key), filtration);
    };
    std::vector<std::int32_t> R;
    std::vector<std::int32_t> P;
    // Sizes run outermost, so a clique's faces, smaller cliques with no longer edges, are offered
    // to the complex before it.
    for (std::uint64_t s = 3; s <= cap; ++s) {
        for (std::size_t j = 0; j < vertices; ++j) {
            R.assign(1, static_cast<std::int32_t>(j));
            const std::vector<int>& around = adjacency[j];
            // Candidates are only neighbours above j, so j is the smallest vertex of every clique
            // seeded here.
            P.assign(std::upper_bound(around.begin(), around.end(), static_cast<int>(j)), around.end());
            exact::extendCliques(R, P, static_cast<std::size_t>(s), adjacency, visit);
        }
    }
}

namespace compat {

vietoris_rips::VrPlan mediumHybridEntryPlan(std::size_t n, std::size_t dimension, common::VRAlgorithm algorithm) {
    // Below the explicit-complex range the small-input rules decide, above it the general
    // selector; in between the explicit flag complex is used.
    if (n < vietoris_rips::kSmallestExplicitCloud) return smallInputEntryPlan(n, dimension, algorithm);
    if (n > vietoris_rips::kLargestExplicitCloud) return vietoris_rips::selectVrPath(n, dimension, algorithm);
    return vietoris_rips::VrPlan::explicitComplex();
}

}  // namespace compat

std::vector<Pair> computeVrPersistenceMediumHybrid(core::BufferView<const double> points, std::size_t dimension,
                                                   const common::VRConfig& config) {
    const std::size_t n = compat::pointCount(points, dimension);
    return compat::runGuarded(points, dimension, config,
                              compat::mediumHybridEntryPlan(n, dimension, config.algorithm));
}

}  // namespace trelk::persistence
