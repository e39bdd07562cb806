#pragma once

#include <memory>
#include <vector>

#include "sheaf/point.hpp"

namespace trelk::sheaf::parallel {

// A uniform grid over stalk positions: each cell keeps the ids inserted into
// it, in insertion order. A hash only grows.
//
// The cell of a point is (floor(x / c), floor(y / c), floor(z / c)), divided
// and floored in single precision, where c is the cell size (raised to 1e-6
// when smaller). Cells are stored under the 64-bit key
//   (U(ix) * 73856093) ^ (U(iy) * 19349663) ^ (U(iz) * 83492791),
// U(v) being the low 32 bits of v as an unsigned number and each product
// formed in 64 bits. Cells with equal keys share one list.
//
// A floored quotient beyond the 64-bit range saturates, and NaN (a NaN
// coordinate or cell size) takes the cell -2^31 on its axis, so no point ever
// meets an undefined conversion. Only the low 32 bits enter the key, so every
// cell index that fits 32 bits keys exactly as the formula above, including
// neighbours that wrap around at the edge of that range.
//
// Concurrent readers are safe while nobody inserts.
class StalkSpatialHash {
public:
    explicit StalkSpatialHash(float cell_size);
    ~StalkSpatialHash();
    StalkSpatialHash(StalkSpatialHash&&) noexcept;
    StalkSpatialHash& operator=(StalkSpatialHash&&) noexcept;

    // Appends the id to its cell's list; the same id may be listed any number
    // of times, also in one cell.
    void insertStalk(int stalk_id, const Point& position);

    // The lists of the 27 cells around the position's cell (x offset -1..1
    // outermost, then y, then z innermost), each in insertion order, nothing
    // de-duplicated: a list whose key two of the 27 cells share comes twice,
    // and ids of a distant cell with an equal key come along.
    std::vector<int> getNearbyStalks(const Point& position) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelk::sheaf::parallel
