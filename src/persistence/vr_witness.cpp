/*
 * Computes persistence of large clouds on a complex over landmark points.
 * computeVrPersistenceLargeWitness passes clouds of up to 10000 points to the medium path.
 * Otherwise it picks landmarks by max-min selection and fixes a finite radius, then has
 * LazyWitnessComplex build the complex. buildComplex validates first, then adds every landmark at
 * 0, each landmark pair within the radius at its distance, and cliques of up to max_dim + 2
 * landmarks at their longest edge. A batch Z2 reduction follows, and the pairs are filtered and
 * grouped by dimension. getOptimalWitnessConfig and computeWitnessApproximationBounds are
 * standalone sizing helpers.
 */
#include "persistence/vr_witness.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "persistence/clique_expansion.hpp"
#include "persistence/incremental_exact.hpp"
#include "persistence/vr_distances.hpp"
#include "persistence/vr_medium_hybrid.hpp"

namespace trelk::persistence {

namespace {

// Landmark indices and max_dim must stay below 2^31, so the int vertex ids cast from landmark
// indices keep their value.
constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 31;
// Clouds of at most this many points are handed to the medium hybrid path.
constexpr std::size_t kLargestMediumCloud = 10000;
// Hash buckets reserved per landmark for the set of cliques already added.
constexpr std::size_t kVisitedBucketsPerLandmark = 8;

// The landmarks' coordinates, one point after the other.
std::vector<double> landmarkCoordinates(const std::vector<double>& points, std::uint64_t dim,
                                        const std::vector<std::uint64_t>& landmarks) {
    std::vector<double> out;
    out.reserve(landmarks.size() * dim);
    // Landmark l occupies coordinates l*dim to l*dim+dim-1; with dim 3, landmark 2 copies entries
    // 6, 7 and 8.
    for (const std::uint64_t l : landmarks) {
        const auto first = points.begin() + static_cast<std::ptrdiff_t>(l * dim);
        out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(dim));
    }
    return out;
}

}  // namespace

