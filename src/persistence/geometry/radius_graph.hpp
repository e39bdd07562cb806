#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/distances/point_columns.hpp"
#include "persistence/geometry/distinct_points.hpp"

namespace trelk::persistence::geometry {

// The distance kernel over a cloud's points (see distances::PointColumns).
using PointColumns = distances::PointColumns<double>;

// An edge {a < b} of a radius graph with its length.
struct Edge {
    double length;
    std::int32_t a;
    std::int32_t b;
};

// The edges of a point cloud within a radius: {a < b}, ascending by (a, b),
// each once, with the enclosing radius min_i max_{j != i} d(i, j) of the
// lengths when it is known: measured over all pairs, or shown by the edges (a
// vertex joined to every other); +inf otherwise.
struct RadiusGraph {
    std::size_t n = 0;
    std::vector<Edge> edges;
    double enclosing = std::numeric_limits<double>::infinity();
};

// The enclosing radius the edges show: the smallest longest edge of a vertex
// joined to all n - 1 others; 0 for n = 1, +inf when no vertex is. The edges
// must hold no repeats.
double enclosingRadiusOfEdges(std::size_t n, const std::vector<Edge>& edges);

// The edges of length at most `radius` (finite, >= 0): the length of a pair
// is the square root of its squared sum (PointColumns: product then sum, no
// fused multiply-add); an edge equal to the radius is in. Found over a uniform
// grid where the grid pays (see gridNeighbourRows), else by a scan of all
// pairs, four points at a time, with the same result.
RadiusGraph radiusGraph(const PointColumns& points, double radius);

// The pairs whose squared sum is at most `squaredBound` (finite, >= 0), with
// their square roots as lengths.
RadiusGraph squaredBoundGraph(const PointColumns& points, double squaredBound);

// Without a threshold: the enclosing radius e is measured over all pairs and
// the edges are those of length at most threshold(e) (which may be +inf: every
// pair).
RadiusGraph unboundedRadiusGraph(const PointColumns& points, double (*threshold)(double enclosing));

// The sum of squares behind the enclosing radius min_i max_{j != i} d(i, j):
// min_i max_{j != i} of the squared sums (0 for a single point). From the
// enclosing radius (its square root; the root is monotone, so the extremes can
// be taken over the sums) on the Vietoris-Rips complex is a cone, so cutting
// the filtration there leaves the persistence diagram unchanged.
double enclosingSquaredRadius(const PointColumns& points);

// The squared sums of point i and the points first .. n - 1 into
// out[0 .. n - first), each coordinate's square added by one fused
// multiply-add (the first square needs none: x * x + 0 rounds like x * x).
// The formula of the small-input graph.
void fusedSquaredSums(const PointColumns& points, std::size_t i, std::size_t first, double* out) noexcept;

// Neighbour slots per point of the small-input graph.
inline constexpr std::size_t kSmallInputNeighbourSlots = 64;

// The radius graph of the small-input strategy: lengths with a fused
// multiply-add per coordinate (fusedSquaredSums), an
// edge equal to the radius is in, +inf joins every pair. Nothing when some
// point would have more than 64 neighbours in the caller's cloud: point i
// stands for points.copies(i) coincident points of it (every copy a neighbour
// of the others and of each neighbour of i). Measuring stops at the first
// overflow.
std::optional<RadiusGraph> smallInputRadiusGraph(const DistinctPoints& points, std::size_t dimension, double radius);

}  // namespace trelk::persistence::geometry
