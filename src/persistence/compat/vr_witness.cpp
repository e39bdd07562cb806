/*
 * Builds landmark complexes and chooses the large-witness plan. LazyWitnessComplex keeps a cloud,
 * landmark indices and limits: buildComplex checks them and adds the flag complex of the
 * landmarks' radius graph, named by point index, while buildHigherSimplices and expandCliques
 * enumerate cliques over neighbour lists indexed by landmark position, skipping repeats through a
 * visited set. computeVrPersistenceLargeWitness only chooses a plan and runs it through
 * compat::runGuarded. getOptimalWitnessConfig and computeWitnessApproximationBounds compute sizes
 * from their arguments alone.
 */
#include "persistence/compat/vr_witness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "persistence/compat/vr_medium_hybrid.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "persistence/exact/flag_complex.hpp"
#include "persistence/geometry/guarded_distance.hpp"
#include "persistence/geometry/radius_graph.hpp"

namespace trelk::persistence {

namespace {

// Landmark indices become int vertex labels, so they and max_dim are kept below 2^31.
constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 31;
// Buckets reserved per landmark for the visited set, to limit rehashing during enumeration.
constexpr std::size_t kVisitedBucketsPerLandmark = 8;

// The landmarks' coordinates, one point after the other.
std::vector<double> landmarkCoordinates(const std::vector<double>& points, std::uint64_t dim,
                                        const std::vector<std::uint64_t>& landmarks) {
    // Coordinates are read without bounds checks, so every landmark must be below the point count.
    std::vector<double> out;
    out.reserve(landmarks.size() * dim);
    for (const std::uint64_t l : landmarks) {
        const auto first = points.begin() + static_cast<std::ptrdiff_t>(l * dim);
        out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(dim));
    }
    return out;
}

}  // namespace

