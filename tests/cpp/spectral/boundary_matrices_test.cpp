#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "spectral/boundary_matrices.hpp"
#include "spectral/dirac_operator.hpp"
#include "spectral/laplacian.hpp"
#include "spectral/spectral_fixture.hpp"

namespace {

using trelk::algebra::SimplicialComplex;
using trelk::spectral::BoundaryOwner;
using trelk::spectral::simplicialBoundaryMatrices;
using trelk::testing::errorText;
using trelk::testing::fixtureComplexes;
using trelk::testing::Matrix;

// Against the generator's boundary matrices, built from the simplices in a
// shuffled insertion order.
TEST(BoundaryMatrices, MatchTheIndependentReferenceWhateverTheInsertionOrder) {
    for (const auto& c : fixtureComplexes()) {
        SCOPED_TRACE(c.name);
        const auto built = simplicialBoundaryMatrices(c.simplicial(), BoundaryOwner::Laplacian);
        EXPECT_EQ(built.boundary, c.boundary);
        EXPECT_EQ(built.coboundary, trelk::testing::transposed(c.boundary));
        EXPECT_EQ(built.dimensions, c.dimensions());
        EXPECT_EQ(built.size, c.simplices.size());
        EXPECT_EQ(built.max_dim, c.dimensions().back());

        // The same complex as cells in index order (the vertex cells' boundary
        // entries cancel): the same matrices.
        const auto cells = trelk::spectral::cellularBoundaryMatrices(trelk::testing::cellularCopy(c, false).complex);
        EXPECT_EQ(cells.boundary, c.boundary);
        EXPECT_EQ(cells.coboundary, trelk::testing::transposed(c.boundary));
        EXPECT_EQ(cells.dimensions, c.dimensions());
    }
}

TEST(BoundaryMatrices, SmallComplexes) {
    struct Case {
        std::vector<std::vector<int>> simplices;
        Matrix boundary;
        int max_dim;
    };
    const std::vector<Case> cases = {
        {{}, {}, -1},
        {{{7}}, {{0.0}}, 0},
        // No faces present: no entry.
        {{{0, 1}}, {{0.0}}, 1},
        // [0] 0, [1] 1, [0,1] 2: the face without position 1 gets -1.
        {{{0, 1}, {1}, {0}}, {{0, 0, -1}, {0, 0, 1}, {0, 0, 0}}, 1},
        // Ids compare as numbers: [2] 0, [10] 1, [2,10] 2.
        {{{10}, {2, 10}, {2}}, {{0, 0, -1}, {0, 0, 1}, {0, 0, 0}}, 1},
    };
    for (const auto& c : cases) {
        SimplicialComplex complex;
        for (const auto& s : c.simplices) complex.addSimplex(s);
        const auto built = simplicialBoundaryMatrices(complex, BoundaryOwner::Dirac);
        EXPECT_EQ(built.boundary, c.boundary);
        EXPECT_EQ(built.max_dim, c.max_dim);
        EXPECT_EQ(built.size, c.simplices.size());
    }
}

// The two dense products differ only where a skipped zero of the left operand
// meets a non-finite entry; both refuse operands they would read past.
TEST(MatrixHelpers, ProductsAndTranspose) {
    const trelk::spectral::Laplacian laplacian;
    const trelk::spectral::DiracOperator dirac;
    const Matrix a = {{1, 2, 3}, {4, 5, 6}};
    const Matrix b = {{1, 0}, {0, 1}, {2, -1}};
    const Matrix ab = {{7, -1}, {16, -1}};
    EXPECT_EQ(laplacian.computeMatrixProduct(a, b), ab);
    EXPECT_EQ(dirac.computeMatrixProduct(a, b), ab);
    EXPECT_EQ(laplacian.computeMatrixProduct(a, {}), (Matrix{{}, {}}));
    EXPECT_EQ(dirac.computeMatrixProduct(a, {}), (Matrix{{}, {}}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(laplacian.computeMatrixProduct({{0.0, 1.0}}, {{nan}, {2.0}})[0][0]));
    EXPECT_EQ(dirac.computeMatrixProduct({{0.0, 1.0}}, {{nan}, {2.0}}), (Matrix{{2.0}}));

    const std::string shapes = "matrix product operands have incompatible shapes";
    for (const auto& [left, right] : std::vector<std::pair<Matrix, Matrix>>{
             {a, {{1, 0}, {0, 1}}},           // too few rows in b
             {{{1, 2, 3}, {4}}, b},           // short row in a
             {a, {{1, 0}, {0}, {2, -1}}}}) {  // short row in b
        EXPECT_EQ(errorText<std::invalid_argument>([&] { laplacian.computeMatrixProduct(left, right); }), shapes);
        EXPECT_EQ(errorText<std::invalid_argument>([&] { dirac.computeMatrixProduct(left, right); }), shapes);
    }

    EXPECT_EQ(laplacian.computeMatrixTranspose(a), (Matrix{{1, 4}, {2, 5}, {3, 6}}));
    EXPECT_EQ(laplacian.computeMatrixTranspose({{1, 2}, {3, 4, 5}}), (Matrix{{1, 3}, {2, 4}}));
    EXPECT_TRUE(laplacian.computeMatrixTranspose({{}, {1}}).empty());
    EXPECT_EQ(errorText<std::invalid_argument>([&] { laplacian.computeMatrixTranspose({{1, 2}, {3}}); }),
              "matrix transpose requires rows at least as long as the first");
}

}  // namespace
