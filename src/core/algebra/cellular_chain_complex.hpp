#pragma once

#include <cstdint>
#include <vector>

#include "core/algebra/cellular_complex.hpp"
#include "core/determinism/determinism_contract.hpp"
#include "core/result.hpp"

namespace trelk::algebra {

// A snapshot of a cellular complex's boundary and coboundary matrices; later
// changes of the complex do not reach it.
class CellularChainComplex {
public:
    explicit CellularChainComplex(const CellularComplex& complex);

    DenseMatrix getBoundaryMatrix() const { return boundary_matrix_; }
    DenseMatrix getCoboundaryMatrix() const { return coboundary_matrix_; }

    // One entry: max(0, cell count - rank of the whole boundary matrix); {0}
    // for an empty complex. A contract the gate refuses gives a failed result
    // with code DET_MISMATCH and no message.
    core::Result<std::vector<std::int32_t>> computeBettiNumbers(const core::DeterminismContract& contract) const;
    // For each Betti number b the list 0, 1, ..., b - 1.
    core::Result<std::vector<std::vector<std::int32_t>>> computeHomology(
        const core::DeterminismContract& contract) const;

private:
    DenseMatrix boundary_matrix_;
    DenseMatrix coboundary_matrix_;
};

}  // namespace trelk::algebra
