#include "persistence/vietoris_rips/pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "persistence/cohomology/graph_cohomology.hpp"
#include "persistence/exact/flag_complex.hpp"
#include "persistence/exact/incremental_exact.hpp"
#include "persistence/geometry/distinct_points.hpp"
#include "persistence/geometry/radius_graph.hpp"
#include "persistence/landmarks/landmark_selector.hpp"
#include "persistence/vietoris_rips/edge_collapse.hpp"

namespace trelk::persistence::vietoris_rips {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The points the radius graph is built on: the cloud itself or a subset of it
// held here; labels[v] is the cloud's number of point v (empty: v itself).
struct Vertices {
    core::BufferView<const double> points;
    std::vector<double> subset;
    std::vector<int> labels;

    explicit Vertices(core::BufferView<const double> all) : points(all) {}
    // The given points of the cloud, in the given order.
    Vertices(const PointCloud& cloud, const std::vector<int>& members) : labels(members) {
        const std::size_t d = cloud.dimension();
        subset.reserve(members.size() * d);
        for (const int m : members) {
            const double* first = cloud.points().data + static_cast<std::size_t>(m) * d;
            subset.insert(subset.end(), first, first + d);
        }
        points = {subset.data(), subset.size()};
    }
    Vertices(Vertices&&) = default;  // the subset's storage moves along
    Vertices(const Vertices&) = delete;
};

// ---------------------------------------------------------------- pre-steps

Vertices landmarkSubset(const PointCloud& cloud, std::uint64_t count) {
    const std::size_t n = cloud.size();
    if (count == 0) {
        count = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(0.05 * static_cast<double>(n)), 100, 5000);
    }
    const std::vector<std::uint64_t> chosen =
        landmarks::selectMaxmin(cloud.points().data, cloud.dimension(), n, std::min<std::uint64_t>(count, n));
    return Vertices(cloud, std::vector<int>(chosen.begin(), chosen.end()));
}

// The points that survive the collapse of the radius graph, when enough
// vertices go; else the whole cloud. The collapse needs a finite radius:
// without a threshold the graph is taken at the enclosing radius, bounded by
// its own squared sum so that the farthest neighbour of the cone's apex is in;
// an enclosing radius of 0 (one point, or all in one place) leaves nothing to
// collapse. The graph holds the pairs whose squared sum is at most radius^2.
Vertices collapseSurvivors(const PointCloud& cloud, double radius, const EdgeCollapsePlan& settings) {
    const std::size_t n = cloud.size();
    if (n < settings.min_points) return Vertices(cloud.points());
    const geometry::PointColumns columns(cloud.points().data, n, cloud.dimension());
    double bound = radius * radius;
    if (radius == kInf) {
        bound = geometry::enclosingSquaredRadius(columns);
        radius = std::sqrt(bound);
        if (radius == 0.0) return Vertices(cloud.points());
    }
    EdgeCollapseResult collapsed;
    {
        const geometry::RadiusGraph graph = geometry::squaredBoundGraph(columns, bound);
        // Neighbour lists ascending: the edges come by (a, b).
        std::vector<std::vector<int>> lists(n);
        std::vector<double> weights;
        weights.reserve(graph.edges.size());
        for (const geometry::Edge& e : graph.edges) {
            lists[static_cast<std::size_t>(e.a)].push_back(e.b);
            lists[static_cast<std::size_t>(e.b)].push_back(e.a);
            weights.push_back(e.length);
        }
        collapsed = collapseEdges(lists, weights, radius);
    }
    const double reduction =
        1.0 - static_cast<double>(collapsed.vertices_after) / static_cast<double>(collapsed.vertices_before);
    if (std::isnan(reduction) || reduction < settings.min_vertex_reduction || collapsed.vertices_after < 1) {
        return Vertices(cloud.points());
    }
    std::vector<int> survivors;
    survivors.reserve(static_cast<std::size_t>(collapsed.vertices_after));
    for (std::size_t i = 0; i < n; ++i) {
        if (collapsed.alive[i]) survivors.push_back(static_cast<int>(i));
    }
    return Vertices(cloud, survivors);
}

