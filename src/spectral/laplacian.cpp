/*
 * Builds per-dimension Laplacians from one full boundary matrix. The constructors adopt the
 * boundary matrix, dimensions, size and maximum dimension from the shared builders;
 * computeAllLaplacians then groups indices by dimension, gathers each block B_d by index and forms
 * the up, down and Hodge matrices. The rebuild methods construct a fresh Laplacian and move it in,
 * carrying config_ across. All accessors share pick for the range check.
 */
#include "spectral/laplacian.hpp"

#include <stdexcept>
#include <utility>

#include "core/simd/kernel_table.hpp"
#include "spectral/host_gpu_state.hpp"

namespace trelk::spectral {

using simd::SIMD;
using simd::simd_init;

Laplacian::Laplacian(const algebra::SimplicialComplex& complex) {
    buildBoundaryMatrices(complex);
    computeAllLaplacians();
}

Laplacian::Laplacian(const algebra::CellularComplex& complex) {
    buildBoundaryMatrices(complex);
    computeAllLaplacians();
}

Laplacian::Laplacian(const algebra::SimplicialComplex& complex, const LaplacianConfig& config) : config_(config) {
    buildBoundaryMatrices(complex);
    // Only forces the process-wide record into existence; the reference is discarded, and
    // computeAllLaplacians runs the same either way.
    if (complex_size_ >= config_.threshold) gpu::detail::hostGpuState();
    computeAllLaplacians();
}

Laplacian::Laplacian(const algebra::CellularComplex& complex, const LaplacianConfig& config) : config_(config) {
    buildBoundaryMatrices(complex);
    if (complex_size_ >= config_.threshold) gpu::detail::hostGpuState();
    computeAllLaplacians();
}

// Takes the boundary, the dimensions and the sizes from the builder's result; the coboundary it
// also carries is not kept.
void Laplacian::adopt(BoundaryMatrices&& built) noexcept {
    boundary_matrix_ = std::move(built.boundary);
    simplex_dimensions_ = std::move(built.dimensions);
    complex_size_ = built.size;
    max_dim_ = built.max_dim;
}

void Laplacian::buildBoundaryMatrices(const algebra::SimplicialComplex& complex) {
    adopt(simplicialBoundaryMatrices(complex, BoundaryOwner::Laplacian));
}

void Laplacian::buildBoundaryMatrices(const algebra::CellularComplex& complex) {
    adopt(cellularBoundaryMatrices(complex));
}

void Laplacian::buildFromComplex(const algebra::SimplicialComplex& complex) {
    // Uses the constructor without a configuration, so a rebuild never touches the host GPU
    // record; config_ is copied in before the move.
    Laplacian rebuilt(complex);
    rebuilt.config_ = config_;
    *this = std::move(rebuilt);
}

void Laplacian::buildFromCellular(const algebra::CellularComplex& complex) {
    Laplacian rebuilt(complex);
    rebuilt.config_ = config_;
    *this = std::move(rebuilt);
}

void Laplacian::computeAllLaplacians() {
    // A max_dim_ of -1 (empty complex) gives no dimensions; a max_dim_ of 2 gives 3, for
    // dimensions 0, 1 and 2.
    const std::size_t dims = max_dim_ >= 0 ? static_cast<std::size_t>(max_dim_) + 1 : 0;

    // Indices of each dimension, ascending.
    std::vector<std::vector<std::size_t>> bucket(dims);
    for (std::size_t i = 0; i < simplex_dimensions_.size(); ++i) {
        const int d = simplex_dimensions_[i];
        if (d >= 0 && static_cast<std::size_t>(d) < dims) bucket[d].push_back(i);
    }
    // block[d] (d >= 1): the boundary matrix's rows of dimension d - 1 and
    // columns of dimension d, gathered by index so that cells of one dimension
    // need not be contiguous.
    std::vector<DenseMatrix> block(dims);
    for (std::size_t d = 1; d < dims; ++d) {
        block[d] = zeroMatrix(bucket[d - 1].size(), bucket[d].size());
        for (std::size_t f = 0; f < bucket[d - 1].size(); ++f) {
            const auto& row = boundary_matrix_[bucket[d - 1][f]];
            // Example: with the 1-cells at indices 1 and 4 and the 2-cell at 7, block[2] is 2 x 1
            // holding boundary[1][7] and boundary[4][7].
            for (std::size_t j = 0; j < bucket[d].size(); ++j) block[d][f][j] = row[bucket[d][j]];
        }
    }

    std::vector<DenseMatrix> up(dims), down(dims), hodge(dims);
    for (std::size_t d = 0; d < dims; ++d) {
        const std::size_t m = bucket[d].size();
        DenseMatrix u = zeroMatrix(m, m);
        DenseMatrix w = zeroMatrix(m, m);
        // The top dimension has no next block, so its up Laplacian stays zero; with m = 0 there is
        // nothing to fill.
        if (d + 1 < dims && m > 0) {
            // U = B_{d+1} B_{d+1}^T: dot products of rows of the next block.
            const DenseMatrix& cofaces = block[d + 1];
            const std::size_t len = bucket[d + 1].size();
            for (std::size_t j = 0; j < m; ++j) {
                for (std::size_t k = 0; k < m; ++k) {
                    simd_init();
                    // Each row of cofaces has len entries, one per (d+1)-cell, so this is the dot
                    // product of rows j and k of B_{d+1}.
                    u[j][k] = SIMD.dot(cofaces[j].data(), cofaces[k].data(), len);
                }
            }
        }
        if (d > 0 && m > 0) {
            // W = B_d^T B_d: each face row adds v times itself to row j for
            // each non-zero coefficient v in column j.
            for (const auto& face : block[d]) {
                for (std::size_t j = 0; j < m; ++j) {
                    const double v = face[j];
                    // Row j of W gains v times the face row, so W[j][k] ends up as the sum of
                    // face[j] * face[k] over all faces; zero coefficients would add nothing.
                    if (v == 0.0) continue;
                    simd_init();
                    SIMD.axpy(v, face.data(), w[j].data(), m);
                }
            }
        }
        DenseMatrix s = zeroMatrix(m, m);
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t k = 0; k < m; ++k) s[j][k] = u[j][k] + w[j][k];
        }
        up[d] = std::move(u);
        down[d] = std::move(w);
        hodge[d] = std::move(s);
    }
    // Stored only after every dimension is computed, so a throw inside the loop leaves the
    // previous matrices in place.
    laplacians_ = std::move(hodge);
    up_laplacians_ = std::move(up);
    down_laplacians_ = std::move(down);
}