std::size_t LazyWitnessComplex::SimplexKeyHash::operator()(const std::vector<std::uint64_t>& key) const noexcept {
    std::uint64_t h = key.size();
    // The combine depends on element order, so callers sort keys before inserting them.
    for (const std::uint64_t v : key) h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

LazyWitnessComplex::LazyWitnessComplex(const std::vector<double>& points, std::uint64_t dim,
                                       const std::vector<std::uint64_t>& landmarks, std::uint64_t max_dim,
                                       double max_radius)
    : points_(points), dim_(dim), landmarks_(landmarks), max_dim_(max_dim), max_radius_(max_radius) {}

bool LazyWitnessComplex::hasValidInput() const {
    if (dim_ == 0) return false;
    // Unlike usableCloud, an infinite radius is refused here, as are NaN and negative ones.
    if (!std::isfinite(max_radius_) || max_radius_ < 0.0) return false;
    if (max_dim_ >= kIndexLimit) return false;
    if (points_.size() % dim_ != 0) return false;
    const std::uint64_t n = points_.size() / dim_;
    const double bound = vrCoordinateBound(dim_);
    // Every coordinate is checked, not only those of landmarks.
    for (const double x : points_) {
        if (!(std::fabs(x) <= bound)) return false;  // NaN and infinities fail too
    }
    // An empty landmark list passes.
    return std::all_of(landmarks_.begin(), landmarks_.end(),
                       [n](std::uint64_t l) { return l < kIndexLimit && l < n; });
}

double LazyWitnessComplex::landmarkDistance(std::uint64_t a, std::uint64_t b) const {
    const double distance =
        std::sqrt(geometry::guardedSquaredDistance(points_.data() + a * dim_, points_.data() + b * dim_, dim_));
    // Non-finite results, NaN included, become +inf, so the finiteness checks of callers drop any
    // clique that uses them.
    return std::isfinite(distance) ? distance : std::numeric_limits<double>::infinity();
}

void LazyWitnessComplex::buildComplex(algebra::SimplicialComplex& complex) const {
    // Invalid input leaves the complex unchanged.
    if (!hasValidInput()) return;
    // On valid input no sum of squares comes near the largest double, so the
    // guarded distance is the plain one of the distance kernel: the flag
    // complex of the landmarks' radius graph, vertices named by point index.
    const std::vector<double> coordinates = landmarkCoordinates(points_, dim_, landmarks_);
    const geometry::RadiusGraph graph =
        geometry::radiusGraph(geometry::PointColumns(coordinates.data(), landmarks_.size(), dim_), max_radius_);
    // Graph vertex i is landmark i; the labels rename it to its point index.
    const std::vector<int> labels(landmarks_.begin(), landmarks_.end());
    for (const auto& [simplex, filtration] : exact::flagComplex(graph, max_dim_, labels)) {
        complex.addSimplexWithFiltration(simplex, filtration);
    }
}

void LazyWitnessComplex::buildHigherSimplices(const NeighbourLists& lists, algebra::SimplicialComplex& complex) const {
    const std::uint64_t count = landmarks_.size();
    VisitedSet visited;
    visited.max_load_factor(1.0f);
    // With load factor 1 this leaves room for 8 * count keys before a rehash; example: 50
    // landmarks reserve room for 400.
    visited.reserve(kVisitedBucketsPerLandmark * count);
    // At most max_dim_ + 2 vertices and never more than count; the first branch keeps max_dim_ + 2
    // from wrapping.
    const std::uint64_t cap = max_dim_ >= count ? count : std::min<std::uint64_t>(max_dim_ + 2, count);
    std::vector<std::uint64_t> clique;
    std::vector<std::uint64_t> candidates;
    // Sizes ascend outermost, and one visited set is shared across all sizes.
    for (std::uint64_t size = 3; size <= cap; ++size) {
        for (std::uint64_t j = 0; j < lists.size(); ++j) {
            clique.assign(1, j);
            // Only neighbours above j are candidates, so j is the smallest landmark position of
            // every clique seeded here.
            candidates.assign(std::upper_bound(lists[j].begin(), lists[j].end(), j), lists[j].end());
            expandCliques(clique, candidates, static_cast<std::size_t>(size), lists, complex, visited);
        }
    }
}

void LazyWitnessComplex::expandCliques(std::vector<std::uint64_t>& clique, std::vector<std::uint64_t>& candidates,
                                       std::size_t size, const NeighbourLists& lists,
                                       algebra::SimplicialComplex& complex, VisitedSet& visited) const {
    std::vector<std::uint64_t> key;
    std::vector<int> vertices;
    exact::extendCliques(clique, candidates, size, lists, [&](const std::vector<std::uint64_t>& members) {
        double filtration = 0.0;
        for (std::size_t a = 0; a < members.size(); ++a) {
            for (std::size_t b = a + 1; b < members.size(); ++b) {
                // members are landmark positions; the distance is taken between the points they
                // name.
                const double d = landmarkDistance(landmarks_[members[a]], landmarks_[members[b]]);
                if (d > filtration) filtration = d;
            }
        }
        if (!std::isfinite(filtration) || filtration > max_radius_) return;
        key.assign(members.begin(), members.end());
        // Sorted positions make the key, so the same clique found in another member order still
        // matches its earlier entry.
        std::sort(key.begin(), key.end());
        if (!visited.insert(key).second) return;
        vertices.clear();
        // The simplex is named by point indices in member order, the same naming buildComplex
        // gives its vertices.
        for (const std::uint64_t m : members) vertices.push_back(static_cast<int>(landmarks_[m]));
        complex.addSimplexWithFiltration(algebra::Simplex(vertices), filtration);
    });
}

namespace compat {

vietoris_rips::VrPlan largeWitnessEntryPlan(std::size_t n, std::size_t dimension, common::VRAlgorithm algorithm,
                                            std::uint64_t landmarkCount) {
    // Up to the largest explicit cloud the medium-hybrid choice applies, so landmarkCount only
    // matters above it.
    if (n <= vietoris_rips::kLargestExplicitCloud) return mediumHybridEntryPlan(n, dimension, algorithm);
    return vietoris_rips::VrPlan::landmarkComplex(landmarkCount);
}

}  // namespace compat

std::vector<Pair> computeVrPersistenceLargeWitness(core::BufferView<const double> points, std::size_t dimension,
                                                   const common::VRConfig& config, std::uint64_t landmark_count) {
    const std::size_t n = compat::pointCount(points, dimension);
    return compat::runGuarded(points, dimension, config,
                              compat::largeWitnessEntryPlan(n, dimension, config.algorithm, landmark_count));
}

WitnessConfig getOptimalWitnessConfig(std::uint64_t n, std::uint64_t dim) {
    WitnessConfig config;
    // Zero points or zero dimension return the default configuration.
    if (n == 0 || dim == 0) return config;
    const double count = static_cast<double>(n);
    // 5000 landmarks above 100000 points; at or below that a share of n.
    std::uint64_t c = 5000;
    if (n <= 10000) {
        c = n;
    } else if (n <= 50000) {
        c = static_cast<std::uint64_t>(0.1 * count);
    } else if (n <= 100000) {
        c = static_cast<std::uint64_t>(0.05 * count);
    }
    // At least min(n, 100) landmarks and never more than n. Examples: 30000 points give 3000,
    // 80000 give 4000, 200000 give 5000, 50 give 50; 10000 gives 10000 but 10001 gives 1000.
    config.num_landmarks = std::min(n, std::max(c, std::min<std::uint64_t>(n, 100)));
    // Fewer than four coordinates get MAXMIN selection, more get density weighting.
    config.strategy = dim < 4 ? LandmarkSelector::MAXMIN : LandmarkSelector::DENSITY_WEIGHTED;
    return config;
}

WitnessApproximationBounds computeWitnessApproximationBounds(std::uint64_t n, std::uint64_t landmarks,
                                                             double radius) {
    WitnessApproximationBounds bounds;
    // A landmark count above n counts as n.
    const std::uint64_t b = std::min(n, landmarks);
    bounds.effective_landmarks = b;
    // Each factor is 3 with at least one landmark and 1 without.
    const double factor = b > 0 ? 3.0 : 1.0;
    bounds.factor_1 = bounds.factor_2 = bounds.factor_3 = factor;
    // Coverage is set only for a finite non-negative radius and at least one landmark; b > 0
    // implies n > 0, so the division is defined. Example: 250 landmarks among 1000 points give
    // 0.25.
    if (std::isfinite(radius) && radius >= 0.0 && b > 0) {
        bounds.coverage = std::min(static_cast<double>(b) / static_cast<double>(n), 1.0);
    }
    return bounds;
}

}  // namespace trelk::persistence