// Seeds h with the key length, then mixes each vertex in order. Keys are sorted before lookup, so
// one vertex set always hashes the same way.
std::size_t LazyWitnessComplex::SimplexKeyHash::operator()(const std::vector<std::uint64_t>& key) const noexcept {
    std::uint64_t h = key.size();
    for (const std::uint64_t v : key) h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

LazyWitnessComplex::LazyWitnessComplex(const std::vector<double>& points, std::uint64_t dim,
                                       const std::vector<std::uint64_t>& landmarks, std::uint64_t max_dim,
                                       double max_radius)
    : points_(points), dim_(dim), landmarks_(landmarks), max_dim_(max_dim), max_radius_(max_radius) {}

bool LazyWitnessComplex::hasValidInput() const {
    if (dim_ == 0) return false;
    if (!std::isfinite(max_radius_) || max_radius_ < 0.0) return false;
    if (max_dim_ >= kIndexLimit) return false;
    // A trailing partial point rejects the whole input.
    if (points_.size() % dim_ != 0) return false;
    const std::uint64_t n = points_.size() / dim_;
    const double bound = vrCoordinateBound(dim_);
    for (const double x : points_) {
        if (!(std::fabs(x) <= bound)) return false;  // NaN and infinities fail too
    }
    // Each landmark must be a point of the cloud and fit an int vertex id; an empty landmark list
    // passes.
    return std::all_of(landmarks_.begin(), landmarks_.end(),
                       [n](std::uint64_t l) { return l < kIndexLimit && l < n; });
}

double LazyWitnessComplex::landmarkDistance(std::uint64_t a, std::uint64_t b) const {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double* p = points_.data() + a * dim_;
    const double* q = points_.data() + b * dim_;
    double sum = 0.0;
    for (std::uint64_t k = 0; k < dim_; ++k) {
        const double difference = p[k] - q[k];
        const double term = difference * difference;
        // Returns +inf as soon as a squared term is not finite or the running sum would pass
        // DBL_MAX, so no sum overflows.
        if (!std::isfinite(term) || sum > DBL_MAX - term) return kInf;
        sum += term;
    }
    const double distance = std::sqrt(sum);
    return std::isfinite(distance) ? distance : kInf;
}

void LazyWitnessComplex::buildComplex(algebra::SimplicialComplex& complex) const {
    // On invalid input the complex is left as it was passed in.
    if (!hasValidInput()) return;
    const std::size_t count = landmarks_.size();

    // Neighbours within the radius. On valid input no sum of squares comes near
    // the largest double, so the guarded distance is the plain one, and the
    // landmarks are measured with the shared kernel (same sums, same order).
    NeighbourLists lists(count);
    {
        const std::vector<double> coordinates = landmarkCoordinates(points_, dim_, landmarks_);
        const detail::TransposedPoints transposed({coordinates.data(), coordinates.size()}, dim_);
        const double bound = detail::squaredRadiusBound(max_radius_);
        std::vector<std::uint32_t> index(count);
        std::vector<double> squared(count);
        // Landmark h is measured only against later landmarks, so each pair is scanned once and
        // recorded in both lists; the lists hold landmark positions, not point indices.
        for (std::size_t h = 0; h < count; ++h) {
            const std::size_t found = transposed.squaredDistancesWithin(h, h + 1, bound, index.data(), squared.data());
            for (std::size_t c = 0; c < found; ++c) {
                const double d = std::sqrt(squared[c]);
                if (std::isfinite(d) && d <= max_radius_) {
                    lists[h].push_back(index[c]);
                    lists[index[c]].push_back(h);
                }
            }
        }
    }
    // The candidate step below uses upper_bound, which needs each list ascending.
    for (auto& list : lists) std::sort(list.begin(), list.end());

    for (const std::uint64_t l : landmarks_) {
        // Vertices carry the landmark's point index, all at filtration 0.
        complex.addSimplexWithFiltration(algebra::Simplex{static_cast<int>(l)}, 0.0);
    }
    for (std::size_t j = 0; j < count; ++j) {
        for (const std::uint64_t l : lists[j]) {
            // Each edge is added once, from its lower endpoint.
            if (l <= j) continue;
            const double d = landmarkDistance(landmarks_[j], landmarks_[l]);
            if (std::isfinite(d)) {
                complex.addSimplexWithFiltration(
                    algebra::Simplex{static_cast<int>(landmarks_[j]), static_cast<int>(landmarks_[l])}, d);
            }
        }
    }
    // Cliques of three or more vertices need at least three landmarks.
    if (count > 2) buildHigherSimplices(lists, complex);
}

void LazyWitnessComplex::buildHigherSimplices(const NeighbourLists& lists, algebra::SimplicialComplex& complex) const {
    const std::uint64_t count = landmarks_.size();
    VisitedSet visited;
    visited.max_load_factor(1.0f);
    visited.reserve(kVisitedBucketsPerLandmark * count);
    // The largest clique size is max_dim + 2 vertices, one dimension above max_dim; with max_dim 1
    // and 50 landmarks only triangles are built. It never exceeds the landmark count.
    const std::uint64_t cap = max_dim_ >= count ? count : std::min<std::uint64_t>(max_dim_ + 2, count);
    std::vector<std::uint64_t> clique;
    std::vector<std::uint64_t> candidates;
    // One pass per clique size. Each pass starts from every landmark j with only its neighbours
    // above j as candidates, so a clique grows from its lowest member.
    for (std::uint64_t size = 3; size <= cap; ++size) {
        for (std::uint64_t j = 0; j < lists.size(); ++j) {
            clique.assign(1, j);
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
    detail::extendCliques(clique, candidates, size, lists, [&](const std::vector<std::uint64_t>& members) {
        // Like a Rips complex: the clique enters at its longest pairwise distance.
        double filtration = 0.0;
        for (std::size_t a = 0; a < members.size(); ++a) {
            for (std::size_t b = a + 1; b < members.size(); ++b) {
                const double d = landmarkDistance(landmarks_[members[a]], landmarks_[members[b]]);
                if (d > filtration) filtration = d;
            }
        }
        // A clique whose longest edge is beyond the radius is not added.
        if (!std::isfinite(filtration) || filtration > max_radius_) return;
        key.assign(members.begin(), members.end());
        std::sort(key.begin(), key.end());
        // A vertex set already added, whether reached again in this pass or in another, is
        // skipped.
        if (!visited.insert(key).second) return;
        vertices.clear();
        // Landmark positions are translated back to point indices for the complex.
        for (const std::uint64_t m : members) vertices.push_back(static_cast<int>(landmarks_[m]));
        complex.addSimplexWithFiltration(algebra::Simplex(vertices), filtration);
    });
}

std::vector<Pair> computeVrPersistenceLargeWitness(core::BufferView<const double> points, std::size_t dimension,
                                                   const common::VRConfig& config, std::uint64_t landmark_count) {
    if (!isUsableVrInput(points, dimension, config)) return {};
    const std::size_t n = points.size / dimension;
    if (n <= kLargestMediumCloud) return computeVrPersistenceMediumHybrid(points, dimension, config);

    std::uint64_t k = landmark_count;
    if (k == 0) {
        // Five percent of the cloud, clamped to 100..5000; for example 20000 points give 1000
        // landmarks, and 1000000 points give 5000.
        const auto share = static_cast<std::uint64_t>(0.05 * static_cast<double>(n));
        k = std::clamp<std::uint64_t>(share, 100, 5000);
    }
    // An owned copy, for the vector-taking landmark selector and the complex.
    const std::vector<double> copy(points.begin(), points.end());
    const std::vector<std::uint64_t> landmarks =
        LandmarkSelector::selectLandmarks(copy, dimension, n, k, LandmarkSelector::MAXMIN);

    double radius = config.max_radius;
    if (std::isinf(radius)) {
        // No threshold: from the landmarks' enclosing radius on their complex is a cone.
        const std::vector<double> coordinates = landmarkCoordinates(copy, dimension, landmarks);
        radius = detail::enclosingRadius(detail::TransposedPoints({coordinates.data(), coordinates.size()}, dimension));
    }
    algebra::SimplicialComplex complex;
    const int maxDim = vrMaxDim(config);
    // The complex object is a temporary; only what it writes into complex is kept.
    LazyWitnessComplex(copy, dimension, landmarks, static_cast<std::uint64_t>(maxDim), radius).buildComplex(complex);

    const ExactPersistenceResult reduced = computeExactPersistenceZ2Batch(complex, config.max_dim);
    std::vector<Pair> pairs;
    pairs.reserve(reduced.pairs.size());
    // Keeps pairs up to maxDim; the stable sort then groups them by dimension in reduction order.
    for (const Pair& pair : reduced.pairs) {
        if (pair.dimension <= maxDim) pairs.push_back(pair);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.dimension < b.dimension; });
    return pairs;
}

WitnessConfig getOptimalWitnessConfig(std::uint64_t n, std::uint64_t dim) {
    WitnessConfig config;
    // For zero points or zero coordinates, the default-constructed configuration is returned.
    if (n == 0 || dim == 0) return config;
    const double count = static_cast<double>(n);
    std::uint64_t c = 5000;
    // Landmark counts: all points up to 10000, 10% up to 50000, 5% up to 100000, else 5000; for
    // example 30000 points give 3000 and 80000 give 4000.
    if (n <= 10000) {
        c = n;
    } else if (n <= 50000) {
        c = static_cast<std::uint64_t>(0.1 * count);
    } else if (n <= 100000) {
        c = static_cast<std::uint64_t>(0.05 * count);
    }
    // Never more landmarks than points.
    config.num_landmarks = std::min(n, std::max(c, std::min<std::uint64_t>(n, 100)));
    // Max-min selection below 4 coordinates, density-weighted otherwise.
    config.strategy = dim < 4 ? LandmarkSelector::MAXMIN : LandmarkSelector::DENSITY_WEIGHTED;
    return config;
}

WitnessApproximationBounds computeWitnessApproximationBounds(std::uint64_t n, std::uint64_t landmarks,
                                                             double radius) {
    WitnessApproximationBounds bounds;
    // b > 0 implies n > 0, so the coverage division never divides by zero.
    const std::uint64_t b = std::min(n, landmarks);
    bounds.effective_landmarks = b;
    const double factor = b > 0 ? 3.0 : 1.0;
    bounds.factor_1 = bounds.factor_2 = bounds.factor_3 = factor;
    // Coverage is the landmark share capped at 1, for example 200 of 1000 points give 0.2. It is
    // set only for a finite, non-negative radius.
    if (std::isfinite(radius) && radius >= 0.0 && b > 0) {
        bounds.coverage = std::min(static_cast<double>(b) / static_cast<double>(n), 1.0);
    }
    return bounds;
}

}  // namespace trelk::persistence
