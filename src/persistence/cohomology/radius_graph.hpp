#pragma once

#include <vector>

#include "persistence/geometry/radius_graph.hpp"

namespace trelk::persistence::cohomology {

using geometry::Edge;

// The graph the engine reduces: the edges within the radius of n points, in
// filtration order (length ascending, then combinatorial index a + binom(b, 2)
// descending), each once, with the distinct lengths in ascending order (the
// rank of a length is its position there) and the largest vertex degree.
struct RadiusGraph {
    int n = 0;
    std::vector<Edge> edges;
    std::vector<double> lengths;
    int maxDegree = 0;
};

// What bounds the flag complex of a graph: its degeneracy (the largest
// minimum degree of a subgraph; no clique has more than degeneracy + 1
// vertices) and the vertices of a clique found greedily from the last vertex
// a smallest-degree-first peeling removes, which lies in the densest part.
// Both are 0 without vertices.
struct CliqueBounds {
    int degeneracy = 0;
    int found = 0;
};
CliqueBounds cliqueBounds(const RadiusGraph& graph);

// From the enclosing radius min_i max_j d(i, j) on, the complex is a cone: a
// pair born later has equal birth and death diameters, which the output
// conventions drop unless its death rounds to 0 millionths. So the radius is
// lowered to the enclosing radius whenever that one is smaller and rounds
// above 0.
double cutAtEnclosingRadius(double radius, double enclosing);

// Sorts edges {a < b} into filtration order and removes repeats.
void sortIntoFiltrationOrder(std::vector<Edge>& edges);

// The engine's graph of n points from edges in filtration order without
// repeats, without those longer than `radius`.
RadiusGraph filtrationGraph(int n, std::vector<Edge> sortedEdges, double radius);

// The engine's graph of a radius graph of the geometry: cut at the enclosing
// radius it holds (cutAtEnclosingRadius), then sorted.
RadiusGraph filtrationGraph(geometry::RadiusGraph graph, double radius);

// The engine's graph from candidate edges {a < b} (repeats allowed, NaN or
// longer than the radius dropped), cut at the enclosing radius the edges show.
RadiusGraph filtrationGraphOfCandidates(int n, double radius, std::vector<Edge> candidates);

}  // namespace trelk::persistence::cohomology
