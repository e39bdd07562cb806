#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelk::algebra {

// One cell of a cellular complex: a dimension and the indices, in the owning
// complex, of the cells on its boundary (in the given order, repeats allowed).
// Two cells are the same cell when dimension and boundary list are equal.
struct Cell {
    struct Hash {
        // Starts from the sign-extended dimension and mixes in each boundary entry.
        std::size_t operator()(const Cell& cell) const noexcept;
    };

    std::int32_t dimension = 0;
    std::vector<std::int32_t> boundary;

    // Throws std::invalid_argument "cell dimension must be non-negative".
    explicit Cell(int dimension);
    // Also throws std::invalid_argument "cell boundary indices must be non-negative".
    Cell(int dimension, const std::vector<int>& boundary);

    // Appends the index, also when present; throws std::invalid_argument
    // "cell boundary index must be non-negative" for a negative one.
    void addBoundaryCell(int index);
    // Removes every occurrence, keeping the order of the rest.
    void removeBoundaryCell(int index);
    void clearBoundary() { boundary.clear(); }

    friend bool operator==(const Cell& a, const Cell& b) noexcept {
        return a.dimension == b.dimension && a.boundary == b.boundary;
    }
};

}  // namespace trelk::algebra
