#pragma once

// Combinatorial Laplacians of a simplicial or cellular complex, one dense
// matrix per dimension d over the simplices (cells) of dimension d: the up
// Laplacian B_{d+1} B_{d+1}^T, the down Laplacian B_d^T B_d and their sum, the
// Hodge Laplacian (also kept as "the" Laplacian of d). B_d is the block of the
// boundary matrix from the d-simplices to the (d-1)-simplices, gathered by
// dimension, so cells of one dimension need not be contiguous in a cellular
// complex. On top of them: eigenpairs, heat kernel and flow, embeddings, the
// diffusion map, spectral gaps, Cheeger constants and the Morse index.
//
// Methods taking a dimension throw std::out_of_range "Dimension out of range"
// for a negative one or one with no stored Laplacian, before any work. A
// default-constructed Laplacian stores none and reports maximum dimension 0;
// one built from an empty complex stores none and reports -1.
//
// Every spectral method solves the requested matrix from scratch with
// jacobiEigendecomposition; nothing is cached. Const methods touch no shared
// state but the kernel table.

#include <cstddef>
#include <vector>

#include "core/algebra/cellular_complex.hpp"
#include "core/algebra/simplicial_complex.hpp"
#include "spectral/boundary_matrices.hpp"
#include "spectral/dense_matrix.hpp"
#include "spectral/spectral_config.hpp"

namespace trelk::spectral {

class Laplacian {
public:
    Laplacian() = default;
    explicit Laplacian(const algebra::SimplicialComplex& complex);
    explicit Laplacian(const algebra::CellularComplex& complex);
    // Also sets up the host GPU record when the complex has at least
    // config.threshold simplices or cells.
    Laplacian(const algebra::SimplicialComplex& complex, const LaplacianConfig& config);
    Laplacian(const algebra::CellularComplex& complex, const LaplacianConfig& config);

    // Replace the boundary matrices, dimensions, size and maximum dimension;
    // the per-dimension Laplacians stay as they were until computeAllLaplacians.
    void buildBoundaryMatrices(const algebra::SimplicialComplex& complex);
    void buildBoundaryMatrices(const algebra::CellularComplex& complex);
    // Rebuild everything from a new complex; the configuration stays. On a
    // failure the object keeps its previous state.
    void buildFromComplex(const algebra::SimplicialComplex& complex);
    void buildFromCellular(const algebra::CellularComplex& complex);
    // Recompute the per-dimension Laplacians from the boundary matrix.
    void computeAllLaplacians();
    // The same computation (on the processor).
    void computeAllLaplaciansGpu();

    std::size_t size() const noexcept { return complex_size_; }
    int maxDimension() const noexcept { return max_dim_; }
    DenseMatrix getLaplacian(int dimension) const;
    DenseMatrix getUpLaplacian(int dimension) const;
    DenseMatrix getDownLaplacian(int dimension) const;
    DenseMatrix getHodgeLaplacian(int dimension) const;

    // plainProduct (dense_matrix.hpp).
    DenseMatrix computeMatrixProduct(const DenseMatrix& a, const DenseMatrix& b) const;
    // transposeMatrix (dense_matrix.hpp).
    DenseMatrix computeMatrixTranspose(const DenseMatrix& matrix) const;
    // Solves the matrix with the convergent budget and kEigenTolerance; stores
    // the eigenvalues in `eigenvalues` and returns the eigenvectors as rows.
    DenseMatrix computeEigendecomposition(const DenseMatrix& matrix, std::vector<double>& eigenvalues) const;

    // Ascending eigenvalues of dimension d's Laplacian; the first k when 0 < k < count.
    std::vector<double> eigenvalues(int dimension, std::size_t k) const;
    // Their eigenvectors, one row each, in eigenvalue order; the first k when 0 < k < count.
    DenseMatrix eigenvectors(int dimension, std::size_t k) const;
    std::vector<double> spectrum(int dimension) const;
    // m x r: row i holds entry i of each of the r vectors of eigenvectors(d, k).
    DenseMatrix computeEmbedding(int dimension, std::size_t k) const;
    // Columns 1 .. min(k, m - 1) of heatKernel(0, 1.0), each as one row; empty
    // for k = 0 or m < 2.
    DenseMatrix computeDiffusionMap(std::size_t k) const;
    // Sum over eigenpairs of exp(-t lambda) v v^T.
    DenseMatrix heatKernel(int dimension, double t) const;
    // m x 1: the heat kernel times `initial`, padded with zeros or cut to m.
    DenseMatrix heatFlow(const std::vector<double>& initial, int dimension, double t) const;
    // {lambda_1 - lambda_0}, or {0.0} with fewer than two eigenvalues.
    std::vector<double> computeSpectralGap(int dimension) const;
    // sqrt(gap / 2) (0 unless positive) for each dimension 0 .. maxDimension().
    std::vector<double> computeCheegerConstants() const;
    // {number of eigenvalues below 0.0}, without tolerance.
    std::vector<int> computeMorseIndex(int dimension) const;

private:
    void adopt(BoundaryMatrices&& built) noexcept;
    const DenseMatrix& laplacianOf(int dimension) const;
    static const DenseMatrix& pick(const std::vector<DenseMatrix>& matrices, int dimension);

    DenseMatrix boundary_matrix_;
    // The Hodge Laplacian of each dimension, which is "the" Laplacian too.
    std::vector<DenseMatrix> laplacians_;
    std::vector<DenseMatrix> up_laplacians_;
    std::vector<DenseMatrix> down_laplacians_;
    std::vector<int> simplex_dimensions_;
    std::size_t complex_size_ = 0;
    int max_dim_ = 0;
    LaplacianConfig config_;
};

}  // namespace trelk::spectral
