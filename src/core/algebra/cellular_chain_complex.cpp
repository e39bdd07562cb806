/*
 * Copies a complex's boundary and coboundary matrices at construction. From the boundary matrix it
 * derives a single Betti figure and placeholder generator lists, each behind the determinism gate.
 */
#include "core/algebra/cellular_chain_complex.hpp"

#include <algorithm>
#include <numeric>

#include "core/determinism/determinism_enforcer.hpp"

namespace trelk::algebra {

using core::Result;
using optimization::ErrorCode;

CellularChainComplex::CellularChainComplex(const CellularComplex& complex)
    : boundary_matrix_(complex.computeBoundaryMatrix()), coboundary_matrix_(complex.computeCoboundaryMatrix()) {}

Result<std::vector<std::int32_t>> CellularChainComplex::computeBettiNumbers(
    const core::DeterminismContract& contract) const {
    if (!core::DeterminismEnforcer::passesGate(contract)) {
        return Result<std::vector<std::int32_t>>::failure(ErrorCode::DET_MISMATCH);
    }
    // The boundary matrix is square with one column per cell, so the width of row 0 is the cell
    // count: 3 cells with rank 2 give {1}.
    const auto cells = static_cast<std::int32_t>(boundary_matrix_.empty() ? 0 : boundary_matrix_[0].size());
    return std::vector<std::int32_t>{std::max(0, cells - detail::gaussJordanRank(boundary_matrix_))};
}

Result<std::vector<std::vector<std::int32_t>>> CellularChainComplex::computeHomology(
    const core::DeterminismContract& contract) const {
    using Homology = std::vector<std::vector<std::int32_t>>;
    Result<std::vector<std::int32_t>> betti = computeBettiNumbers(contract);
    // A refused gate passes its failure code through unchanged.
    if (!betti.ok()) return Result<Homology>::failure(betti.code);
    Homology homology;
    for (std::int32_t b : betti.getValue()) {
        // max(0, b) keeps the size valid; b = 2 gives generators 0, 1.
        std::vector<std::int32_t> generators(static_cast<std::size_t>(std::max(0, b)));
        std::iota(generators.begin(), generators.end(), 0);
        homology.push_back(std::move(generators));
    }
    return homology;
}

}  // namespace trelk::algebra
