/*
 * Validates and edits cells, and hashes them from the same fields that operator== compares, so
 * equal cells hash alike and cells can key hashed containers.
 */
#include "core/algebra/cell.hpp"

#include <algorithm>
#include <stdexcept>

namespace trelk::algebra {

namespace {

void checkDimension(int dimension) {
    if (dimension < 0) throw std::invalid_argument("cell dimension must be non-negative");
}

}  // namespace

Cell::Cell(int dim) : dimension(dim) { checkDimension(dim); }

Cell::Cell(int dim, const std::vector<int>& entries) : dimension(dim) {
    checkDimension(dim);
    // Every index is checked before boundary is assigned, so the constructor either takes the
    // whole list or throws.
    if (std::any_of(entries.begin(), entries.end(), [](int b) { return b < 0; })) {
        throw std::invalid_argument("cell boundary indices must be non-negative");
    }
    boundary = entries;
}

void Cell::addBoundaryCell(int index) {
    if (index < 0) throw std::invalid_argument("cell boundary index must be non-negative");
    boundary.push_back(index);
}

void Cell::removeBoundaryCell(int index) {
    boundary.erase(std::remove(boundary.begin(), boundary.end(), index), boundary.end());
}

std::size_t Cell::Hash::operator()(const Cell& cell) const noexcept {
    // Widening through int64 sign-extends negative values, so the dimension and each entry enter
    // the hash as 64-bit values; boundary order changes the hash.
    auto h = static_cast<std::uint64_t>(static_cast<std::int64_t>(cell.dimension));
    for (std::int32_t v : cell.boundary) {
        const auto widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
        h ^= (h << 6) + (h >> 2) + widened + 0x9e3779b9u;
    }
    return static_cast<std::size_t>(h);
}

}  // namespace trelk::algebra
