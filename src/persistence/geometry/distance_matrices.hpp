#pragma once

#include <cstdint>
#include <vector>

namespace trelk::persistence {

// Fixed cache figures behind the tile sizes (nothing is queried).
struct CacheSizes {
    std::uint64_t l1_bytes = 32768;
    std::uint64_t l2_bytes = 262144;
    std::uint64_t l3_bytes = 8388608;
};

CacheSizes detectCacheSizes();

// Edge of the square tiles of the tiled and hierarchical matrices: 512.
std::uint64_t getOptimalTileSize();

// Dense n x n matrices of Euclidean distances of a row-major point cloud
// (point i at points[i*dim ..]); entry i*n + j holds the distance of points i
// and j. The three double-precision variants visit the upper triangle in
// different orders and return bit-identical matrices: each pair is summed in
// coordinate order (square, then add) and mirrored. Refused input gives an
// empty vector: dim or n of 0, a buffer size other than dim*n, a coordinate
// that is not finite or beyond sqrt(DBL_MAX / dim) / 4, or n*n >= 2^61.

// Square tiles of edge `tile` (0 selects getOptimalTileSize()).
std::vector<double> computeDistanceMatrixTiled(const std::vector<double>& points, std::uint64_t dim,
                                               std::uint64_t n, std::uint64_t tile);

// Rows split into max(nodes, 1) consecutive blocks processed in turn on the
// calling thread; the split only orders the work.
std::vector<double> computeDistanceMatrixNumaAware(const std::vector<double>& points, std::uint64_t dim,
                                                   std::uint64_t n, std::int32_t nodes);

// Blocks of 1024 rows and columns, each split into tiles of 512.
std::vector<double> computeDistanceMatrixHierarchical(const std::vector<double>& points, std::uint64_t dim,
                                                      std::uint64_t n);

// Single precision, all ordered pairs and the diagonal computed independently,
// holding SQUARED distances. Refuses n = 0, n >= 2^31 and buffers shorter than
// dim*n; longer buffers and non-finite coordinates are accepted.
std::vector<float> computeDistanceMatrixTiledF32(const std::vector<float>& points, std::uint64_t dim,
                                                 std::uint64_t n);

namespace geometry {

// The tiled and NUMA-aware matrices written straight into `rows`: n rows of n
// doubles whose entries are bit-identical to the flat forms, without a flat
// matrix in between. Refused input (as above) clears `rows` and returns false.
bool fillDistanceRowsTiled(const std::vector<double>& points, std::uint64_t dim, std::uint64_t n,
                           std::uint64_t tile, std::vector<std::vector<double>>& rows);
bool fillDistanceRowsNumaAware(const std::vector<double>& points, std::uint64_t dim, std::uint64_t n,
                               std::int32_t nodes, std::vector<std::vector<double>>& rows);

}  // namespace geometry

}  // namespace trelk::persistence
