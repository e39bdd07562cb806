#pragma once

#include <cstdint>
#include <vector>

namespace trelk::persistence {

// Picks k of the n points of a row-major point cloud (point i at
// points[i*dim .. i*dim + dim - 1]) as landmarks. Every strategy is
// deterministic: its draws come from an MT19937 generator with a fixed seed
// created inside the call. Results are point indices without duplicates, in
// the order in which they were chosen.
class LandmarkSelector {
public:
    enum Strategy : std::uint32_t {
        MAXMIN = 0,
        RANDOM = 1,
        GRID = 2,
        DENSITY_WEIGHTED = 3,
    };

    // Validated entry point: min(n, k) landmarks, none when dim, n or k is 0.
    // Any strategy value above 3 selects MAXMIN.
    // Throws std::length_error when n*dim overflows, std::invalid_argument when
    // the buffer size differs from n*dim or a coordinate is not finite.
    static std::vector<std::uint64_t> selectLandmarks(const std::vector<double>& points, std::uint64_t dim,
                                                      std::uint64_t n, std::uint64_t k, Strategy strategy);

    // The strategies assume 1 <= k <= n, exactly n*dim finite coordinates.

    // Farthest-point selection from a random first point (seed 42); ties go to
    // the lowest index.
    static std::vector<std::uint64_t> selectMaxmin(const std::vector<double>& points, std::uint64_t dim,
                                                   std::uint64_t n, std::uint64_t k);
    // The first min(n, k) entries of 0 .. n-1 shuffled with seed 42.
    static std::vector<std::uint64_t> selectRandom(std::uint64_t n, std::uint64_t k);
    // The middle member of each occupied cell of a grid with about sqrt(k)
    // cells per axis, topped up at random when there are fewer than k cells.
    static std::vector<std::uint64_t> selectGrid(const std::vector<double>& points, std::uint64_t dim,
                                                 std::uint64_t n, std::uint64_t k);
    // Draw without repetition weighted by local density (inverse distance to
    // the 10th nearest neighbour).
    static std::vector<std::uint64_t> selectDensityWeighted(const std::vector<double>& points, std::uint64_t dim,
                                                            std::uint64_t n, std::uint64_t k);
};

namespace landmarks {

// LandmarkSelector::selectMaxmin on a row-major buffer of n points (the same
// assumptions: 1 <= k <= n, n * dim finite coordinates).
std::vector<std::uint64_t> selectMaxmin(const double* points, std::uint64_t dim, std::uint64_t n, std::uint64_t k);

}  // namespace landmarks

}  // namespace trelk::persistence