Vertices preStep(const PointCloud& cloud, const VrPlan& plan, double radius) {
    switch (plan.pre_step) {
        case PreStep::None:
            break;
        case PreStep::Landmarks:
            return landmarkSubset(cloud, plan.landmark_count);
        case PreStep::EdgeCollapse:
            return collapseSurvivors(cloud, radius, plan.collapse);
    }
    return Vertices(cloud.points());
}

// ---------------------------------------------------------------- radius graph

double enclosingRadiusItself(double enclosing) { return enclosing; }
double cohomologyThreshold(double enclosing) { return cohomology::cutAtEnclosingRadius(kInf, enclosing); }

// The exact builder; without a threshold the reducer's radius is taken from
// the enclosing radius.
geometry::RadiusGraph exactGraph(core::BufferView<const double> points, std::size_t dimension, double radius,
                                 Reducer reducer) {
    const geometry::PointColumns columns(points.data, points.size / dimension, dimension);
    if (radius != kInf) return geometry::radiusGraph(columns, radius);
    return geometry::unboundedRadiusGraph(
        columns, reducer == Reducer::Cohomology ? &cohomologyThreshold : &enclosingRadiusItself);
}

// The small-input graph when the points are within its limits, else nothing.
std::optional<geometry::RadiusGraph> smallInputGraph(const geometry::DistinctPoints& distinct,
                                                     std::size_t count, std::size_t dimension, const VrPlan& plan,
                                                     double radius) {
    if (plan.graph != GraphBuilder::SmallInput || count > plan.small_input_limit ||
        dimension > kSmallInputMaxDimension) {
        return std::nullopt;
    }
    return geometry::smallInputRadiusGraph(distinct, dimension, radius);
}

// ---------------------------------------------------------------- reducers

// Raw intervals of the cohomology; `order` becomes the standard plan's when
// the small-input builder gives way.
std::vector<Pair> cohomologyIntervals(const Vertices& vertices, std::size_t dimension, const VrPlan& plan,
                                      int maxDim, double radius, finishing::PairOrder& order) {
    const geometry::DistinctPoints distinct(vertices.points, dimension);
    std::optional<geometry::RadiusGraph> graph =
        smallInputGraph(distinct, vertices.points.size / dimension, dimension, plan, radius);
    if (!graph) {
        graph = exactGraph(distinct.points(), dimension, radius, Reducer::Cohomology);
        if (plan.graph == GraphBuilder::SmallInput) order = VrPlan::standard().order;
    }
    return cohomology::reduceRadiusGraph(cohomology::filtrationGraph(std::move(*graph), radius), maxDim);
}

std::vector<Pair> explicitIntervals(const Vertices& vertices, std::size_t dimension, int maxDim, double radius) {
    std::vector<exact::FilteredSimplex> simplices;
    {
        const geometry::RadiusGraph graph = exactGraph(vertices.points, dimension, radius, Reducer::Explicit);
        simplices = exact::flagComplex(graph, static_cast<std::uint64_t>(maxDim), vertices.labels);
    }
    return exact::reduceBatch(std::move(simplices), static_cast<std::size_t>(maxDim)).pairs;
}

}  // namespace

int clampedMaxDim(std::uint64_t maxDim) noexcept {
    return static_cast<int>(std::min<std::uint64_t>(maxDim, std::numeric_limits<int>::max()));
}

std::vector<Pair> runVrPipeline(const PointCloud& cloud, const VrPlan& plan, int maxDim, double radius) {
    const Vertices vertices = preStep(cloud, plan, radius);
    finishing::PairOrder order = plan.order;
    std::vector<Pair> pairs;
    if (plan.reducer == Reducer::Cohomology) {
        pairs = cohomologyIntervals(vertices, cloud.dimension(), plan, maxDim, radius, order);
        finishing::applyCohomologyConventions(pairs);
    } else {
        // The explicit reduction reports exact values in its own conventions.
        pairs = explicitIntervals(vertices, cloud.dimension(), maxDim, radius);
    }
    finishing::orderPairs(pairs, order);
    return pairs;
}

}  // namespace trelk::persistence::vietoris_rips
