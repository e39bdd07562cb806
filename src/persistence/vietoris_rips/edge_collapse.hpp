#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace trelk::persistence {

// Outcome of collapseEdges.
struct EdgeCollapseResult {
    // (removed vertex, dominating vertex) in the order the removals were applied.
    std::vector<std::pair<std::int32_t, std::int32_t>> collapses;
    std::vector<bool> alive;  // per vertex: not removed
    // Working neighbour lists after the collapse: empty for a removed vertex; a
    // surviving vertex's list still names its removed neighbours and ends with
    // the edges it received.
    std::vector<std::vector<int>> adjacency;
    std::int32_t vertices_before = 0;
    std::int32_t edges_within_radius = 0;  // weights <= the radius
    std::int32_t vertices_after = 0;
    std::int32_t edges_after = 0;  // edges between surviving vertices
};

// Reduction figures of a collapse.
struct CollapseAnalysis {
    double vertex_reduction = 0.0;      // 1 - after / before, in [0, 1]
    double edge_reduction = 0.0;        // 1 - edges after / edges within radius, in [0, 1]
    double cubic_edge_reduction = 0.0;  // 1 - (1 - edge_reduction)^3
    std::uint64_t collapse_count = 0;
};

// Removes dominated vertices of a graph, pass by pass, until a pass removes
// nothing. A vertex is dominated by a neighbour when every other neighbour of
// it is a neighbour of that one; each pass collects the dominated vertices of
// the graph as it stood at the pass's start (per edge {j, G}, j <= G, in the
// order of j, then of j's list: j dominated by G, else G by j) and applies
// them in that order, skipping those whose vertex or dominating vertex is gone
// by then. A removed vertex hands its remaining edges to its dominating vertex.
// `adjacency` is symmetric without self-loops, lists in any order; entries
// must be vertex numbers (0 <= entry < number of lists). `weights` (edge
// lengths) are only validated and counted; the graph alone decides the
// removals.
// Throws std::invalid_argument "Maximum radius must be finite and greater than
// 0" and "Edge weights must be finite and non-negative", checked in that
// order, and std::out_of_range for an entry that is not a vertex number.
EdgeCollapseResult collapseEdges(const std::vector<std::vector<int>>& adjacency, const std::vector<double>& weights,
                                 double maxRadius);

// collapseEdges under the name of the accelerated variant; no accelerator is
// present, so it is the same computation.
EdgeCollapseResult collapseEdgesGPU(const std::vector<std::vector<int>>& adjacency,
                                    const std::vector<double>& weights, double maxRadius);

// Vertex and edge reduction of a collapse (0 where the count before is 0) and
// its number of removals.
CollapseAnalysis analyzeCollapse(const EdgeCollapseResult& result);

// Density test: at least 100 points, at least as many edges as points and no
// more than all pairs, ratio within [0, 1], and min(edges / pairs, ratio) > 0.3.
bool shouldUseEdgeCollapse(std::size_t points, std::size_t edges, double ratio);

}  // namespace trelk::persistence
