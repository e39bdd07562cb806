#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "core/algebra/simplicial_complex.hpp"
#include "spectral/dirac_operator.hpp"
#include "spectral/eigen_decomposition.hpp"
#include "spectral/laplacian.hpp"
#include "spectral/reference_jacobi.hpp"
#include "spectral/spectral_fixture.hpp"

namespace {

using trelk::spectral::EigenDecomposition;
using trelk::spectral::jacobiEigendecomposition;
using trelk::spectral::kEigenTolerance;
using trelk::spectral::solveEigenpairs;
using trelk::testing::referenceJacobi;
using trelk::testing::Matrix;

constexpr double kPi = 3.14159265358979323846;

Matrix pathGraphLaplacian(std::size_t n) {
    Matrix l(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i + 1 < n; ++i) {
        l[i][i] += 1;
        l[i + 1][i + 1] += 1;
        l[i][i + 1] = l[i + 1][i] = -1;
    }
    return l;
}

// Each row of `vectors` is a unit eigenvector of the symmetrised `a` for the
// eigenvalue at the same position, and the rows are orthonormal.
void expectEigenpairs(const Matrix& a, const std::vector<double>& values, const Matrix& vectors) {
    const std::size_t n = a.size();
    ASSERT_EQ(values.size(), n);
    ASSERT_EQ(vectors.size(), n);
    for (std::size_t l = 0; l < n; ++l) {
        for (std::size_t i = 0; i < n; ++i) {
            double av = 0.0;
            for (std::size_t j = 0; j < n; ++j) av += 0.5 * (a[i][j] + a[j][i]) * vectors[l][j];
            EXPECT_NEAR(av, values[l] * vectors[l][i], 1e-9);
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double dot = std::inner_product(vectors[l].begin(), vectors[l].end(), vectors[k].begin(), 0.0);
            EXPECT_NEAR(dot, l == k ? 1.0 : 0.0, 1e-12);
        }
    }
}

TEST(JacobiEigendecomposition, SmallCases) {
    const double r = std::sqrt(0.5);
    struct Case {
        Matrix input;
        std::vector<double> values;
        Matrix vectors;
    };
    const std::vector<Case> cases = {
        {{{2, 1}, {1, 2}}, {1, 3}, {{r, -r}, {r, r}}},
        // Symmetrised to [[0, 1], [1, 0]].
        {{{0, 2}, {0, 0}}, {-1, 1}, {}},
        // Diagonal: no rotation; equal values keep their positions.
        {{{3, 0}, {0, 1}}, {1, 3}, {{0, 1}, {1, 0}}},
        {{{5, 0}, {0, 5}}, {5, 5}, {{1, 0}, {0, 1}}},
        {{{-2.5}}, {-2.5}, {{1.0}}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto result = jacobiEigendecomposition(c.input, 128, kEigenTolerance);
        ASSERT_EQ(result.eigenvalues.size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(result.eigenvalues[i], c.values[i], 1e-15);
        if (!c.vectors.empty()) {
            for (std::size_t i = 0; i < c.vectors.size(); ++i) {
                for (std::size_t j = 0; j < c.vectors[i].size(); ++j) {
                    EXPECT_NEAR(result.eigenvectors[i][j], c.vectors[i][j], 1e-15);
                }
            }
        }
        expectEigenpairs(c.input, result.eigenvalues, result.eigenvectors);
    }
    EXPECT_EQ(trelk::testing::errorText<std::invalid_argument>(
                  [] { jacobiEigendecomposition({{1, 2}, {3}}, 128, kEigenTolerance); }),
              "eigendecomposition requires a square matrix");
}

// numpy.linalg.eigh of the symmetrised formula matrices (with many equal
// magnitudes, and one non-symmetric input).
TEST(JacobiEigendecomposition, MatchesEighOnFormulaMatrices) {
    for (const auto& c : trelk::testing::formulaMatrixCases()) {
        SCOPED_TRACE(c.n);
        const Matrix a = trelk::testing::formulaMatrix(c.n, c.symmetric);
        std::vector<double> values;
        const Matrix vectors = solveEigenpairs(a, values);
        ASSERT_EQ(values.size(), c.eigenvalues.size());
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.eigenvalues[i], 1e-10);
        expectEigenpairs(a, values, vectors);
    }
}

// The 20-vertex path graph needs far more than 128 rotations; its spectrum is
// 2 - 2 cos(k pi / 20).
TEST(JacobiEigendecomposition, ConvergesOnThePathGraph) {
    const std::size_t n = 20;
    const Matrix path = pathGraphLaplacian(n);
    std::vector<double> values;
    const Matrix vectors = solveEigenpairs(path, values);
    for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(values[k], 2.0 - 2.0 * std::cos(kPi * k / n), 1e-10);
    expectEigenpairs(path, values, vectors);

    // A budget of 128 rotations stops far from the kernel, as asked.
    const auto cut = jacobiEigendecomposition(path, 128, kEigenTolerance);
    EXPECT_GT(cut.eigenvalues.front(), 1e-3);
    EXPECT_TRUE(std::is_sorted(cut.eigenvalues.begin(), cut.eigenvalues.end()));
}

// Tracking row maxima picks the same pivots as a full scan: identical bits
// for converged and for cut-short solves. The symmetric Laplacians and Dirac
// matrices of the fixture complexes make rotated entries tie exactly.
TEST(JacobiEigendecomposition, SamePivotsAsAFullScan) {
    std::vector<Matrix> inputs = {
        pathGraphLaplacian(20),
        // The first rotation, (2, 3) at an angle whose cosine rounds to 1,
        // leaves 1 at (0, 2), level with the row's first maximum at (0, 1).
        {{0, 1, 1, 0}, {1, 0, 0, 0}, {1, 0, 0, 2}, {0, 0, 2, 1e9}},
        // The first rotation, (1, 3) at an angle whose sine rounds to 1, moves
        // row 0's first maximum from column 1 to column 3, level with column 2.
        {{0, 1, 1, 0}, {1, 1e9, 0, 2}, {1, 0, 0, 0}, {0, 2, 0, 0}},
    };
    for (const auto& c : trelk::testing::formulaMatrixCases()) {
        inputs.push_back(trelk::testing::formulaMatrix(c.n, c.symmetric));
    }
    for (const auto& c : trelk::testing::fixtureComplexes()) {
        const trelk::spectral::Laplacian laplacian(c.simplicial());
        for (int d = 0; d <= laplacian.maxDimension(); ++d) inputs.push_back(laplacian.getLaplacian(d));
        inputs.push_back(trelk::spectral::DiracOperator(c.simplicial()).getDirac());
    }
    for (const auto& a : inputs) {
        SCOPED_TRACE(a.size());
        const std::size_t convergent = trelk::spectral::convergentRotationBudget(a.size());
        for (std::size_t budget : {std::size_t{7}, std::size_t{128}, convergent}) {
            const auto expected = referenceJacobi(a, budget);
            const auto actual = jacobiEigendecomposition(a, budget, kEigenTolerance);
            EXPECT_EQ(actual.eigenvalues, expected.eigenvalues);
            EXPECT_EQ(actual.eigenvectors, expected.eigenvectors);
        }
    }
}

// A Laplacian that converges within 128 rotations gets the very result the
// 128-rotation budget gives.
TEST(JacobiEigendecomposition, QuicklyConvergingLaplaciansAreUnchanged) {
    for (const auto& c : trelk::testing::fixtureComplexes()) {
        const trelk::spectral::Laplacian laplacian(c.simplicial());
        for (int d = 0; d <= laplacian.maxDimension(); ++d) {
            std::size_t rotations = 0;
            const auto expected = referenceJacobi(laplacian.getLaplacian(d), 128, &rotations);
            if (rotations >= 128) continue;
            SCOPED_TRACE(c.name + " " + std::to_string(d));
            EXPECT_EQ(laplacian.eigenvalues(d, 0), expected.eigenvalues);
            EXPECT_EQ(laplacian.eigenvectors(d, 0), expected.eigenvectors);
        }
    }
}

// Non-finite entries flow through; NaN diagonal values sort last.
TEST(JacobiEigendecomposition, NanEntriesKeepATotalOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto result = jacobiEigendecomposition({{nan, 0, 0}, {0, 2, 0}, {0, 0, 1}}, 128, kEigenTolerance);
    EXPECT_EQ(result.eigenvalues[0], 1.0);
    EXPECT_EQ(result.eigenvalues[1], 2.0);
    EXPECT_TRUE(std::isnan(result.eigenvalues[2]));
    EXPECT_EQ(result.eigenvectors[2], (std::vector<double>{1, 0, 0}));
}

}  // namespace
