#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/algebra/cell.hpp"
#include "core/determinism/determinism_contract.hpp"
#include "core/result.hpp"

namespace trelk::algebra {

// Dense matrix over the reals, row-major as a vector of rows.
using DenseMatrix = std::vector<std::vector<double>>;

// Cells in insertion order (a cell's index is its position), found by value
// through a hash map. Every boundary entry of every stored cell refers to a
// stored cell. The coboundary lists are cached and rebuilt lazily after a
// change, also from const queries: even concurrent reads of one complex must be
// serialised by the caller.
class CellularComplex {
public:
    // Returns the index of the equal stored cell, or appends a copy. Throws
    // std::invalid_argument for a negative dimension or for a boundary entry
    // that is not the index of a stored cell.
    std::int32_t addCell(const Cell& cell);
    // Erases the cell; later cells move down, boundary entries naming it are
    // dropped and those above it decrease by one. Throws std::out_of_range.
    void removeCell(int index);
    void clear();

    std::size_t numCells() const noexcept { return cells_.size(); }
    // Largest cell dimension; -1 when empty.
    std::int32_t maxDimension() const noexcept;
    // Indices of the cells of that dimension, ascending.
    std::vector<std::int32_t> cellsOfDimension(int dimension) const;
    // Throws std::out_of_range "Cell index out of range".
    const Cell& getCell(int index) const;
    // The given cell's own boundary list (the complex is not searched).
    std::vector<std::int32_t> getBoundary(const Cell& cell) const { return cell.boundary; }
    std::vector<std::int32_t> boundary(const Cell& cell) const { return cell.boundary; }
    // Indices of the cells whose boundary names the stored cell equal to `cell`
    // (once per mention, ascending); empty when no equal cell is stored.
    std::vector<std::int32_t> getCoboundary(const Cell& cell) const;
    std::vector<std::int32_t> coboundary(const Cell& cell) const { return getCoboundary(cell); }
    void invalidateCoboundaryCache() const;
    void rebuildCoboundaryCache() const;

    // n x n, row = face, column = cell: +1 for each even position of the column
    // cell's boundary list naming the row cell, -1 for each odd one (accumulated).
    DenseMatrix computeBoundaryMatrix() const;
    // The transpose of the boundary matrix.
    DenseMatrix computeCoboundaryMatrix() const;

    // Number of cells of each dimension 0..maxDimension() (no alternating sum).
    core::Result<std::vector<std::int32_t>> computeEulerCharacteristic(const core::DeterminismContract& contract) const;
    // Betti numbers over the reals for dimensions 0..maxDimension():
    // max(0, n_d - rank(d-1 <- d) - rank(d <- d+1)). A contract the gate
    // refuses gives a failed result with code DET_MISMATCH and no message.
    core::Result<std::vector<std::int32_t>> computeBettiNumbers(const core::DeterminismContract& contract) const;

private:
    std::vector<Cell> cells_;
    std::unordered_map<Cell, std::int32_t, Cell::Hash> cell_index_;
    mutable std::vector<std::vector<std::int32_t>> coboundary_cache_;
    mutable bool coboundary_cache_valid_ = false;
};

namespace detail {

// Rank by Gauss-Jordan elimination with partial pivoting on the working copy:
// per column the row of largest magnitude (the upper one on ties) is the pivot
// when above 1e-12; entries of magnitude 1e-12 or less count as zero. The
// column count is the length of the first row; all rows must have it.
std::int32_t gaussJordanRank(DenseMatrix matrix);

}  // namespace detail

}  // namespace trelk::algebra
