/*
 * Computes the eigenvalues and eigenvectors of a symmetric matrix by classical Jacobi rotations,
 * giving a plain baseline for the tests and the benchmark. The input is symmetrised first. Each
 * step then zeroes the largest off-diagonal entry with one plane rotation and folds that rotation
 * into v. The loop stops at the tolerance or when the budget is used up. The diagonal is then read
 * out in ascending order, each value paired with its column of v.
 */
#pragma once

// A literal model of the eigensolver, for the tests and the benchmark.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

#include "spectral/eigen_decomposition.hpp"

namespace trelk::testing {

// Classical Jacobi written out plainly: a full scan of the upper triangle for
// every pivot (first strict maximum in row-major order), the rotation applied
// to a vector-of-rows copy. Reports the rotations it made.
inline spectral::EigenDecomposition referenceJacobi(spectral::DenseMatrix m, std::size_t budget,
                                                     std::size_t* rotations = nullptr) {
    const std::size_t n = m.size();
    spectral::DenseMatrix v(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) v[i][i] = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Averaging the two halves makes the input exactly symmetric, which the rotation relies
        // on: it reads only m[l][p] and m[l][q] and writes both halves.
        for (std::size_t j = i + 1; j < n; ++j) m[i][j] = m[j][i] = 0.5 * (m[i][j] + m[j][i]);
    }
    std::size_t made = 0;
    for (; made < budget; ++made) {
        double best = 0.0;
        std::size_t p = 0, q = 1;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                // The strict comparison keeps the first maximum in row-major order when magnitudes
                // tie.
                if (std::fabs(m[i][j]) > best) {
                    best = std::fabs(m[i][j]);
                    p = i;
                    q = j;
                }
            }
        }
        if (best <= spectral::kEigenTolerance) break;
        const double app = m[p][p], aqq = m[q][q], apq = m[p][q];
        // This angle makes the rotated m[p][q] zero; for app = aqq = 1 and apq = 1, theta = π/4
        // and the new diagonal is 0 and 2, the eigenvalues of that 2x2 block.
        const double theta = 0.5 * std::atan2(2.0 * apq, aqq - app);
        const double c = std::cos(theta), s = std::sin(theta);
        for (std::size_t l = 0; l < n; ++l) {
            if (l == p || l == q) continue;
            const double x = m[l][p], y = m[l][q];
            m[l][p] = m[p][l] = c * x - s * y;
            m[l][q] = m[q][l] = s * x + c * y;
        }
        // The diagonal comes from app, aqq and apq, saved before the loop above, and the pivot
        // pair is set to exactly 0 rather than computed.
        m[p][p] = (c * c) * app - ((2.0 * s) * c) * apq + (s * s) * aqq;
        m[q][q] = (s * s) * app + ((2.0 * s) * c) * apq + (c * c) * aqq;
        m[p][q] = m[q][p] = 0.0;
        // v gathers the product of all rotations, so its columns end up as the eigenvectors.
        for (std::size_t r = 0; r < n; ++r) {
            const double x = v[r][p], y = v[r][q];
            v[r][p] = c * x - s * y;
            v[r][q] = s * x + c * y;
        }
    }
    if (rotations) *rotations = made;
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Ascending by diagonal value; stable_sort keeps equal eigenvalues in their index order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return m[a][a] < m[b][b]; });
    spectral::EigenDecomposition out;
    for (std::size_t i : order) {
        out.eigenvalues.push_back(m[i][i]);
        std::vector<double> column(n);
        // Column i of v is the eigenvector for the diagonal entry m[i][i].
        for (std::size_t r = 0; r < n; ++r) column[r] = v[r][i];
        out.eigenvectors.push_back(column);
    }
    return out;
}

}  // namespace trelk::testing