void Laplacian::computeAllLaplaciansGpu() { computeAllLaplacians(); }

const DenseMatrix& Laplacian::pick(const std::vector<DenseMatrix>& matrices, int dimension) {
    if (dimension < 0 || static_cast<std::size_t>(dimension) >= matrices.size()) {
        throw std::out_of_range("Dimension out of range");
    }
    return matrices[static_cast<std::size_t>(dimension)];
}

const DenseMatrix& Laplacian::laplacianOf(int dimension) const { return pick(laplacians_, dimension); }

// Each accessor returns a copy; getLaplacian and getHodgeLaplacian read the same stored vector.
DenseMatrix Laplacian::getLaplacian(int dimension) const { return pick(laplacians_, dimension); }
DenseMatrix Laplacian::getUpLaplacian(int dimension) const { return pick(up_laplacians_, dimension); }
DenseMatrix Laplacian::getDownLaplacian(int dimension) const { return pick(down_laplacians_, dimension); }
DenseMatrix Laplacian::getHodgeLaplacian(int dimension) const { return pick(laplacians_, dimension); }

DenseMatrix Laplacian::computeMatrixProduct(const DenseMatrix& a, const DenseMatrix& b) const {
    return plainProduct(a, b);
}

DenseMatrix Laplacian::computeMatrixTranspose(const DenseMatrix& matrix) const { return transposeMatrix(matrix); }

}  // namespace trelk::spectral
