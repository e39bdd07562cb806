/*
 * Checks DiracOperator on the fixture complexes against matrices assembled from each fixture's
 * boundary matrix B. The blocks helper lays out expected 2n by 2n matrices from four n by n
 * blocks, and these are compared exactly with the Dirac matrix, its square, and the spinor and
 * chirality operators. A Laplacian built from the same complex ties the diagonal blocks of the
 * square to the Hodge Laplacians. The spectrum must match the stored values within 1e-10 and have
 * the expected number of zero modes, also for an interleaved cellular copy.
 */
#include <gtest/gtest.h>

#include <complex>
#include <numeric>
#include <vector>

#include "spectral/dirac_operator.hpp"
#include "spectral/laplacian.hpp"
#include "spectral/spectral_fixture.hpp"

namespace {

using trelk::algebra::SimplicialComplex;
using trelk::spectral::ComplexMatrix;
using trelk::spectral::DiracOperator;
using trelk::testing::countAtMost;
using trelk::testing::fixtureComplexes;
using trelk::testing::Matrix;

// The block matrix [[top_left, top_right], [bottom_left, bottom_right]].
Matrix blocks(const Matrix& top_left, const Matrix& top_right, const Matrix& bottom_left, const Matrix& bottom_right) {
    // Each output row is a left-block row with the matching right-block row appended, so top_right
    // needs at least as many rows as top_left, and bottom_right as bottom_left; for example
    // blocks({{1}}, {{2}}, {{3}}, {{4}}) gives {{1, 2}, {3, 4}}.
    Matrix out;
    for (std::size_t i = 0; i < top_left.size(); ++i) {
        out.push_back(top_left[i]);
        out.back().insert(out.back().end(), top_right[i].begin(), top_right[i].end());
    }
    for (std::size_t i = 0; i < bottom_left.size(); ++i) {
        out.push_back(bottom_left[i]);
        out.back().insert(out.back().end(), bottom_right[i].begin(), bottom_right[i].end());
    }
    return out;
}

// D = [[0, B^T], [B, 0]] and D^2 = diag(B^T B, B B^T) from the generator's B;
// the two blocks of D^2 add up to the Hodge Laplacians.
TEST(DiracOperator, BlocksOfTheBoundaryMatrix) {
    for (const auto& c : fixtureComplexes()) {
        SCOPED_TRACE(c.name);
        const DiracOperator dirac(c.simplicial());
        const std::size_t n = c.simplices.size();
        // The n by n zero block fills the diagonal of D and the off-diagonal corners of D squared.
        const Matrix zero(n, std::vector<double>(n, 0.0));
        const Matrix& b = c.boundary;
        const Matrix bt = trelk::testing::transposed(b);
        EXPECT_EQ(dirac.getDirac(), blocks(zero, bt, b, zero));
        const Matrix btb = trelk::testing::product(bt, b, n);
        const Matrix bbt = trelk::testing::product(b, bt, n);
        const Matrix squared = dirac.getDiracSquared();
        EXPECT_EQ(squared, blocks(btb, zero, zero, bbt));

        const trelk::spectral::Laplacian laplacian(c.simplicial());
        // index groups the simplex positions by dimension, so the Hodge Laplacian of dimension d
        // must be B^T B plus B B^T restricted to the dimension-d simplices.
        const auto index = trelk::testing::indicesByDimension(c.dimensions());
        for (std::size_t d = 0; d < index.size(); ++d) {
            const Matrix hodge = trelk::testing::sum(trelk::testing::submatrix(btb, index[d], index[d]),
                                                     trelk::testing::submatrix(bbt, index[d], index[d]));
            EXPECT_EQ(laplacian.getHodgeLaplacian(static_cast<int>(d)), hodge);
        }

        const ComplexMatrix spinor = dirac.getSpinorLaplacian();
        ASSERT_EQ(spinor.size(), 2 * n);
        for (std::size_t i = 0; i < 2 * n; ++i) {
            for (std::size_t j = 0; j < 2 * n; ++j) EXPECT_EQ(spinor[i][j], std::complex<double>(squared[i][j], 0.0));
        }
        const ComplexMatrix chirality = dirac.getChiralityOperator();
        ASSERT_EQ(chirality.size(), 2 * n);
        for (std::size_t i = 0; i < 2 * n; ++i) {
            for (std::size_t j = 0; j < 2 * n; ++j) {
                // The expected chirality has a single 1 per row, at column (i + n) mod 2n, which
                // swaps the two halves: with n = 3, row 4 has its 1 in column 1.
                EXPECT_EQ(chirality[i][j], (j == (i + n) % (2 * n) ? 1.0 : 0.0)) << i << " " << j;
            }
        }
    }
}

// Eigenvalues +-sigma(B) (scipy svdvals); n + sum beta zero modes; index 0.
TEST(DiracOperator, SpectrumZeroModesAndIndex) {
    for (const auto& c : fixtureComplexes()) {
        SCOPED_TRACE(c.name);
        // With eigenvalues +-sigma(B), each zero singular value of B gives two zero modes, 2(n -
        // rank B) in all; the Betti numbers sum to n - 2 rank B, so that is n plus their sum.
        const std::size_t zero_modes = c.simplices.size() + std::accumulate(c.betti.begin(), c.betti.end(), 0u);
        const DiracOperator dirac(c.simplicial());
        const auto values = dirac.eigenvalues(0);
        ASSERT_EQ(values.size(), c.dirac_eigenvalues.size());
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.dirac_eigenvalues[i], 1e-10);
        EXPECT_EQ(countAtMost(values, 1e-10), zero_modes);
        EXPECT_EQ(dirac.computeAtiyahSingerIndex(), 0);
        EXPECT_EQ(dirac.computeAnalyticalIndex(), std::vector<int>{0});
        EXPECT_EQ(dirac.computeTopologicalIndex(), std::vector<int>{0});
        // eigenvalues(k) keeps the first k values, and k equal to the size gives them all, like k
        // = 0.
        EXPECT_EQ(dirac.eigenvalues(3), std::vector<double>(values.begin(), values.begin() + 3));
        EXPECT_EQ(dirac.eigenvalues(values.size()), values);
        EXPECT_EQ(dirac.eigenvectors(2).size(), 2u);
        EXPECT_EQ(dirac.eigenvectors(0).size(), values.size());

        // Cells in an interleaved order: the same spectrum up to rounding.
        const DiracOperator cellular(trelk::testing::cellularCopy(c, true).complex);
        // Only the count of near-zero values is compared, because the reordering may change
        // rounding.
        EXPECT_EQ(countAtMost(cellular.eigenvalues(0), 1e-10), zero_modes);
    }
}

TEST(DiracOperator, TrivialComplexes) {
    const DiracOperator by_default;
    const DiracOperator of_empty{SimplicialComplex()};
    for (const DiracOperator* d : {&by_default, &of_empty}) {
        EXPECT_TRUE(d->getDirac().empty());
        EXPECT_TRUE(d->getDiracSquared().empty());
        EXPECT_TRUE(d->getSpinorLaplacian().empty());
        EXPECT_TRUE(d->getChiralityOperator().empty());
        EXPECT_TRUE(d->eigenvalues(0).empty());
        EXPECT_TRUE(d->eigenvectors(0).empty());
        EXPECT_EQ(d->computeAtiyahSingerIndex(), 0);
    }
    SimplicialComplex vertex;
    vertex.addSimplex({4});
    const DiracOperator of_vertex(vertex);
    // One vertex: n = 1 and B = [[0]], so every block is zero.
    EXPECT_EQ(of_vertex.getDirac(), (Matrix{{0, 0}, {0, 0}}));
    EXPECT_EQ(of_vertex.getDiracSquared(), (Matrix{{0, 0}, {0, 0}}));
    EXPECT_EQ(of_vertex.eigenvalues(0), (std::vector<double>{0, 0}));
}

}  // namespace
