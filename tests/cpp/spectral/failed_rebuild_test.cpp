// A rebuild that runs out of memory changes nothing: the Laplacian and the
// Dirac operator keep what they held. Memory runs out under a capped address
// space, which the address and thread sanitizers do not survive, so these
// tests are left out of those builds.

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "core/test_support.hpp"
#include "spectral/dirac_operator.hpp"
#include "spectral/laplacian.hpp"
#include "spectral/spectral_fixture.hpp"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {

using trelk::algebra::SimplicialComplex;
using trelk::testing::AddressSpaceCap;

constexpr std::size_t kHeadroom = 32u << 20;

// Vertices only. 1200 of them fit both boundary matrices into the headroom
// (23 MB) but not what is built from them (the 46 MB Dirac matrix; three
// 11.5 MB Laplacian matrices beside the boundary matrix); 10000 exceed it
// already with the boundary matrix.
SimplicialComplex vertices(int count) {
    SimplicialComplex complex;
    for (int v = 0; v < count; ++v) complex.addSimplex({v});
    return complex;
}

// 1200 vertex cells, kept distinct by cancelling boundary entries.
trelk::algebra::CellularComplex vertexCells() {
    trelk::algebra::CellularComplex cells;
    for (int v = 0; v < 1200; ++v) cells.addCell(trelk::algebra::Cell(0, std::vector<int>(2 * v, 0)));
    return cells;
}

TEST(SpectralFailedRebuild, KeepsTheEarlierOperators) {
    const auto& torus = trelk::testing::fixtureComplex("torus");
    trelk::spectral::Laplacian laplacian(torus.simplicial());
    trelk::spectral::DiracOperator dirac(torus.simplicial());
    const auto laplacian_before = laplacian.getLaplacian(1);
    const auto dirac_before = dirac.getDirac();
    const auto squared_before = dirac.getDiracSquared();
    for (int count : {1200, 10000}) {
        const SimplicialComplex big = vertices(count);
        const trelk::algebra::CellularComplex cells = vertexCells();
        {
            const AddressSpaceCap cap(kHeadroom);
            ASSERT_TRUE(cap.ok());
            EXPECT_THROW(laplacian.buildFromComplex(big), std::bad_alloc);
            EXPECT_THROW(dirac.buildFromComplex(big), std::bad_alloc);
            EXPECT_THROW(laplacian.buildFromCellular(cells), std::bad_alloc);
            EXPECT_THROW(dirac.buildFromCellular(cells), std::bad_alloc);
        }
        EXPECT_EQ(laplacian.size(), torus.simplices.size());
        EXPECT_EQ(laplacian.maxDimension(), 2);
        EXPECT_EQ(laplacian.getLaplacian(1), laplacian_before);
        EXPECT_EQ(dirac.getDirac(), dirac_before);
        EXPECT_EQ(dirac.getDiracSquared(), squared_before);
        EXPECT_EQ(dirac.getChiralityOperator().size(), 2 * torus.simplices.size());
    }
}

}  // namespace

#endif
