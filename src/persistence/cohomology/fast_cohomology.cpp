#include "persistence/cohomology/fast_cohomology.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "persistence/cohomology/distance_matrix.hpp"
#include "persistence/cohomology/pair_collector.hpp"
#include "persistence/cohomology/rips_cohomology.hpp"

namespace trelk::persistence {

namespace {

using cohomology::DenseDistanceMatrix;
using cohomology::PairCollector;
using cohomology::RipsCohomology;
using cohomology::SparseDistanceMatrix;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Below this fraction of all point pairs the radius graph is walked through
// its neighbour rows; above it through the condensed matrix.
constexpr double kSparseDensity = 0.5;

// Counters beyond dimension n - 1 are always zero; a huge maximum dimension
// does not allocate them beyond this floor.
constexpr std::size_t kBettiFloor = 1024;

std::size_t bettiLength(int maxDim, int n) {
    if (maxDim < 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(maxDim) + 1;
    return std::min(wanted, std::max(static_cast<std::size_t>(n), kBettiFloor));
}

// From the enclosing radius min_i max_j d(i, j) on, the complex is a cone: a
// pair born later has equal birth and death diameters, and the output filter
// drops it unless its death rounds to 0. So the complex is cut there whenever
// the enclosing radius itself rounds above 0.
double effectiveRadius(double radius, double enclosing) {
    if (enclosing < radius && cohomology::quantiseToMillionths(enclosing) > 0.0) return enclosing;
    return radius;
}

bool withinRadius(double length, double radius) { return length <= radius; }  // false for NaN

template <class Distances>
ExactPersistenceResult runEngine(const Distances& distances, double radius, int maxDim, int maxDegree) {
    const int n = distances.size();
    const int topDim = std::min({maxDim, n - 2, maxDegree});
    PairCollector out(bettiLength(maxDim, n));
    RipsCohomology<Distances> engine(distances, radius, topDim, out);
    engine.run();
    ExactPersistenceResult result;
    result.pairs = std::move(out.pairs());
    result.betti_numbers = std::move(out.betti());
    return result;
}

// Neighbour rows owned by the engine.
struct OwnedRows {
    std::vector<std::int64_t> offsets;
    std::vector<std::int32_t> neighbours;
    std::vector<double> lengths;

    SparseDistanceMatrix view(int n) const {
        return SparseDistanceMatrix(offsets.data(), neighbours.data(), lengths.data(), n);
    }
};

// Runs on well-formed ascending symmetric rows: cuts at the enclosing radius,
// drops entries beyond the radius, and picks the dense or the sparse walk.
ExactPersistenceResult runOnRows(int n, int maxDim, double radius, const std::int64_t* offsets,
                                 const std::int32_t* neighbours, const double* lengths) {
    double enclosing = n == 1 ? 0.0 : kInfinity;
    for (int v = 0; v < n; ++v) {
        std::int64_t degree = 0;
        double farthest = 0.0;
        for (std::int64_t p = offsets[v]; p < offsets[v + 1]; ++p) {
            if (withinRadius(lengths[p], radius)) {
                ++degree;
                farthest = std::max(farthest, lengths[p]);
            }
        }
        if (degree == n - 1) enclosing = std::min(enclosing, farthest);
    }
    const double r = effectiveRadius(radius, enclosing);

    std::int64_t kept = 0;
    int maxDegree = 0;
    for (int v = 0; v < n; ++v) {
        int degree = 0;
        for (std::int64_t p = offsets[v]; p < offsets[v + 1]; ++p) degree += withinRadius(lengths[p], r);
        kept += degree;
        maxDegree = std::max(maxDegree, degree);
    }
    const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
    if (n >= 2 && 0.5 * static_cast<double>(kept) >= kSparseDensity * pairs) {
        std::vector<double> condensed(static_cast<std::size_t>(pairs), kInfinity);
        const DenseDistanceMatrix dense(condensed.data(), n);
        for (int v = 0; v < n; ++v) {
            double* row = condensed.data() + (dense.row(v) - condensed.data());
            for (std::int64_t p = offsets[v]; p < offsets[v + 1]; ++p) {
                if (neighbours[p] > v && withinRadius(lengths[p], r)) row[neighbours[p]] = lengths[p];
            }
        }
        return runEngine(dense, r, maxDim, maxDegree);
    }
    if (kept == offsets[n]) {
        return runEngine(SparseDistanceMatrix(offsets, neighbours, lengths, n), r, maxDim, maxDegree);
    }
    OwnedRows rows;
    rows.offsets.reserve(static_cast<std::size_t>(n) + 1);
    rows.offsets.push_back(0);
    rows.neighbours.reserve(static_cast<std::size_t>(kept));
    rows.lengths.reserve(static_cast<std::size_t>(kept));
    for (int v = 0; v < n; ++v) {
        for (std::int64_t p = offsets[v]; p < offsets[v + 1]; ++p) {
            if (withinRadius(lengths[p], r)) {
                rows.neighbours.push_back(neighbours[p]);
                rows.lengths.push_back(lengths[p]);
            }
        }
        rows.offsets.push_back(static_cast<std::int64_t>(rows.neighbours.size()));
    }
    return runEngine(rows.view(n), r, maxDim, maxDegree);
}

}  // namespace

ExactPersistenceResult computeExactCohomologyZ2Fast(int n, int maxDim, double radius,
                                                    const std::vector<std::vector<int>>& neighbours,
                                                    const std::unordered_map<unsigned long long, double>& edgeLengths) {
    if (n <= 0) {
        const std::int64_t noRows[1] = {0};
        return runOnRows(0, maxDim, radius, noRows, nullptr, nullptr);
    }
    // Edges {a < b} from a's list, within the radius.
    struct Edge {
        std::int32_t a;
        std::int32_t b;
        double length;
    };
    std::vector<Edge> edges;
    std::vector<std::int64_t> degree(static_cast<std::size_t>(n) + 1, 0);
    const int lists = static_cast<int>(std::min<std::size_t>(neighbours.size(), static_cast<std::size_t>(n)));
    for (int a = 0; a < lists; ++a) {
        for (const int b : neighbours[static_cast<std::size_t>(a)]) {
            if (b <= a || b >= n) continue;
            const auto found = edgeLengths.find((static_cast<unsigned long long>(a) << 32) |
                                                static_cast<unsigned long long>(b));
            if (found == edgeLengths.end() || !withinRadius(found->second, radius)) continue;
            edges.push_back(Edge{a, b, found->second});
            ++degree[static_cast<std::size_t>(a) + 1];
            ++degree[static_cast<std::size_t>(b) + 1];
        }
    }
    OwnedRows rows;
    rows.offsets.assign(degree.begin(), degree.end());
    std::partial_sum(rows.offsets.begin(), rows.offsets.end(), rows.offsets.begin());
    rows.neighbours.resize(2 * edges.size());
    rows.lengths.resize(2 * edges.size());
    std::vector<std::int64_t> fill(rows.offsets.begin(), rows.offsets.end() - 1);
    for (const Edge& e : edges) {
        rows.neighbours[fill[e.a]] = e.b;
        rows.lengths[fill[e.a]++] = e.length;
        rows.neighbours[fill[e.b]] = e.a;
        rows.lengths[fill[e.b]++] = e.length;
    }
    std::vector<Edge>().swap(edges);
    // Ascending lists give ascending rows; otherwise sort a row and keep the
    // first of repeated neighbours.
    bool compacted = false;
    std::vector<std::pair<std::int32_t, double>> scratch;
    for (int v = 0; v < n; ++v) {
        const std::int64_t first = rows.offsets[v];
        const std::int64_t last = rows.offsets[v + 1];
        bool ascending = true;
        for (std::int64_t p = first + 1; p < last && ascending; ++p) {
            ascending = rows.neighbours[p - 1] < rows.neighbours[p];
        }
        if (ascending) continue;
        scratch.clear();
        for (std::int64_t p = first; p < last; ++p) scratch.emplace_back(rows.neighbours[p], rows.lengths[p]);
        std::stable_sort(scratch.begin(), scratch.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        std::int64_t out = first;
        for (std::size_t k = 0; k < scratch.size(); ++k) {
            if (k > 0 && scratch[k].first == scratch[k - 1].first) {
                compacted = true;
                continue;
            }
            rows.neighbours[out] = scratch[k].first;
            rows.lengths[out++] = scratch[k].second;
        }
        for (; out < last; ++out) rows.neighbours[out] = -1;  // holes left by repeats
    }
    if (compacted) {
        std::int64_t out = 0;
        for (int v = 0; v < n; ++v) {
            const std::int64_t first = rows.offsets[v];
            const std::int64_t last = rows.offsets[v + 1];
            rows.offsets[v] = out;
            for (std::int64_t p = first; p < last; ++p) {
                if (rows.neighbours[p] < 0) continue;
                rows.neighbours[out] = rows.neighbours[p];
                rows.lengths[out++] = rows.lengths[p];
            }
        }
        rows.offsets[n] = out;
        rows.neighbours.resize(static_cast<std::size_t>(out));
        rows.lengths.resize(static_cast<std::size_t>(out));
    }
    return runOnRows(n, maxDim, radius, rows.offsets.data(), rows.neighbours.data(), rows.lengths.data());
}

ExactPersistenceResult computeExactCohomologyZ2Fast(int n, int maxDim, double radius,
                                                    std::span<const double> condensed) {
    if (n < 0) throw std::invalid_argument("point count must be non-negative");
    const std::uint64_t expected = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n > 0 ? n - 1 : 0) / 2;
    if (condensed.size() != expected) {
        throw std::invalid_argument("condensed distance matrix size does not match the point count");
    }
    const DenseDistanceMatrix distances(condensed.data(), n);
    // Farthest distance from each point, for the enclosing radius.
    std::vector<double> farthest(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        const double* row = distances.row(i);
        for (int j = i + 1; j < n; ++j) {
            const double d = std::isnan(row[j]) ? kInfinity : row[j];
            farthest[i] = std::max(farthest[i], d);
            farthest[j] = std::max(farthest[j], d);
        }
    }
    const double enclosing = n == 0 ? kInfinity : *std::min_element(farthest.begin(), farthest.end());
    const double r = effectiveRadius(radius, enclosing);

    std::vector<std::int64_t> degree(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        const double* row = distances.row(i);
        for (int j = i + 1; j < n; ++j) {
            if (withinRadius(row[j], r)) {
                ++degree[static_cast<std::size_t>(i) + 1];
                ++degree[static_cast<std::size_t>(j) + 1];
            }
        }
    }
    const int maxDegree = n == 0 ? 0 : static_cast<int>(*std::max_element(degree.begin(), degree.end()));
    const std::int64_t kept = std::accumulate(degree.begin(), degree.end(), std::int64_t{0});
    if (n < 2 || 0.5 * static_cast<double>(kept) >= kSparseDensity * static_cast<double>(expected)) {
        return runEngine(distances, r, maxDim, maxDegree);
    }
    OwnedRows rows;
    rows.offsets.assign(degree.begin(), degree.end());
    std::partial_sum(rows.offsets.begin(), rows.offsets.end(), rows.offsets.begin());
    rows.neighbours.resize(static_cast<std::size_t>(kept));
    rows.lengths.resize(static_cast<std::size_t>(kept));
    std::vector<std::int64_t> fill(rows.offsets.begin(), rows.offsets.end() - 1);
    for (int i = 0; i < n; ++i) {
        const double* row = distances.row(i);
        for (int j = i + 1; j < n; ++j) {
            if (!withinRadius(row[j], r)) continue;
            rows.neighbours[fill[i]] = j;
            rows.lengths[fill[i]++] = row[j];
            rows.neighbours[fill[j]] = i;
            rows.lengths[fill[j]++] = row[j];
        }
    }
    return runEngine(rows.view(n), r, maxDim, maxDegree);
}

ExactPersistenceResult computeExactCohomologyZ2Fast(int maxDim, double radius, const CompressedNeighbourLists& graph) {
    const auto malformed = [] {
        return std::invalid_argument("compressed neighbour lists are not well formed");
    };
    if (graph.offsets.empty() || graph.offsets.front() != 0) throw malformed();
    if (graph.offsets.size() - 1 > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw malformed();
    const int n = graph.size();
    if (static_cast<std::uint64_t>(graph.offsets.back()) != graph.neighbours.size() ||
        graph.lengths.size() != graph.neighbours.size()) {
        throw malformed();
    }
    for (int v = 0; v < n; ++v) {
        const std::int64_t first = graph.offsets[v];
        const std::int64_t last = graph.offsets[v + 1];
        if (last < first) throw malformed();
        for (std::int64_t p = first; p < last; ++p) {
            const std::int32_t w = graph.neighbours[p];
            if (w < 0 || w >= n || w == v || (p > first && graph.neighbours[p - 1] >= w)) throw malformed();
        }
    }
    return runOnRows(n, maxDim, radius, graph.offsets.data(), graph.neighbours.data(), graph.lengths.data());
}

}  // namespace trelk::persistence
