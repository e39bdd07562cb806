/*
 * Builds the Dirac operator from the boundary matrices that the shared builders return. adopt
 * fills a fresh operator, runs buildDiracMatrix on it and only then moves it into *this.
 * buildDiracMatrix places the coboundary in the upper-right block and the boundary in the
 * lower-left, then squares the result with skippingProduct. The eigen-methods and the index each
 * rerun the Jacobi solve on the stored D.
 */
#include "spectral/dirac_operator.hpp"

#include <limits>
#include <stdexcept>
#include <utility>

#include "spectral/eigen_decomposition.hpp"

namespace trelk::spectral {

namespace {

// Eigenvalues within this distance of 0 count as zero modes and leave the index unchanged.
constexpr double kZeroModeTolerance = 1e-10;

// Compares against max / 2 so that the overflowing product 2 * n is never computed before the 2n x
// 2n allocations.
bool doubledSizeOverflows(std::size_t n) { return n > std::numeric_limits<std::size_t>::max() / 2; }

// The entry at (i, j), or 0 beyond the end of the matrix or of row i.
double entryOrZero(const DenseMatrix& matrix, std::size_t i, std::size_t j) {
    return i < matrix.size() && j < matrix[i].size() ? matrix[i][j] : 0.0;
}

}  // namespace

DiracOperator::DiracOperator(const algebra::SimplicialComplex& complex) { buildFromComplex(complex); }

DiracOperator::DiracOperator(const algebra::CellularComplex& complex) { buildFromCellular(complex); }

void DiracOperator::adopt(BoundaryMatrices&& built) {
    // Building into a separate object means a length_error or an allocation failure in
    // buildDiracMatrix never reaches *this.
    DiracOperator rebuilt;
    rebuilt.boundary_matrix_ = std::move(built.boundary);
    rebuilt.coboundary_matrix_ = std::move(built.coboundary);
    rebuilt.complex_size_ = built.size;
    rebuilt.max_dim_ = built.max_dim;
    rebuilt.buildDiracMatrix();
    *this = std::move(rebuilt);
}

void DiracOperator::buildFromComplex(const algebra::SimplicialComplex& complex) {
    adopt(simplicialBoundaryMatrices(complex, BoundaryOwner::Dirac));
}

void DiracOperator::buildFromCellular(const algebra::CellularComplex& complex) {
    adopt(cellularBoundaryMatrices(complex));
}

void DiracOperator::buildDiracMatrix() {
    const std::size_t n = boundary_matrix_.size();
    if (doubledSizeOverflows(n)) throw std::length_error("Dirac matrix dimension overflows");
    DenseMatrix dirac = zeroMatrix(2 * n, 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // Example with n = 2: coboundary (i, j) goes to (i, 2 + j) and boundary (i, j) goes to
            // (2 + i, j), so rows 0..1 of D carry B^T and rows 2..3 carry B.
            dirac[i][n + j] = entryOrZero(coboundary_matrix_, i, j);
            dirac[n + i][j] = entryOrZero(boundary_matrix_, i, j);
        }
    }
    DenseMatrix squared = computeMatrixProduct(dirac, dirac);
    dirac_matrix_ = std::move(dirac);
    dirac_squared_ = std::move(squared);
}

DenseMatrix DiracOperator::computeMatrixProduct(const DenseMatrix& a, const DenseMatrix& b) const {
    return skippingProduct(a, b);
}

DenseMatrix DiracOperator::computeEigendecomposition(const DenseMatrix& matrix,
                                                     std::vector<double>& eigenvalues) const {
    return solveEigenpairs(matrix, eigenvalues);
}

std::vector<double> DiracOperator::eigenvalues(std::size_t k) const {
    std::vector<double> values;
    computeEigendecomposition(dirac_matrix_, values);
    keepLeading(values, k);
    return values;
}

DenseMatrix DiracOperator::eigenvectors(std::size_t k) const {
    std::vector<double> values;
    DenseMatrix vectors = computeEigendecomposition(dirac_matrix_, values);
    // Truncates whole rows, so only the vectors of the k smallest eigenvalues remain.
    keepLeading(vectors, k);
    return vectors;
}

ComplexMatrix DiracOperator::getSpinorLaplacian() const {
    ComplexMatrix spinor;
    spinor.reserve(dirac_squared_.size());
    for (const auto& row : dirac_squared_) spinor.emplace_back(row.begin(), row.end());
    return spinor;
}

ComplexMatrix DiracOperator::buildChiralityOperator() const {
    const std::size_t n = boundary_matrix_.size();
    if (doubledSizeOverflows(n)) throw std::length_error("Dirac chirality matrix dimension overflows");
    ComplexMatrix chirality(2 * n, std::vector<std::complex<double>>(2 * n));
    for (std::size_t i = 0; i < n; ++i) {
        chirality[i][n + i] = 1.0;
        chirality[n + i][i] = 1.0;
    }
    return chirality;
}

int DiracOperator::computeAtiyahSingerIndex() const {
    int index = 0;
    // eigenvalues(0) keeps the whole spectrum, so every eigenvalue of D is counted: +1 above the
    // tolerance, -1 below its negative, nothing in between.
    for (double v : eigenvalues(0)) {
        if (v > kZeroModeTolerance) ++index;
        if (v < -kZeroModeTolerance) --index;
    }
    return index;
}

}  // namespace trelk::spectral
