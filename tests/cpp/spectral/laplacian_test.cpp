/*
 * Checks Laplacian on the fixture complexes. The up, down and Hodge matrices are compared exactly
 * with products of boundary blocks, and the spectra with stored eigenvalues, with kernels counting
 * the Betti numbers. The gap, Morse index, Cheeger constants, embeddings, heat kernels, heat flows
 * and diffusion maps derived from them are checked as well, and expectNear compares a matrix with
 * a flat row-major list of expected entries. Further tests cover cellular copies in permuted
 * order, the out_of_range errors of every dimension-indexed call, rebuilding in place, and when a
 * configured Laplacian creates the host GPU record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "spectral/laplacian.hpp"
#include "spectral/spectral_fixture.hpp"

namespace {

using trelk::algebra::SimplicialComplex;
using trelk::spectral::Laplacian;
using trelk::spectral::LaplacianConfig;
using trelk::testing::countAtMost;
using trelk::testing::errorText;
using trelk::testing::FixtureComplex;
using trelk::testing::fixtureComplex;
using trelk::testing::fixtureComplexes;
using trelk::testing::Matrix;

// Entries are consumed in row order, so ragged rows match by their total count: {{1, 2}, {3}}
// matches {1, 2, 3}. The ASSERT_LT stops before reading past the list when the matrix holds more
// entries, and the final check catches a list with entries left over.
void expectNear(const Matrix& actual, const std::vector<double>& row_major, double tolerance) {
    std::size_t k = 0;
    for (const auto& row : actual) {
        for (double v : row) {
            ASSERT_LT(k, row_major.size());
            EXPECT_NEAR(v, row_major[k++], tolerance);
        }
    }
    EXPECT_EQ(k, row_major.size());
}

// Up and down Laplacians against the products of boundary blocks of the
// generator's matrices, exactly (small integers).
TEST(Laplacian, UpAndDownAreProductsOfBoundaryBlocks) {
    for (const auto& c : fixtureComplexes()) {
        SCOPED_TRACE(c.name);
        const Laplacian laplacian(c.simplicial());
        const auto blocks = trelk::testing::laplacianBlocks(c);
        // There is one up block per dimension, from 0 to maxDimension.
        ASSERT_EQ(laplacian.maxDimension() + 1, static_cast<int>(blocks.up.size()));
        EXPECT_EQ(laplacian.size(), c.simplices.size());
        for (int d = 0; d <= laplacian.maxDimension(); ++d) {
            EXPECT_EQ(laplacian.getUpLaplacian(d), blocks.up[d]);
            EXPECT_EQ(laplacian.getDownLaplacian(d), blocks.down[d]);
            const Matrix hodge = trelk::testing::sum(blocks.up[d], blocks.down[d]);
            EXPECT_EQ(laplacian.getHodgeLaplacian(d), hodge);
            EXPECT_EQ(laplacian.getLaplacian(d), hodge);
        }
    }
}

// Eigenvalues against numpy.linalg.eigh; the kernel of L_d has dimension
// beta_d (gudhi).
TEST(Laplacian, SpectraAndBettiNumbers) {
    for (const auto& c : fixtureComplexes()) {
        SCOPED_TRACE(c.name);
        const Laplacian laplacian(c.simplicial());
        for (int d = 0; d <= laplacian.maxDimension(); ++d) {
            const auto values = laplacian.eigenvalues(d, 0);
            const auto& expected = c.laplacian_eigenvalues[d];
            ASSERT_EQ(values.size(), expected.size());
            for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-10);
            // The kernel is counted as the eigenvalues countAtMost finds at or below 1e-8, a
            // looser cut than the 1e-10 agreement with the stored values.
            EXPECT_EQ(countAtMost(values, 1e-8), static_cast<std::size_t>(c.betti[d])) << "dimension " << d;
            EXPECT_EQ(laplacian.spectrum(d), values);

            const auto gap = laplacian.computeSpectralGap(d);
            ASSERT_EQ(gap.size(), 1u);
            // The gap is a single value: the second-smallest eigenvalue minus the smallest, or 0
            // when the dimension holds one simplex. For the single edge's L_0, with eigenvalues 0
            // and 2, it is 2.
            EXPECT_NEAR(gap[0], expected.size() > 1 ? expected[1] - expected[0] : 0.0, 1e-10);
            const auto morse = laplacian.computeMorseIndex(d);
            ASSERT_EQ(morse.size(), 1u);
            EXPECT_GE(morse[0], 0);  // only rounding residues of the kernel can fall below 0
            // The Morse index is only bounded here by beta_d, not compared with an exact value.
            EXPECT_LE(morse[0], c.betti[d]);
        }
        const auto cheeger = laplacian.computeCheegerConstants();
        ASSERT_EQ(cheeger.size(), c.laplacian_eigenvalues.size());
        for (std::size_t d = 0; d < cheeger.size(); ++d) {
            const auto& e = c.laplacian_eigenvalues[d];
            const double gap = e.size() > 1 ? e[1] - e[0] : 0.0;
            // Each dimension's Cheeger value must be sqrt(max(gap / 2, 0)) within 1e-6; a gap of 2
            // gives 1, as the single-edge test checks exactly.
            EXPECT_NEAR(cheeger[d], std::sqrt(std::max(gap / 2, 0.0)), 1e-6);
        }
    }
}

TEST(Laplacian, EigenvectorsAndEmbedding) {
    const auto& c = fixtureComplex("octahedron");
    const Laplacian laplacian(c.simplicial());
    for (int d = 0; d <= 2; ++d) {
        const Matrix l = laplacian.getLaplacian(d);
        const auto values = laplacian.eigenvalues(d, 0);
        const std::size_t m = l.size();
        // eigenvalues(d, k) keeps the first k values; a k beyond m returns all m of them.
        EXPECT_EQ(laplacian.eigenvalues(d, 3), std::vector<double>(values.begin(), values.begin() + 3));
        EXPECT_EQ(laplacian.eigenvalues(d, m + 5), values);
        EXPECT_EQ(laplacian.eigenvectors(d, 2).size(), 2u);
        // Column j of the embedding is an eigenvector of eigenvalue j.
        for (std::size_t k : {std::size_t{2}, std::size_t{0}}) {
            const Matrix embedding = laplacian.computeEmbedding(d, k);
            // k = 0 asks for all m eigenvectors, so the embedding is m by m; otherwise it is m by
            // k.
            const std::size_t r = k == 0 ? m : k;
            ASSERT_EQ(embedding.size(), m);
            for (std::size_t j = 0; j < r; ++j) {
                ASSERT_EQ(embedding[0].size(), r);
                for (std::size_t i = 0; i < m; ++i) {
                    double lv = 0.0;
                    for (std::size_t t = 0; t < m; ++t) lv += l[i][t] * embedding[t][j];
                    EXPECT_NEAR(lv, values[j] * embedding[i][j], 1e-9);
                }
            }
        }
    }
}

// Heat kernels against scipy.linalg.expm(-t L_d); the flow and the diffusion
// map are read off them.
TEST(Laplacian, HeatKernelFlowAndDiffusionMap) {
    for (const auto& c : fixtureComplexes()) {
        const Laplacian laplacian(c.simplicial());
        for (const auto& h : c.heat_kernels) {
            SCOPED_TRACE(c.name + " " + std::to_string(h.dimension));
            const std::size_t m = laplacian.getLaplacian(h.dimension).size();
            expectNear(laplacian.heatKernel(h.dimension, h.t), h.entries, 1e-10);

            // A state shorter than m is padded with zeros, a longer one cut.
            for (std::size_t length : {std::size_t{0}, std::size_t{2}, m, m + 3}) {
                std::vector<double> initial(length);
                // The inputs 1, 1.5, 2, ... weight each kernel column differently, so a column
                // taken in the wrong order shows up.
                for (std::size_t j = 0; j < length; ++j) initial[j] = 1.0 + 0.5 * static_cast<double>(j);
                std::vector<double> expected(m, 0.0);
                for (std::size_t i = 0; i < m; ++i) {
                    for (std::size_t j = 0; j < std::min(length, m); ++j) {
                        // This is the kernel times the state over the first min(length, m) columns
                        // only: zero padding adds nothing, and entries past m are dropped.
                        expected[i] += h.entries[i * m + j] * initial[j];
                    }
                }
                expectNear(laplacian.heatFlow(initial, h.dimension, h.t), expected, 1e-10);
            }

            // The diffusion map takes neither t nor a dimension, so it is checked only against the
            // dimension-0 kernel at t = 1.
            if (h.dimension == 0 && h.t == 1.0) {
                for (std::size_t k : {std::size_t{0}, std::size_t{2}, m + 4}) {
                    std::vector<double> expected;  // columns 1 .. min(k, m - 1), one per row
                    for (std::size_t j = 1; j <= std::min(k, m - 1); ++j) {
                        for (std::size_t i = 0; i < m; ++i) expected.push_back(h.entries[i * m + j]);
                    }
                    const Matrix map = laplacian.computeDiffusionMap(k);
                    // Column 0 of the kernel is skipped and each map row is one later column, so
                    // there are min(k, m - 1) rows. For example k = 0 gives an empty map, and with
                    // m = 4, k = m + 4 gives 3 rows.
                    EXPECT_EQ(map.size(), std::min(k, m - 1));
                    expectNear(map, expected, 1e-10);
                }
            }
        }
    }
}

// The single edge {[0], [1], [0,1]} in closed form: L_0 = [[1, -1], [-1, 1]],
// heat kernel 0.5 [[1 + e, 1 - e], [1 - e, 1 + e]] with e = exp(-2t).
TEST(Laplacian, SingleEdgeClosedForms) {
    SimplicialComplex edge;
    for (const auto& s : std::vector<std::vector<int>>{{0}, {1}, {0, 1}}) edge.addSimplex(s);
    const Laplacian laplacian(edge);
    // B has the single column (-1, 1) for the edge, so L_0 up is B B^T and L_1 down is B^T B =
    // [[2]]. Vertices have no faces and the edge has no cofaces, which leaves the other two zero.
    EXPECT_EQ(laplacian.getUpLaplacian(0), (Matrix{{1, -1}, {-1, 1}}));
    EXPECT_EQ(laplacian.getDownLaplacian(0), (Matrix{{0, 0}, {0, 0}}));
    EXPECT_EQ(laplacian.getUpLaplacian(1), (Matrix{{0}}));
    EXPECT_EQ(laplacian.getDownLaplacian(1), (Matrix{{2}}));
    for (double t : {0.0, 0.25, 1.0, 4.0}) {
        const double e = std::exp(-2 * t);
        // L_0 has eigenvalues 0 and 2, so exp(-t L_0) mixes the two vertices through e = exp(-2t);
        // at t = 0 it is the identity.
        expectNear(laplacian.heatKernel(0, t), {0.5 * (1 + e), 0.5 * (1 - e), 0.5 * (1 - e), 0.5 * (1 + e)}, 1e-15);
    }
    const auto cheeger = laplacian.computeCheegerConstants();
    ASSERT_EQ(cheeger.size(), 2u);
    EXPECT_NEAR(cheeger[0], 1.0, 1e-15);
    // Dimension 1 holds one simplex, so its gap, and with it its Cheeger value, is exactly 0.
    EXPECT_EQ(cheeger[1], 0.0);
    const double e = std::exp(-2.0);
    // With m = 2 only one row is possible: column 1 of exp(-L_0), which is 0.5 (1 - e) and 0.5 (1
    // + e) with e = exp(-2).
    expectNear(laplacian.computeDiffusionMap(2), {0.5 * (1 - e), 0.5 * (1 + e)}, 1e-15);
}

// Cells added with the dimensions interleaved: each Laplacian is the
// simplicial one with rows and columns permuted, so the kernels still count
// the Betti numbers. A copy in simplex order gives identical matrices.
TEST(Laplacian, CellularComplexesGatherEachDimension) {
    for (const auto& c : fixtureComplexes()) {
        SCOPED_TRACE(c.name);
        const Laplacian simplicial(c.simplicial());
        for (bool interleave : {false, true}) {
            // position_in_dimension[d] places each cell of the copy among the simplicial
            // Laplacian's rows, so each cellular matrix is the simplicial one restricted and
            // reordered by it.
            const auto copy = trelk::testing::cellularCopy(c, interleave);
            const Laplacian cellular(copy.complex);
            ASSERT_EQ(cellular.maxDimension(), simplicial.maxDimension());
            for (int d = 0; d <= cellular.maxDimension(); ++d) {
                const auto& position = copy.position_in_dimension[d];
                // Wrapping the three member getters in std::function lets one loop compare all of
                // them.
                const std::vector<std::function<Matrix(const Laplacian&, int)>> getters = {
                    &Laplacian::getUpLaplacian, &Laplacian::getDownLaplacian, &Laplacian::getLaplacian};
                for (const auto& get : getters) {
                    EXPECT_EQ(get(cellular, d), trelk::testing::submatrix(get(simplicial, d), position, position));
                }
                // Reordering rows and columns together leaves the eigenvalues unchanged, and with
                // them the kernel count.
                EXPECT_EQ(countAtMost(cellular.eigenvalues(d, 0), 1e-8), static_cast<std::size_t>(c.betti[d]));
            }
        }
    }
}

TEST(Laplacian, DimensionChecks) {
    const SimplicialComplex empty;
    SimplicialComplex triangle;  // only [0,1,2]: dimensions 0 and 1 hold nothing
    triangle.addSimplex({0, 1, 2});
    const Laplacian by_default;
    const Laplacian of_empty(empty);
    const Laplacian of_triangle(triangle);
    const Laplacian torus(fixtureComplex("torus").simplicial());

    EXPECT_EQ(by_default.size(), 0u);
    // Default construction reports maxDimension 0 while the empty complex reports -1, yet both
    // throw for dimension 0 below.
    EXPECT_EQ(by_default.maxDimension(), 0);
    EXPECT_EQ(of_empty.maxDimension(), -1);
    EXPECT_TRUE(of_empty.computeCheegerConstants().empty());
    // Dimensions up to maxDimension that hold no simplices give empty matrices rather than
    // throwing. The lone triangle has no faces or cofaces present, so its L_2 is [[0]].
    EXPECT_EQ(of_triangle.getLaplacian(0), Matrix{});
    EXPECT_EQ(of_triangle.getLaplacian(1), Matrix{});
    EXPECT_EQ(of_triangle.getLaplacian(2), (Matrix{{0}}));

    // Every dimension-indexed call must throw out_of_range with the same text for both empty
    // Laplacians, and for the torus outside dimensions 0 to 2.
    const std::vector<std::function<void(const Laplacian&, int)>> calls = {
        [](const Laplacian& l, int d) { l.getLaplacian(d); },
        [](const Laplacian& l, int d) { l.getUpLaplacian(d); },
        [](const Laplacian& l, int d) { l.getDownLaplacian(d); },
        [](const Laplacian& l, int d) { l.getHodgeLaplacian(d); },
        [](const Laplacian& l, int d) { l.eigenvalues(d, 0); },
        [](const Laplacian& l, int d) { l.eigenvectors(d, 0); },
        [](const Laplacian& l, int d) { l.spectrum(d); },
        [](const Laplacian& l, int d) { l.computeEmbedding(d, 2); },
        [](const Laplacian& l, int d) { l.heatKernel(d, 1.0); },
        [](const Laplacian& l, int d) { l.heatFlow({1.0}, d, 1.0); },
        [](const Laplacian& l, int d) { l.computeSpectralGap(d); },
        [](const Laplacian& l, int d) { l.computeMorseIndex(d); },
    };
    for (const auto& call : calls) {
        for (const auto& [laplacian, d] : std::vector<std::pair<const Laplacian*, int>>{
                 {&by_default, 0}, {&of_empty, 0}, {&torus, -1}, {&torus, 3}}) {
            EXPECT_EQ(errorText<std::out_of_range>([&] { call(*laplacian, d); }), "Dimension out of range");
        }
    }
    for (const Laplacian* l : {&by_default, &of_empty}) {
        EXPECT_EQ(errorText<std::out_of_range>([&] { l->computeDiffusionMap(0); }), "Dimension out of range");
    }
    // computeCheegerConstants throws only for the default-constructed Laplacian; on the empty
    // complex it returns an empty list, as checked above.
    EXPECT_EQ(errorText<std::out_of_range>([&] { by_default.computeCheegerConstants(); }), "Dimension out of range");
}

TEST(Laplacian, RebuildReplacesEverything) {
    const auto& torus = fixtureComplex("torus");
    const auto& loop = fixtureComplex("hollow_square");
    Laplacian rebuilt(torus.simplicial());
    // Rebuilding from the hollow square drops dimension 2, which must then throw as it would on a
    // fresh Laplacian.
    rebuilt.buildFromComplex(loop.simplicial());
    const Laplacian fresh(loop.simplicial());
    EXPECT_EQ(rebuilt.size(), fresh.size());
    EXPECT_EQ(rebuilt.maxDimension(), 1);
    for (int d = 0; d <= 1; ++d) EXPECT_EQ(rebuilt.getLaplacian(d), fresh.getLaplacian(d));
    EXPECT_THROW(rebuilt.getLaplacian(2), std::out_of_range);

    // A rebuild from a cellular complex in index order gives back the torus's simplicial L_1.
    rebuilt.buildFromCellular(trelk::testing::cellularCopy(torus, false).complex);
    EXPECT_EQ(rebuilt.getLaplacian(1), Laplacian(torus.simplicial()).getLaplacian(1));
}

// The host GPU record: the first configured Laplacian whose complex reaches
// the threshold creates it, and it changes no result. Observed through its
// initialisation guard (first byte non-zero once created), in a fresh process.
extern "C" unsigned char host_gpu_state_guard __asm__("_ZGVZN5trelk3gpu6detail12hostGpuStateEvE5state");

// 999 vertices leave the record uncreated even with a config. Adding the thousandth vertex makes
// the configured constructor create it, and its L_0 must still match an unconfigured build.
TEST(Laplacian, ConfiguredConstructorCreatesTheHostRecordAtTheThreshold) {
    // The threadsafe style re-executes the test binary for the child, so the guard starts at zero
    // even if earlier tests in this process created the record.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports all three conditions at once through its exit code; the empty pattern
    // accepts any output.
    EXPECT_EXIT(
        {
            SimplicialComplex complex;
            for (int v = 0; v < 999; ++v) complex.addSimplex({v});
            const Laplacian plain(complex);
            const Laplacian below(complex, LaplacianConfig{});
            const bool untouched = host_gpu_state_guard == 0;
            complex.addSimplex({999});
            const Laplacian at(complex, LaplacianConfig{});
            const bool created = host_gpu_state_guard != 0;
            const bool same = at.getLaplacian(0) == Laplacian(complex).getLaplacian(0);
            std::exit(untouched && created && same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
