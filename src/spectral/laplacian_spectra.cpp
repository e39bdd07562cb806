// The spectral quantities of the Laplacian (declared in laplacian.hpp).
#include <algorithm>
#include <cmath>

#include "core/simd/kernel_table.hpp"
#include "spectral/eigen_decomposition.hpp"
#include "spectral/laplacian.hpp"

namespace trelk::spectral {

// Answers spectral queries about the Laplacian of one dimension. Each method fetches
// laplacianOf(dimension) and hands it to computeEigendecomposition, which returns solveEigenpairs'
// vectors and fills the eigenvalues; the result is then trimmed with keepLeading, transposed, or
// combined. heatKernel sums exp(-t·λ_i)·v_i·v_iᵀ over the eigenpairs, pairing row i of the
// returned matrix with eigenvalue i. heatFlow and computeDiffusionMap are built on heatKernel,
// with the diffusion map fixed at dimension 0 and t = 1. The gap, Cheeger constants and Morse
// index are built on eigenvalues.
DenseMatrix Laplacian::computeEigendecomposition(const DenseMatrix& matrix, std::vector<double>& eigenvalues) const {
    return solveEigenpairs(matrix, eigenvalues);
}

std::vector<double> Laplacian::eigenvalues(int dimension, std::size_t k) const {
    std::vector<double> values;
    computeEigendecomposition(laplacianOf(dimension), values);
    keepLeading(values, k);
    return values;
}

DenseMatrix Laplacian::eigenvectors(int dimension, std::size_t k) const {
    std::vector<double> values;
    DenseMatrix vectors = computeEigendecomposition(laplacianOf(dimension), values);
    keepLeading(vectors, k);
    return vectors;
}

std::vector<double> Laplacian::spectrum(int dimension) const { return eigenvalues(dimension, 0); }

DenseMatrix Laplacian::computeEmbedding(int dimension, std::size_t k) const {
    return transposeMatrix(eigenvectors(dimension, k));
}

DenseMatrix Laplacian::heatKernel(int dimension, double t) const {
    const DenseMatrix& laplacian = laplacianOf(dimension);
    std::vector<double> weights;
    const DenseMatrix vectors = computeEigendecomposition(laplacian, weights);
    const std::size_t m = laplacian.size();
    DenseMatrix kernel = zeroMatrix(m, m);
    // Only as many eigenpairs as the matrix has rows contribute; extra eigenvalues are ignored,
    // and a shorter list simply adds fewer terms.
    const std::size_t count = std::min(weights.size(), m);
    // Turning each eigenvalue into -t·λ lets one vector exp produce the weights: λ = 2 and t = 0.5
    // give exp(-1).
    for (std::size_t i = 0; i < count; ++i) weights[i] = (-t) * weights[i];
    simd::simd_init();
    simd::SIMD.exp(weights.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& v = vectors[i];
        for (std::size_t a = 0; a < m; ++a) {
            for (std::size_t b = 0; b < m; ++b) kernel[a][b] = kernel[a][b] + (weights[i] * v[a]) * v[b];
        }
    }
    return kernel;
}

DenseMatrix Laplacian::heatFlow(const std::vector<double>& initial, int dimension, double t) const {
    const DenseMatrix kernel = heatKernel(dimension, t);
    const std::size_t m = kernel.size();
    // An initial vector shorter than the kernel acts as if zero-padded; entries past m are
    // ignored.
    const std::size_t used = std::min(initial.size(), m);
    DenseMatrix flow = zeroMatrix(m, 1);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < used; ++j) flow[i][0] += kernel[i][j] * initial[j];
    }
    return flow;
}

DenseMatrix Laplacian::computeDiffusionMap(std::size_t k) const {
    const DenseMatrix kernel = heatKernel(0, 1.0);
    const std::size_t m = kernel.size();
    DenseMatrix map;
    if (k == 0 || m <= 1) return map;
    // Column 0 is skipped, and at most k columns are taken, never past column m-1, so m = 4 and k
    // = 5 give columns 1 to 3.
    for (std::size_t i = 1; i <= k && i < m; ++i) {
        std::vector<double> column(m);
        for (std::size_t r = 0; r < m; ++r) column[r] = kernel[r][i];
        map.push_back(std::move(column));
    }
    return map;
}

std::vector<double> Laplacian::computeSpectralGap(int dimension) const {
    const std::vector<double> values = eigenvalues(dimension, 0);
    return {values.size() >= 2 ? values[1] - values[0] : 0.0};
}

std::vector<double> Laplacian::computeCheegerConstants() const {
    std::vector<double> constants;
    for (int d = 0; d <= max_dim_; ++d) {
        const double half_gap = computeSpectralGap(d).front() / 2.0;
        // A non-positive gap yields 0 instead of the square root of a negative; a gap of 0.5 gives
        // sqrt(0.25) = 0.5.
        constants.push_back(half_gap > 0.0 ? std::sqrt(half_gap) : 0.0);
    }
    return constants;
}

std::vector<int> Laplacian::computeMorseIndex(int dimension) const {
    const std::vector<double> values = eigenvalues(dimension, 0);
    return {static_cast<int>(std::count_if(values.begin(), values.end(), [](double v) { return v < 0.0; }))};
}

}  // namespace trelk::spectral
