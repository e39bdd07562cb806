#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/algebra/simplicial_complex.hpp"
#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "persistence/compat/vr_config.hpp"

namespace trelk::persistence {

namespace detail {

// Which distance-matrix builder the medium-hybrid path runs: the NUMA-aware
// one (rows in numa_nodes blocks) for matrices of 32 MiB and more, else the
// tiled one. Both give the same matrix.
struct ExecutionPlan {
    bool use_numa_aware = false;
    std::int32_t numa_nodes = 1;  // 1 or 2
};

// The plan for n points of `dimension` coordinates: NUMA-aware when n * dimension
// overflows or reaches 2^61, or when 8 * n * dimension + 8 * n^2 bytes
// (saturating) reach 32 MiB; two nodes when NUMA-aware on a machine with more
// than 16 hardware threads.
ExecutionPlan planExecution(std::uint64_t n, std::uint64_t dimension);

// Hash of a vertex list: h starts at the element count, then per element v
// h ^= v + 0x9E3779B9 + (h << 6) + (h >> 2) in unsigned 64-bit arithmetic, v
// sign-extended.
struct SimplexKeyHash {
    std::size_t operator()(const std::vector<std::int32_t>& key) const noexcept;
};

}  // namespace detail

// Set of the cliques (ascending vertex lists) the expansion has added.
using CliqueKeySet = std::unordered_set<std::vector<std::int32_t>, detail::SimplexKeyHash>;

// How the medium-hybrid work would be shared between a GPU and the host. It is
// carried along and changes nothing that is computed.
struct HybridWorkDistribution {
    double gpu_fraction = 0.0;  // the GPU memory's share of GPU plus host memory
    bool use_gpu = false;
    std::uint64_t tile_size = 0;    // distance-matrix tile edge in points
    std::int32_t num_threads = 1;   // at least 1
};

// Adds the flag complex of a radius graph to a simplicial complex: every
// vertex (filtration 0), every edge (its length), then for each size 3 ..
// min(n, max_dim + 2) every clique of that size whose longest edge is finite
// and at most max_radius, with that length, unless its ascending vertex list
// is already in the visited set. Each size is enumerated from scratch after all
// smaller ones. Holds references only; graph and matrix outlive it.
struct ParallelCliqueExpander {
    const std::vector<std::vector<int>>& adjacency;  // ascending neighbour lists
    const std::vector<std::vector<double>>& distances;  // n rows of n
    std::uint64_t max_dim;
    double max_radius;

    void expand(std::uint64_t n, algebra::SimplicialComplex& complex, CliqueKeySet& visited) const;
};

// Vietoris-Rips persistence of 1024 .. 10000 points through the explicit flag
// complex (vietoris_rips::VrPlan::explicitComplex): the radius graph, every
// clique of up to max_dim + 2 vertices with its longest edge as filtration,
// the exact reduction over the two-element field. Pairs of dimension at most
// max_dim, exact values with their simplex indices, sorted by (dimension,
// birth, death). Smaller clouds get the plan of computeVrPersistenceFastSimd,
// larger ones that of computeVrPersistenceFast. A radius of +inf is replaced
// by the enclosing radius, which leaves the diagram unchanged. Invalid input
// (as isUsableVrInput) gives an empty list.
std::vector<Pair> computeVrPersistenceMediumHybrid(core::BufferView<const double> points, std::size_t dimension,
                                                   const common::VRConfig& config);

// The work record: no GPU share, getOptimalTileSize() tiles, the hardware
// thread count (at least 1). With probe > 0 (or NaN) the hardware snapshot
// is consulted for a GPU; n and dimension are not consulted.
HybridWorkDistribution computeOptimalWorkDistribution(std::uint64_t n, std::uint64_t dimension, double probe);

// Fills `matrix` with n rows of the n distances of the row-major points, by the
// builder the plan names, straight into the rows. Refused input (see
// computeDistanceMatrixTiled) and n^2 >= 2^61 leave it empty. `work` is not
// consulted.
void buildDistanceMatrixOptimized(const std::vector<double>& points, std::uint64_t dimension, std::uint64_t n,
                                  std::vector<std::vector<double>>& matrix, const detail::ExecutionPlan& plan,
                                  const HybridWorkDistribution& work);

// One ascending neighbour list per matrix row: i and j are neighbours when the
// upper-triangle entry matrix[i][j] is finite and at most the radius.
void buildRadiusGraph(const std::vector<std::vector<double>>& matrix, double radius,
                      std::vector<std::vector<int>>& graph);

namespace compat {

// The plan of computeVrPersistenceMediumHybrid for n points.
vietoris_rips::VrPlan mediumHybridEntryPlan(std::size_t n, std::size_t dimension, common::VRAlgorithm algorithm);

}  // namespace compat

}  // namespace trelk::persistence
