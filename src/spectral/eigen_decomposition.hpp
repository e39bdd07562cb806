#pragma once

// The dense symmetric eigensolver of the spectral operators: classical Jacobi
// rotations, each on the largest off-diagonal entry.

#include <cstddef>
#include <vector>

#include "spectral/dense_matrix.hpp"

namespace trelk::spectral {

struct EigenDecomposition {
    // Ascending; equal values in the order of their diagonal positions (NaNs last).
    std::vector<double> eigenvalues;
    // Row l is the unit eigenvector of eigenvalues[l].
    DenseMatrix eigenvectors;
};

// The stopping tolerance the operators use.
inline constexpr double kEigenTolerance = 1e-12;

// The rotation budget the operators pass for an n x n matrix: max(128, 64 n^2),
// saturating. Classical Jacobi needs a number of rotations of the order of n^2
// to reach the tolerance, so a fixed budget would hand back unconverged
// spectra; every matrix that converges within 128 rotations is solved exactly
// as with a budget of 128.
std::size_t convergentRotationBudget(std::size_t n);

// Solves a copy of `matrix` after symmetrising it ((a_ij + a_ji) / 2 for
// i < j). Each rotation zeroes the off-diagonal entry of largest magnitude
// above the diagonal (the first in row-major order on ties) with the angle
// atan2(2 a_pq, a_qq - a_pp) / 2; the solver stops when that magnitude is at
// most max(tolerance, 2^-52) or after `max_rotations` rotations, whichever
// comes first, and returns the diagonal it reached, sorted. An empty matrix
// gives empty results; a row whose length differs from the row count throws
// std::invalid_argument "eigendecomposition requires a square matrix".
//
// Each row keeps its largest magnitude and where it lies, so a rotation costs
// O(n) updates instead of an O(n^2) scan, with the same choice of pivot.
EigenDecomposition jacobiEigendecomposition(const DenseMatrix& matrix, std::size_t max_rotations, double tolerance);

// The operators' solve: jacobiEigendecomposition with the convergent budget
// and kEigenTolerance. Stores the eigenvalues in `eigenvalues` and returns the
// eigenvectors, one row each.
DenseMatrix solveEigenpairs(const DenseMatrix& matrix, std::vector<double>& eigenvalues);

}  // namespace trelk::spectral
