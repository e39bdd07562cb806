/*
 * Keeps cells in an indexed list, with a value-to-index map that deduplicates equal cells, and a
 * coboundary list per cell that is rebuilt lazily after any change. Matrices are dense n × n
 * tables whose signs alternate by boundary position. Betti numbers come from Gauss–Jordan ranks of
 * per-dimension blocks, and both counting results pass through the determinism gate first.
 */
#include "core/algebra/cellular_complex.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/determinism/determinism_enforcer.hpp"

namespace trelk::algebra {

namespace {

using core::Result;
using optimization::ErrorCode;

// Magnitudes at or below this count as zero when choosing pivots and eliminating, so rounding
// residue does not raise the rank.
constexpr double kZeroThreshold = 1e-12;

void checkIndex(int index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) throw std::out_of_range("Cell index out of range");
}

// Face signs alternate by position in the boundary list: positions 0, 1, 2 give +1, −1, +1.
double boundarySign(std::size_t position) { return position % 2 == 0 ? 1.0 : -1.0; }

}  // namespace

std::int32_t CellularComplex::addCell(const Cell& cell) {
    if (cell.dimension < 0) throw std::invalid_argument("cell dimension must be non-negative");
    for (std::int32_t b : cell.boundary) {
        // Each boundary index must name a cell already present, so a cell can only refer to
        // earlier indexes and never to itself.
        if (b < 0 || static_cast<std::size_t>(b) >= cells_.size()) {
            throw std::invalid_argument("cell boundary index must reference an existing cell");
        }
    }
    // When an equal cell is already stored, its index is returned and nothing is added or
    // invalidated.
    const auto found = cell_index_.find(cell);
    if (found != cell_index_.end()) return found->second;
    const auto index = static_cast<std::int32_t>(cells_.size());
    cells_.push_back(cell);
    cell_index_.emplace(cell, index);
    invalidateCoboundaryCache();
    return index;
}

void CellularComplex::removeCell(int index) {
    checkIndex(index, cells_.size());
    cells_.erase(cells_.begin() + index);
    for (Cell& cell : cells_) {
        auto& entries = cell.boundary;
        // References to the removed cell are dropped and higher ones shift down by one, so each
        // boundary still points at the same remaining cells.
        entries.erase(std::remove(entries.begin(), entries.end(), index), entries.end());
        for (std::int32_t& b : entries) {
            if (b > index) --b;
        }
    }
    // Cells may have become equal: the later index wins.
    cell_index_.clear();
    // operator[] overwrites, so when two cells have become equal the map keeps the larger index,
    // while both stay in the list.
    for (std::size_t i = 0; i < cells_.size(); ++i) cell_index_[cells_[i]] = static_cast<std::int32_t>(i);
    invalidateCoboundaryCache();
}

void CellularComplex::clear() {
    cells_.clear();
    cell_index_.clear();
    invalidateCoboundaryCache();
}

std::int32_t CellularComplex::maxDimension() const noexcept {
    std::int32_t result = -1;
    for (const Cell& cell : cells_) result = std::max(result, cell.dimension);
    return result;
}

std::vector<std::int32_t> CellularComplex::cellsOfDimension(int dimension) const {
    std::vector<std::int32_t> indices;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i].dimension == dimension) indices.push_back(static_cast<std::int32_t>(i));
    }
    return indices;
}

const Cell& CellularComplex::getCell(int index) const {
    checkIndex(index, cells_.size());
    return cells_[static_cast<std::size_t>(index)];
}

std::vector<std::int32_t> CellularComplex::getCoboundary(const Cell& cell) const {
    // The cache is rebuilt on first use after a change. The lookup is by value, so a cell not in
    // the complex gives an empty list.
    if (!coboundary_cache_valid_) rebuildCoboundaryCache();
    const auto found = cell_index_.find(cell);
    if (found == cell_index_.end()) return {};
    return coboundary_cache_[static_cast<std::size_t>(found->second)];
}

void CellularComplex::invalidateCoboundaryCache() const {
    coboundary_cache_.clear();
    coboundary_cache_valid_ = false;
}

void CellularComplex::rebuildCoboundaryCache() const {
    const std::size_t n = cells_.size();
    coboundary_cache_.assign(n, {});
    // Scanning cells in ascending order leaves each coboundary list sorted by index, with a cell
    // listed once per occurrence of the face in its boundary.
    for (std::size_t c = 0; c < n; ++c) {
        for (std::int32_t b : cells_[c].boundary) {
            if (b >= 0 && static_cast<std::size_t>(b) < n) {
                coboundary_cache_[static_cast<std::size_t>(b)].push_back(static_cast<std::int32_t>(c));
            }
        }
    }
    coboundary_cache_valid_ = true;
}

DenseMatrix CellularComplex::computeBoundaryMatrix() const {
    const std::size_t n = cells_.size();
    // The row is the face and the column is the cell whose boundary lists it. Repeated faces
    // accumulate, so a boundary [3, 3] puts +1 − 1 = 0 in row 3.
    DenseMatrix matrix(n, std::vector<double>(n, 0.0));
    for (std::size_t column = 0; column < n; ++column) {
        const auto& entries = cells_[column].boundary;
        for (std::size_t j = 0; j < entries.size(); ++j) {
            const std::int32_t b = entries[j];
            if (b >= 0 && static_cast<std::size_t>(b) < n) {
                matrix[static_cast<std::size_t>(b)][column] += boundarySign(j);
            }
        }
    }
    return matrix;
}

