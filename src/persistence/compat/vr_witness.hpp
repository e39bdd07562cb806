#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/algebra/simplicial_complex.hpp"
#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "persistence/compat/vr_config.hpp"
#include "persistence/landmarks/landmark_selector.hpp"

namespace trelk::persistence {

// The Vietoris-Rips flag complex of a set of landmark points: vertices are the
// landmarks, edges join landmarks at distance at most max_radius, and every
// clique of up to max_dim + 2 landmarks is a simplex whose filtration is its
// longest edge. Vertex ids are the landmarks' point indices. Distances are
// recomputed from the coordinates wherever they are needed. A value type
// holding copies of the points and landmarks.
class LazyWitnessComplex {
public:
    // Hash of a list of landmark positions: h starts at the element count, then
    // per element v h ^= v + 0x9E3779B9 + (h << 6) + (h >> 2), unsigned 64-bit.
    struct SimplexKeyHash {
        std::size_t operator()(const std::vector<std::uint64_t>& key) const noexcept;
    };
    using VisitedSet = std::unordered_set<std::vector<std::uint64_t>, SimplexKeyHash>;
    // Per landmark position, the positions of its neighbours, ascending.
    using NeighbourLists = std::vector<std::vector<std::uint64_t>>;

    LazyWitnessComplex(const std::vector<double>& points, std::uint64_t dim,
                       const std::vector<std::uint64_t>& landmarks, std::uint64_t max_dim, double max_radius);

    // True when dim is not 0, max_radius finite and not negative, max_dim below
    // 2^31, the coordinate count a multiple of dim, every coordinate finite and
    // at most sqrt(DBL_MAX / dim) / 4 in magnitude, and every landmark below 2^31
    // and below the point count. An empty landmark list is valid.
    bool hasValidInput() const;

    // Distance between points a and b (point indices, not validated): the sum of
    // the squared coordinate differences in order, +inf as soon as a term is not
    // finite or the sum would exceed the largest double; 0 when dim is 0.
    double landmarkDistance(std::uint64_t a, std::uint64_t b) const;

    // Adds the landmarks (filtration 0), the edges within the radius (their
    // length) and, with more than two landmarks, the higher cliques. Adds
    // nothing when hasValidInput() is false.
    void buildComplex(algebra::SimplicialComplex& complex) const;

    // Adds, for each size 3 .. min(max_dim + 2, L), the cliques of that size of
    // the neighbour lists whose longest edge is finite and at most max_radius.
    void buildHigherSimplices(const NeighbourLists& lists, algebra::SimplicialComplex& complex) const;

    // One step of the clique enumeration (positions): with `size` elements in
    // `clique`, adds it unless its sorted positions are already visited;
    // otherwise extends it by each candidate, taken from the back, with the
    // remaining candidates adjacent to it.
    void expandCliques(std::vector<std::uint64_t>& clique, std::vector<std::uint64_t>& candidates, std::size_t size,
                       const NeighbourLists& lists, algebra::SimplicialComplex& complex, VisitedSet& visited) const;

    const std::vector<double>& points() const noexcept { return points_; }
    std::uint64_t dim() const noexcept { return dim_; }
    const std::vector<std::uint64_t>& landmarks() const noexcept { return landmarks_; }
    std::uint64_t maxDim() const noexcept { return max_dim_; }
    double maxRadius() const noexcept { return max_radius_; }

private:
    std::vector<double> points_;
    std::uint64_t dim_;
    std::vector<std::uint64_t> landmarks_;
    std::uint64_t max_dim_;
    double max_radius_;
};

// Recommended landmark count and strategy for n points of dim coordinates.
struct WitnessConfig {
    std::uint64_t num_landmarks = 0;
    LandmarkSelector::Strategy strategy = LandmarkSelector::MAXMIN;
    double approximation_factor = 3.0;
    double approximation_offset = 0.0;
};

// Nominal approximation figures of a witness computation.
struct WitnessApproximationBounds {
    double factor_1 = 1.0;
    double factor_2 = 1.0;
    double factor_3 = 1.0;
    std::uint64_t effective_landmarks = 0;
    double coverage = 0.0;
};

// Vietoris-Rips persistence of the flag complex of `landmark_count` landmarks
// chosen by farthest-point selection (vietoris_rips::VrPlan::landmarkComplex),
// for clouds of more than 10000 points (smaller ones get the plan of
// computeVrPersistenceMediumHybrid). A count of 0 means floor(0.05 n) clamped
// to [100, 5000]; any count is lowered to n. Pairs of dimension at most
// max_dim, exact values with simplex indices, grouped by dimension. A radius
// of +inf is replaced by the enclosing radius of the landmarks. Invalid input
// (as isUsableVrInput) gives an empty list.
std::vector<Pair> computeVrPersistenceLargeWitness(core::BufferView<const double> points, std::size_t dimension,
                                                   const common::VRConfig& config, std::uint64_t landmark_count);

// Landmark count n up to 10000 points, 10% up to 50000, 5% up to 100000, then
// 5000, at least min(n, 100) and at most n; MAXMIN below 4 coordinates, else
// DENSITY_WEIGHTED; factor 3, offset 0. {0, MAXMIN, 3, 0} for n or dim 0.
WitnessConfig getOptimalWitnessConfig(std::uint64_t n, std::uint64_t dim);

// b = min(n, landmarks) effective landmarks; factors 3 when b > 0, else 1;
// coverage min(b / n, 1) for a finite non-negative radius and b > 0, else 0.
WitnessApproximationBounds computeWitnessApproximationBounds(std::uint64_t n, std::uint64_t landmarks, double radius);

namespace compat {

// The plan of computeVrPersistenceLargeWitness for n points.
vietoris_rips::VrPlan largeWitnessEntryPlan(std::size_t n, std::size_t dimension, common::VRAlgorithm algorithm,
                                            std::uint64_t landmarkCount);

}  // namespace compat

}  // namespace trelk::persistence
