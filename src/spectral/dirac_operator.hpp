#pragma once

// The Dirac operator of a complex: with B the signed boundary matrix over all
// n simplices (or cells), the symmetric 2n x 2n block matrix
// D = [[0, B^T], [B, 0]] and its square D^2 = diag(B^T B, B B^T), whose two
// blocks sum to the Hodge Laplacians of all dimensions. Its spectrum is +-sigma
// for the singular values sigma of B, the rest zero.
//
// Every eigen-method and the index solve D from scratch (nothing is cached);
// the const methods touch no shared state but the kernel table.

#include <cstddef>
#include <vector>

#include "core/algebra/cellular_complex.hpp"
#include "core/algebra/simplicial_complex.hpp"
#include "spectral/boundary_matrices.hpp"
#include "spectral/dense_matrix.hpp"

namespace trelk::spectral {

class DiracOperator {
public:
    DiracOperator() = default;
    explicit DiracOperator(const algebra::SimplicialComplex& complex);
    explicit DiracOperator(const algebra::CellularComplex& complex);

    // Rebuild every matrix from a new complex; on a failure the operator keeps
    // its previous state.
    void buildFromComplex(const algebra::SimplicialComplex& complex);
    void buildFromCellular(const algebra::CellularComplex& complex);
    // Recompute D and D^2 from the stored boundary matrices (entries beyond a
    // short row count as 0). Throws std::length_error "Dirac matrix dimension
    // overflows" when 2n does not fit a size_t.
    void buildDiracMatrix();

    DenseMatrix getDirac() const { return dirac_matrix_; }
    DenseMatrix getDiracSquared() const { return dirac_squared_; }
    // Ascending eigenvalues of D; the first k when 0 < k < count.
    std::vector<double> eigenvalues(std::size_t k) const;
    // Their eigenvectors, one row each; the first k when 0 < k < count.
    DenseMatrix eigenvectors(std::size_t k) const;
    // Solves the matrix with the convergent budget and kEigenTolerance; stores
    // the eigenvalues in `eigenvalues` and returns the eigenvectors as rows.
    DenseMatrix computeEigendecomposition(const DenseMatrix& matrix, std::vector<double>& eigenvalues) const;
    // D^2 with zero imaginary parts.
    ComplexMatrix getSpinorLaplacian() const;
    ComplexMatrix getChiralityOperator() const { return buildChiralityOperator(); }
    // [[0, I], [I, 0]] of size 2n. Throws std::length_error "Dirac chirality
    // matrix dimension overflows" when 2n does not fit a size_t.
    ComplexMatrix buildChiralityOperator() const;
    // Eigenvalues of D above 1e-10 minus those below -1e-10.
    int computeAtiyahSingerIndex() const;
    std::vector<int> computeAnalyticalIndex() const { return {computeAtiyahSingerIndex()}; }
    std::vector<int> computeTopologicalIndex() const { return {computeAtiyahSingerIndex()}; }
    // skippingProduct (dense_matrix.hpp): D^2 costs O(nnz(D) * 2n).
    DenseMatrix computeMatrixProduct(const DenseMatrix& a, const DenseMatrix& b) const;

private:
    void adopt(BoundaryMatrices&& built);

    DenseMatrix boundary_matrix_;
    DenseMatrix coboundary_matrix_;
    DenseMatrix dirac_matrix_;
    DenseMatrix dirac_squared_;
    std::size_t complex_size_ = 0;
    int max_dim_ = 0;
};

}  // namespace trelk::spectral