DenseMatrix CellularComplex::computeCoboundaryMatrix() const {
    // Entry (i, j) of the transpose is the sign with which cell j appears in cell i's boundary.
    const DenseMatrix boundary_matrix = computeBoundaryMatrix();
    const std::size_t n = boundary_matrix.size();
    DenseMatrix transpose(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) transpose[i][j] = boundary_matrix[j][i];
    }
    return transpose;
}

Result<std::vector<std::int32_t>> CellularComplex::computeEulerCharacteristic(
    const core::DeterminismContract& contract) const {
    if (!core::DeterminismEnforcer::passesGate(contract)) {
        return Result<std::vector<std::int32_t>>::failure(ErrorCode::DET_MISMATCH);
    }
    // One counter per dimension 0 … maxDimension holds that dimension's cell count; an empty
    // complex gives an empty list.
    std::vector<std::int32_t> counts(static_cast<std::size_t>(maxDimension() + 1), 0);
    for (const Cell& cell : cells_) ++counts[static_cast<std::size_t>(cell.dimension)];
    return counts;
}

Result<std::vector<std::int32_t>> CellularComplex::computeBettiNumbers(const core::DeterminismContract& contract) const {
    if (!core::DeterminismEnforcer::passesGate(contract)) {
        return Result<std::vector<std::int32_t>>::failure(ErrorCode::DET_MISMATCH);
    }
    const std::int32_t top = maxDimension();
    if (top < 0) return std::vector<std::int32_t>{};
    const auto dims = static_cast<std::size_t>(top) + 1;

    // Cells of each dimension in ascending index order, and each cell's
    // position within its dimension.
    std::vector<std::vector<std::int32_t>> by_dimension(dims);
    std::vector<std::size_t> position(cells_.size());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        auto& group = by_dimension[static_cast<std::size_t>(cells_[i].dimension)];
        position[i] = group.size();
        group.push_back(static_cast<std::int32_t>(i));
    }

    // rank_up[d]: rank of the block of the boundary matrix with the cells of
    // dimension d as rows and those of dimension d + 1 as columns, built
    // straight from the boundary lists (equal to the dense matrix's block).
    std::vector<std::int32_t> rank_up(dims, 0);
    // Only faces of dimension exactly d enter the block. For a hollow triangle (vertices 0–2,
    // edges [0,1], [1,2], [0,2]), the 3 × 3 block has rank 2.
    for (std::size_t d = 0; d + 1 < dims; ++d) {
        const auto& rows = by_dimension[d];
        const auto& columns = by_dimension[d + 1];
        if (rows.empty() || columns.empty()) continue;
        DenseMatrix block(rows.size(), std::vector<double>(columns.size(), 0.0));
        for (std::size_t col = 0; col < columns.size(); ++col) {
            const auto& entries = cells_[static_cast<std::size_t>(columns[col])].boundary;
            for (std::size_t j = 0; j < entries.size(); ++j) {
                const auto face = static_cast<std::size_t>(entries[j]);
                if (cells_[face].dimension == static_cast<std::int32_t>(d)) {
                    block[position[face]][col] += boundarySign(j);
                }
            }
        }
        rank_up[d] = detail::gaussJordanRank(std::move(block));
    }

    std::vector<std::int32_t> betti(dims, 0);
    for (std::size_t d = 0; d < dims; ++d) {
        const auto n = static_cast<std::int32_t>(by_dimension[d].size());
        const std::int32_t from_below = d == 0 ? 0 : rank_up[d - 1];
        // Subtracts the rank of the cells' own boundary map (rank_up[d − 1]) and of the map from
        // dimension d + 1 (rank_up[d]) from the cell count: the hollow triangle gives 3 − 0 − 2 =
        // 1 and 3 − 2 − 0 = 1.
        betti[d] = std::max(0, n - from_below - rank_up[d]);
    }
    return betti;
}

namespace detail {

// The matrix is taken by value, so the caller's copy is untouched. The width comes from row 0, and
// an empty matrix has rank 0.
std::int32_t gaussJordanRank(DenseMatrix m) {
    const std::size_t rows = m.size();
    const std::size_t cols = rows == 0 ? 0 : m[0].size();
    std::int32_t rank = 0;
    std::size_t r = 0;
    for (std::size_t c = 0; c < cols && r < rows; ++c) {
        // Partial pivoting: the largest magnitude at or below row r in column c becomes the pivot,
        // which limits rounding growth.
        std::size_t best = r;
        double best_abs = std::fabs(m[r][c]);
        for (std::size_t i = r + 1; i < rows; ++i) {
            const double a = std::fabs(m[i][c]);
            if (a > best_abs) {
                best = i;
                best_abs = a;
            }
        }
        // The negated comparison also treats a NaN pivot magnitude as zero.
        if (!(best_abs > kZeroThreshold)) continue;
        std::swap(m[best], m[r]);
        std::vector<double>& pivot_row = m[r];
        const double pivot = pivot_row[c];
        for (std::size_t j = c; j < cols; ++j) pivot_row[j] /= pivot;
        // Eliminates above the pivot as well as below it, leaving column c zero except in the
        // pivot row; each pivot adds one to the rank.
        for (std::size_t i = 0; i < rows; ++i) {
            if (i == r) continue;
            std::vector<double>& row = m[i];
            const double factor = row[c];
            if (!(std::fabs(factor) > kZeroThreshold)) continue;
            for (std::size_t j = c; j < cols; ++j) row[j] -= factor * pivot_row[j];
        }
        ++rank;
        ++r;
    }
    return rank;
}

}  // namespace detail

}  // namespace trelk::algebra
