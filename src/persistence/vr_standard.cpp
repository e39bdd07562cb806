#include "persistence/vr_standard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "persistence/coincident_points.hpp"
#include "persistence/cohomology/fast_cohomology.hpp"
#include "persistence/radius_grid.hpp"
#include "persistence/vr_distances.hpp"

namespace trelk::persistence {

namespace {

// The distances within the radius, in the form the cohomology reads fastest:
// compressed neighbour rows while the graph is sparse, the condensed matrix
// (every pair, row by row) once the edges reach a third of all pairs, where the
// rows would take more memory than the matrix.
struct RadiusGraphDistances {
    bool dense = false;
    std::vector<double> condensed;
    CompressedNeighbourLists rows;
};

std::size_t rowStart(std::size_t n, std::size_t i) { return i * n - i * (i + 1) / 2; }

// Symmetric neighbour rows from the upper rows (neighbours above the vertex,
// ascending). Vertex v first receives its lower neighbours u < v, in ascending
// u because the upper rows are walked in order, then its own upper row.
CompressedNeighbourLists symmetricRows(std::size_t n, const std::vector<std::int64_t>& upperOffsets,
                                       const std::vector<std::int32_t>& upper,
                                       const std::vector<double>& upperLengths) {
    CompressedNeighbourLists rows;
    std::vector<std::int64_t> degree(n, 0);
    for (std::size_t v = 0; v < n; ++v) degree[v] += upperOffsets[v + 1] - upperOffsets[v];
    for (const std::int32_t w : upper) ++degree[static_cast<std::size_t>(w)];
    rows.offsets.assign(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) rows.offsets[v + 1] = rows.offsets[v] + degree[v];
    rows.neighbours.resize(upper.size() * 2);
    rows.lengths.resize(upper.size() * 2);
    std::vector<std::int64_t> cursor(rows.offsets.begin(), rows.offsets.end() - 1);
    for (std::size_t v = 0; v < n; ++v) {
        // Every lower neighbour of v has been placed: they all precede v.
        for (std::int64_t p = upperOffsets[v]; p < upperOffsets[v + 1]; ++p) {
            const auto w = static_cast<std::size_t>(upper[p]);
            rows.neighbours[cursor[w]] = static_cast<std::int32_t>(v);
            rows.lengths[cursor[w]++] = upperLengths[p];
            rows.neighbours[cursor[v]] = upper[p];
            rows.lengths[cursor[v]++] = upperLengths[p];
        }
    }
    return rows;
}

RadiusGraphDistances gatherDistances(const detail::TransposedPoints& points, double radius) {
    const std::size_t n = points.size();
    const std::size_t pairs = n * (n - 1) / 2;
    RadiusGraphDistances result;
    // Without a threshold every pair is an edge.
    result.dense = std::isinf(radius);
    if (result.dense) result.condensed.resize(pairs);

    std::vector<std::int64_t> upperOffsets(n + 1, 0);
    std::vector<std::int32_t> upper;
    std::vector<double> upperLengths;
    std::vector<std::uint32_t> index(result.dense ? 0 : n);
    std::vector<double> squared(result.dense ? 0 : n);
    const double bound = detail::squaredRadiusBound(radius);
    // In low dimension with a small radius a grid finds the same rows as the
    // scan of all pairs, and far sooner.
    const std::optional<detail::UpperNeighbourRows> grid =
        result.dense ? std::nullopt : detail::gridNeighbourRows(points, radius, bound);

    for (std::size_t i = 0; i < n; ++i) {
        if (result.dense) {
            double* row = result.condensed.data() + rowStart(n, i);
            points.squaredDistancesFrom(i, i + 1, row);
            for (std::size_t j = 0; j + i + 1 < n; ++j) row[j] = std::sqrt(row[j]);
            continue;
        }
        std::size_t found;
        if (grid) {
            const std::int64_t first = grid->offsets[i];
            found = static_cast<std::size_t>(grid->offsets[i + 1] - first);
            std::copy_n(grid->index.begin() + first, found, index.begin());
            std::copy_n(grid->squared.begin() + first, found, squared.begin());
        } else {
            found = points.squaredDistancesWithin(i, i + 1, bound, index.data(), squared.data());
        }
        for (std::size_t c = 0; c < found; ++c) {
            const double d = std::sqrt(squared[c]);
            if (std::isfinite(d) && d <= radius) {
                upper.push_back(static_cast<std::int32_t>(index[c]));
                upperLengths.push_back(d);
            }
        }
        upperOffsets[i + 1] = static_cast<std::int64_t>(upper.size());
        if (3 * upper.size() >= pairs && i + 1 < n) {
            // Dense from here on: the rows measured so far keep their edges,
            // their other pairs lie beyond the radius (+inf: no edge).
            result.dense = true;
            result.condensed.assign(pairs, std::numeric_limits<double>::infinity());
            for (std::size_t u = 0; u <= i; ++u) {
                double* row = result.condensed.data() + rowStart(n, u);
                for (std::int64_t p = upperOffsets[u]; p < upperOffsets[u + 1]; ++p) {
                    row[static_cast<std::size_t>(upper[p]) - u - 1] = upperLengths[p];
                }
            }
            std::vector<std::int32_t>().swap(upper);
            std::vector<double>().swap(upperLengths);
        }
    }
    if (!result.dense) result.rows = symmetricRows(n, upperOffsets, upper, upperLengths);
    return result;
}

}  // namespace

std::vector<Pair> computeVrPersistenceStandard(core::BufferView<const double> points, std::size_t dimension,
                                               const common::VRConfig& config) {
    if (!isUsableVrInput(points, dimension, config)) return {};
    // Exact duplicates change the diagram only by zero-length pairs: merged,
    // they cost nothing.
    const detail::DistinctPoints distinct(points, dimension);
    const detail::TransposedPoints copy(distinct.points(), dimension);
    const int n = static_cast<int>(copy.size());
    const int maxDim = vrMaxDim(config);
    const double radius = config.max_radius;

    ExactPersistenceResult computed;
    {
        const RadiusGraphDistances distances = gatherDistances(copy, radius);
        computed = distances.dense
                       ? computeExactCohomologyZ2Fast(n, maxDim, radius, std::span<const double>(distances.condensed))
                       : computeExactCohomologyZ2Fast(maxDim, radius, distances.rows);
    }
    std::vector<Pair> pairs;
    pairs.reserve(computed.pairs.size());
    for (const Pair& pair : computed.pairs) {
        if (pair.dimension <= maxDim) pairs.push_back(pair);
    }
    // Grouped by dimension; within a dimension the engine's emission order,
    // which is the same for the same input.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.dimension < b.dimension; });
    return pairs;
}

}  // namespace trelk::persistence
