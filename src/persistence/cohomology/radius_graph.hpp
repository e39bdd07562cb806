#pragma once

#include <cstdint>
#include <vector>

namespace trelk::persistence::cohomology {

// An edge {a < b} of the radius graph with its length.
struct Edge {
    double length;
    std::int32_t a;
    std::int32_t b;
};

// The edges within the radius of n points, in filtration order (length
// ascending, then combinatorial index a + binom(b, 2) descending), each once,
// with the distinct lengths in ascending order: the rank of a length is its
// position there.
struct RadiusGraph {
    int n = 0;
    std::vector<Edge> edges;
    std::vector<double> lengths;
    int maxDegree = 0;
};

// From the enclosing radius min_i max_j d(i, j) on, the complex is a cone: a
// pair born later has equal birth and death diameters, which the output filter
// drops unless its death rounds to 0 millionths. So the radius is lowered to
// the enclosing radius whenever that one is smaller and rounds above 0.
double cutAtEnclosingRadius(double radius, double enclosing);

// Builds the graph from candidate edges {a < b} (repeats allowed, NaN or
// longer than the radius dropped), cut at the enclosing radius.
RadiusGraph buildRadiusGraph(int n, double radius, std::vector<Edge> candidates);

}  // namespace trelk::persistence::cohomology
