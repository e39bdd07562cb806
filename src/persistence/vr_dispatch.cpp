#include "persistence/vr_dispatch.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "persistence/edge_collapse.hpp"
#include "persistence/vr_distances.hpp"
#include "persistence/vr_strategy.hpp"

namespace trelk::persistence {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    return static_cast<double>(elapsed.count()) / 1000000.0;
}

// Same dimension, births within 1e-9, deaths both infinite (either sign) or
// both finite within 1e-9, position by position.
bool sameResults(const std::vector<Pair>& a, const std::vector<Pair>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].dimension != b[i].dimension) return false;
        if (!(std::fabs(a[i].birth - b[i].birth) <= 1e-9)) return false;
        const bool infiniteA = std::isinf(a[i].death);
        const bool infiniteB = std::isinf(b[i].death);
        if (infiniteA != infiniteB) return false;
        if (!infiniteA && !(std::fabs(a[i].death - b[i].death) <= 1e-9)) return false;
    }
    return true;
}

// The graph the collapse works on: i and j are neighbours when the sum of
// their squared coordinate differences is at most `bound`; the weights are the
// lengths of the edges {i, j}, i < j, by i, then j.
struct CollapseGraph {
    std::vector<std::vector<int>> lists;
    std::vector<double> weights;
};

CollapseGraph collapseGraph(const detail::TransposedPoints& points, double bound) {
    const std::size_t n = points.size();
    CollapseGraph graph;
    graph.lists.resize(n);
    std::vector<std::uint32_t> index(n);
    std::vector<double> squared(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t found = points.squaredDistancesWithin(i, i + 1, bound, index.data(), squared.data());
        for (std::size_t c = 0; c < found; ++c) {
            graph.lists[i].push_back(static_cast<int>(index[c]));
            graph.lists[index[c]].push_back(static_cast<int>(i));
            graph.weights.push_back(std::sqrt(squared[c]));
        }
    }
    return graph;
}

}  // namespace

namespace detail {

common::VRConfig dispatchVrConfig(std::size_t n, std::size_t dimension, const VRDispatchConfig& dispatch) {
    common::VRConfig config = getOptimalFastvrConfig(n, dimension);
    config.max_dim = dispatch.max_dim;
    config.max_radius = dispatch.max_radius;
    config.num_threads = static_cast<std::uint64_t>(static_cast<std::int64_t>(dispatch.threads));
    config.collapse_min_points = dispatch.collapse_min_points;
    config.algorithm = common::VRAlgorithm::AUTO;
    config.dispatch_enabled = true;
    config.acceleration_flags = {true, false, true, false};
    config.hybrid_scheduling = dispatch.use_hybrid_scheduling;
    config.prefer_edge_collapse = false;
    config.approximate = false;
    return config;
}

}  // namespace detail

std::vector<Pair> computeVrPersistenceDispatch(core::BufferView<const double> points, std::size_t dimension,
                                               const VRDispatchConfig& dispatch) {
    const std::size_t n = dimension == 0 ? 0 : points.size / dimension;
    const common::VRConfig configuration = detail::dispatchVrConfig(n, dimension, dispatch);
    if (!dispatch.use_edge_collapse || n < dispatch.collapse_min_points) {
        return computeVrPersistenceFast(points, dimension, configuration);
    }

    const detail::TransposedPoints transposed(points, dimension);
    // Edges: squared sums at most radius^2. The collapse needs a finite
    // radius; without a threshold the graph is taken at the enclosing radius,
    // bounded by its own squared sum so that the farthest neighbour of the
    // cone's apex is in. An enclosing radius of 0 (one point, or all points
    // in one place) leaves nothing to collapse at a positive radius: the
    // whole cloud is computed.
    double radius = dispatch.max_radius;
    double bound = radius * radius;
    if (radius == std::numeric_limits<double>::infinity()) {
        bound = detail::enclosingSquaredRadius(transposed);
        radius = std::sqrt(bound);
        if (radius == 0.0) return computeVrPersistenceFast(points, dimension, configuration);
    }
    EdgeCollapseResult collapsed;
    {
        const CollapseGraph graph = collapseGraph(transposed, bound);
        collapsed = collapseEdges(graph.lists, graph.weights, radius);
    }
    const double reduction =
        1.0 - static_cast<double>(collapsed.vertices_after) / static_cast<double>(collapsed.vertices_before);
    if (std::isnan(reduction) || reduction < dispatch.min_vertex_reduction || collapsed.vertices_after < 1) {
        return computeVrPersistenceFast(points, dimension, configuration);
    }
    std::vector<double> survivors;
    survivors.reserve(static_cast<std::size_t>(collapsed.vertices_after) * dimension);
    for (std::size_t i = 0; i < n; ++i) {
        if (!collapsed.alive[i]) continue;
        survivors.insert(survivors.end(), points.begin() + i * dimension, points.begin() + (i + 1) * dimension);
    }
    return computeVrPersistenceFast({survivors.data(), survivors.size()}, dimension, configuration);
}

VRDispatchConfig getVrDispatchConfig(std::size_t n, std::size_t /*dimension*/) {
    VRDispatchConfig config;
    config.max_dim = 2;
    config.max_radius = 1.0;
    config.use_edge_collapse = n >= 100;
    config.use_adaptive_acceleration = true;
    config.use_simd = true;
    config.use_hybrid_scheduling = true;
    config.use_gpu = false;
    config.threads = 0;
    config.collapse_min_points = 100;
    config.min_vertex_reduction = 0.15;
    return config;
}

VRDispatchBenchmark benchmarkVrDispatch(core::BufferView<const double> points, std::size_t dimension,
                                        const VRDispatchConfig& dispatch) {
    VRDispatchBenchmark benchmark;
    benchmark.num_points = dimension == 0 ? 0 : points.size / dimension;
    benchmark.dimension = dimension;

    auto start = Clock::now();
    common::VRConfig plain = getOptimalFastvrConfig(benchmark.num_points, dimension);
    plain.max_dim = dispatch.max_dim;
    plain.max_radius = dispatch.max_radius;
    const std::vector<Pair> standard = computeVrPersistenceFast(points, dimension, plain);
    benchmark.standard_ms = millisecondsSince(start);
    benchmark.standard_pairs = standard.size();

    start = Clock::now();
    const std::vector<Pair> dispatched = computeVrPersistenceDispatch(points, dimension, dispatch);
    benchmark.dispatch_ms = millisecondsSince(start);
    benchmark.dispatch_pairs = dispatched.size();

    benchmark.speedup = benchmark.dispatch_ms > 0.0 ? benchmark.standard_ms / benchmark.dispatch_ms : 1.0;
    benchmark.results_match = sameResults(standard, dispatched);
    return benchmark;
}

}  // namespace trelk::persistence
