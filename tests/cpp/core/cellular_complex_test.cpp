/*
 * Tests cells, cellular complexes and their chain complex. It covers cell construction and
 * boundary editing, hashing and equality, and how adding, removing and querying cells keeps
 * indexes consistent. It also checks the signed boundary and coboundary matrices, per-dimension
 * Betti numbers and cell counts on small and triangulated spaces, the elimination rank behind
 * them, and the failed results a strict determinism contract gives. The helpers build complexes
 * through addCell and unwrap results computed under the default contract.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/algebra/cell.hpp"
#include "core/algebra/cellular_chain_complex.hpp"
#include "core/algebra/cellular_complex.hpp"
#include "core/determinism/determinism_contract.hpp"
#include "test_support.hpp"

namespace {

using trelk::algebra::Cell;
using trelk::algebra::CellularChainComplex;
using trelk::algebra::CellularComplex;
using trelk::algebra::DenseMatrix;
using trelk::core::DeterminismContract;
using trelk::core::DeterminismLevel;
using Ints = std::vector<std::int32_t>;

using trelk::testing::errorText;

// The default contract is the one under which betti, counts and chainBetti expect getValue to
// succeed.
const DeterminismContract kDefault;

// addCell returns the index of an equal cell already present, so repeated cells in the list
// collapse into one.
CellularComplex complexOf(const std::vector<Cell>& cells) {
    CellularComplex c;
    for (const Cell& cell : cells) c.addCell(cell);
    return c;
}

Ints betti(const CellularComplex& c) { return c.computeBettiNumbers(kDefault).getValue(); }
// The Euler result is a vector of cell counts per dimension, for example {1, 0, 0, 1} for a vertex
// and a 3-cell.
Ints counts(const CellularComplex& c) { return c.computeEulerCharacteristic(kDefault).getValue(); }
// The chain complex yields a single number: the cell count minus the rank of the whole boundary
// matrix.
Ints chainBetti(const CellularComplex& c) { return CellularChainComplex(c).computeBettiNumbers(kDefault).getValue(); }

// ---------------------------------------------------------------- cells

TEST(Cell, ConstructionErrorsAndBoundaryEditing) {
    using IA = std::invalid_argument;
    // The dimension is checked before the boundary, so Cell(-1, {-2}) reports the dimension error.
    EXPECT_EQ(errorText<IA>([] { Cell(-1); }), "cell dimension must be non-negative");
    EXPECT_EQ(errorText<IA>([] { Cell(-1, {}); }), "cell dimension must be non-negative");
    EXPECT_EQ(errorText<IA>([] { Cell(-1, {-2}); }), "cell dimension must be non-negative");
    EXPECT_EQ(errorText<IA>([] { Cell(0, {1, -2}); }), "cell boundary indices must be non-negative");

    Cell cell(1, {3, 1, 3, 2});
    EXPECT_EQ(errorText<IA>([&] { cell.addBoundaryCell(-1); }), "cell boundary index must be non-negative");
    EXPECT_EQ(cell.boundary, (Ints{3, 1, 3, 2}));
    // Every occurrence of 3 goes and the rest keep their order; removing an absent 9 does nothing,
    // and adding appends.
    cell.removeBoundaryCell(3);
    EXPECT_EQ(cell.boundary, (Ints{1, 2}));
    cell.removeBoundaryCell(9);
    cell.addBoundaryCell(1);
    EXPECT_EQ(cell.boundary, (Ints{1, 2, 1}));
    cell.clearBoundary();
    EXPECT_TRUE(cell.boundary.empty());
    EXPECT_EQ(cell.dimension, 1);
}

TEST(Cell, HashAndIdentity) {
    const Cell::Hash hash;
    // A cell without a boundary hashes to its dimension. The constants below fix the mixing of
    // boundary entries, so any change to Hash changes them.
    EXPECT_EQ(hash(Cell(2)), 2u);
    EXPECT_EQ(hash(Cell(0, {1})), 0x9e3779bau);
    EXPECT_EQ(hash(Cell(0, {0, 1})), 0x28cd94bfd1u);  // same mixing as for simplices
    EXPECT_EQ(Cell(1, {0, 1}), Cell(1, {0, 1}));
    // Equality compares boundary lists in order, so {0, 1} and {1, 0} differ.
    EXPECT_FALSE(Cell(1, {0, 1}) == Cell(1, {1, 0}));
    EXPECT_FALSE(Cell(0) == Cell(1));
}

// ---------------------------------------------------------------- complex

TEST(CellularComplex, AddFindsEqualCellsAndChecksBoundary) {
    CellularComplex c;
    EXPECT_EQ(c.addCell(Cell(0)), 0);
    EXPECT_EQ(c.addCell(Cell(0)), 0);
    EXPECT_EQ(c.numCells(), 1u);
    const std::string missing = "cell boundary index must reference an existing cell";
    EXPECT_EQ(errorText<std::invalid_argument>([&] { c.addCell(Cell(1, {1})); }), missing);
    EXPECT_EQ(errorText<std::invalid_argument>([&] { c.addCell(Cell(1, {0, 5})); }), missing);
    // Boundary indices must name existing cells, so only 0 is allowed here, and listing it twice
    // forms a loop.
    EXPECT_EQ(c.addCell(Cell(1, {0, 0})), 1);  // a loop
    EXPECT_EQ(c.addCell(Cell(1)), 2);
    // Changing the dimension after construction skips the constructor's check, so addCell checks
    // it again.
    Cell negative(0);
    negative.dimension = -3;
    EXPECT_EQ(errorText<std::invalid_argument>([&] { c.addCell(negative); }), "cell dimension must be non-negative");
    EXPECT_EQ(c.numCells(), 3u);
    EXPECT_EQ(c.maxDimension(), 1);
    EXPECT_EQ(c.cellsOfDimension(1), (Ints{1, 2}));
    EXPECT_TRUE(c.cellsOfDimension(5).empty());
    // Dimensions outside the complex, negative ones included, give an empty list.
    EXPECT_TRUE(c.cellsOfDimension(-1).empty());
    EXPECT_EQ(CellularComplex().maxDimension(), -1);
}

TEST(CellularComplex, GetCellAndBoundaryQueries) {
    const CellularComplex c = complexOf({Cell(0), Cell(1, {0, 0})});
    EXPECT_EQ(c.getCell(1), Cell(1, {0, 0}));
    for (int bad : {-1, 2}) {
        EXPECT_EQ(errorText<std::out_of_range>([&] { (void)c.getCell(bad); }), "Cell index out of range");
    }
    // The boundary query returns the cell's own list without looking the cell up.
    const Cell outside(4, {7, 8});  // need not belong to the complex
    EXPECT_EQ(c.getBoundary(outside), (Ints{7, 8}));
    EXPECT_EQ(c.boundary(outside), (Ints{7, 8}));
    // The vertex's coboundary lists the loop at index 1 once per occurrence in its boundary.
    EXPECT_EQ(c.getCoboundary(Cell(0)), (Ints{1, 1}));
    EXPECT_EQ(c.coboundary(Cell(1, {0, 0})), Ints{});
    EXPECT_TRUE(c.getCoboundary(outside).empty());
}

TEST(CellularComplex, CoboundaryCacheFollowsChanges) {
    // The two Cell(0) become one cell at index 0, so the next cell gets index 1.
    CellularComplex c = complexOf({Cell(0), Cell(0)});  // one cell: equal cells
    c.addCell(Cell(1));
    EXPECT_TRUE(c.getCoboundary(Cell(0)).empty());
    c.addCell(Cell(2, {0, 1}));
    EXPECT_EQ(c.getCoboundary(Cell(0)), (Ints{2}));
    EXPECT_EQ(c.getCoboundary(Cell(1)), (Ints{2}));
    c.invalidateCoboundaryCache();
    EXPECT_EQ(c.getCoboundary(Cell(1)), (Ints{2}));
    c.rebuildCoboundaryCache();
    // After removal the former cell 1 is at index 0, and the 2-cell, now at index 1, lists it as
    // 0.
    c.removeCell(0);
    EXPECT_EQ(c.getCoboundary(Cell(1)), (Ints{1}));
    c.clear();
    EXPECT_EQ(c.numCells(), 0u);
    EXPECT_TRUE(c.getCoboundary(Cell(1)).empty());
}

TEST(CellularComplex, RemoveReindexesBoundariesAndIndex) {
    CellularComplex c = complexOf({Cell(0), Cell(1, {0}), Cell(2, {1})});
    EXPECT_EQ(errorText<std::out_of_range>([&] { c.removeCell(3); }), "Cell index out of range");
    EXPECT_EQ(errorText<std::out_of_range>([&] { c.removeCell(-1); }), "Cell index out of range");
    // Removing a cell drops references to it and shifts higher ones down: Cell(1, {0}) becomes
    // Cell(1) and Cell(2, {1}) becomes Cell(2, {0}).
    c.removeCell(0);
    ASSERT_EQ(c.numCells(), 2u);
    EXPECT_EQ(c.getCell(0), Cell(1));
    EXPECT_EQ(c.getCell(1), Cell(2, {0}));
    EXPECT_EQ(c.addCell(Cell(1)), 0);

    // Cells that become equal: the index map keeps the later one.
    CellularComplex d = complexOf({Cell(0), Cell(0, {0}), Cell(1, {0}), Cell(1, {1}), Cell(1, {0, 1, 0})});
    // Cell 1 goes: {0} stays, {1} loses its only entry, and {0, 1, 0} becomes {0, 0}.
    d.removeCell(1);
    EXPECT_EQ(d.getCell(1), Cell(1, {0}));
    EXPECT_EQ(d.getCell(2), Cell(1, {}));
    EXPECT_EQ(d.getCell(3), Cell(1, {0, 0}));
    EXPECT_EQ(d.addCell(Cell(1, {0})), 1);
    CellularComplex e = complexOf({Cell(0), Cell(0, {0}), Cell(1, {1}), Cell(1)});
    // Cell(1, {1}) loses its only boundary entry and so equals the Cell(1) after it.
    e.removeCell(1);
    EXPECT_EQ(e.addCell(Cell(1)), 2);  // cells 1 and 2 are both Cell(1) now
}

TEST(CellularComplex, SignedBoundaryAndCoboundaryMatrices) {
    // The loop lists vertex 0 at positions 0 and 1, so +1 and −1 cancel and the matrix is zero.
    EXPECT_EQ(complexOf({Cell(0), Cell(1, {0, 0})}).computeBoundaryMatrix(), (DenseMatrix{{0, 0}, {0, 0}}));
    const CellularComplex c = complexOf({Cell(0), Cell(1, {0})});
    // Rows are boundary cells and columns are cells, so the edge at column 1 has +1 in row 0; the
    // coboundary matrix is the transpose.
    EXPECT_EQ(c.computeBoundaryMatrix(), (DenseMatrix{{0, 1}, {0, 0}}));
    EXPECT_EQ(c.computeCoboundaryMatrix(), (DenseMatrix{{0, 0}, {1, 0}}));
    // Positions alternate in sign and repeated entries accumulate.
    const CellularComplex t = complexOf({Cell(0), Cell(0, {0}), Cell(1, {1, 0, 1, 1, 1})});
    // Column 2 lists {1, 0, 1, 1, 1} with signs +, −, +, −, +: row 0 gets −1, and row 1 gets 1 + 1
    // − 1 + 1 = 2.
    EXPECT_EQ(t.computeBoundaryMatrix(), (DenseMatrix{{0, 1, -1}, {0, 0, 2}, {0, 0, 0}}));
    EXPECT_TRUE(CellularComplex().computeBoundaryMatrix().empty());
    EXPECT_TRUE(CellularComplex().computeCoboundaryMatrix().empty());
}

// ---------------------------------------------------------------- homology

TEST(CellularHomology, SmallExamples) {
    const CellularComplex empty;
    // The empty complex gives empty counts and Betti numbers, while the chain complex still
    // reports a single 0.
    EXPECT_EQ(counts(empty), Ints{});
    EXPECT_EQ(betti(empty), Ints{});
    EXPECT_EQ(chainBetti(empty), Ints{0});
    EXPECT_EQ(CellularChainComplex(empty).computeHomology(kDefault).getValue(), (std::vector<Ints>{{}}));

    const CellularComplex loop = complexOf({Cell(0), Cell(1, {0, 0})});
    EXPECT_EQ(counts(loop), (Ints{1, 1}));
    EXPECT_EQ(betti(loop), (Ints{1, 1}));
    // The loop's boundary matrix is zero, so the chain complex gives 2 cells minus rank 0.
    EXPECT_EQ(chainBetti(loop), Ints{2});
    EXPECT_EQ(CellularChainComplex(loop).computeHomology(kDefault).getValue(), (std::vector<Ints>{{0, 1}}));

    const CellularComplex arc = complexOf({Cell(0), Cell(1, {0})});
    EXPECT_EQ(counts(arc), (Ints{1, 1}));
    EXPECT_EQ(betti(arc), (Ints{0, 0}));
    // The arc's matrix has rank 1, so 2 cells minus 1 gives 1.
    EXPECT_EQ(chainBetti(arc), Ints{1});
    EXPECT_EQ(CellularChainComplex(arc).computeHomology(kDefault).getValue(), (std::vector<Ints>{{0}}));

    const CellularComplex clamped = complexOf({Cell(0), Cell(1, {0}), Cell(2, {1})});
    EXPECT_EQ(betti(clamped), (Ints{0, 0, 0}));  // 1 - 1 - 1 stored as 0
    EXPECT_EQ(chainBetti(clamped), Ints{1});

    // Gaps in the dimensions give zero counts.
    EXPECT_EQ(counts(complexOf({Cell(0), Cell(3)})), (Ints{1, 0, 0, 1}));
}

TEST(CellularHomology, MinimalCellStructures) {
    // Hand-derived: boundary lists alternate in sign by position.
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        Ints counts, betti;
    };
    // Each case gives the cells in index order, then the expected cell counts and Betti numbers
    // per dimension.
    const std::vector<Case> cases = {
        {"circle", {Cell(0), Cell(1, {0, 0})}, {1, 1}, {1, 1}},
        {"sphere", {Cell(0), Cell(2)}, {1, 0, 1}, {1, 0, 1}},
        // Two loops (equal cells are one cell, so the second lists its vertex four
        // times); a a^-1 b b^-1 written as a, a, b, b: the face's boundary vanishes.
        {"torus", {Cell(0), Cell(1, {0, 0}), Cell(1, {0, 0, 0, 0}), Cell(2, {1, 1, 2, 2})}, {1, 2, 1}, {1, 2, 1}},
        // Face attached along 2a: a, v, a gives +2 on a (v is not an edge).
        {"projective plane", {Cell(0), Cell(1, {0, 0}), Cell(2, {1, 0, 1})}, {1, 1, 1}, {1, 0, 0}},
        // Face attached along 2a - 2b: rank one, like the Klein bottle over the reals.
        {"klein bottle", {Cell(0), Cell(1, {0, 0}), Cell(1, {0, 0, 0, 0}), Cell(2, {1, 2, 1, 2})}, {1, 2, 1}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        const CellularComplex complex = complexOf(c.cells);
        EXPECT_EQ(counts(complex), c.counts) << c.name;
        EXPECT_EQ(betti(complex), c.betti) << c.name;
    }
}

// ranks holds the rank of each block between dimensions d and d + 1, and full_rank is the rank of
// the whole boundary matrix.
struct Triangulation {
    std::string name;
    std::vector<Cell> cells;
    Ints counts, ranks, betti;
    int full_rank = 0;
};

// Each fixture row starts with a keyword. "complex" opens a new space named by its second field,
// and the rows after it fill that space's fields. A "cell" row holds the dimension followed by
// boundary indices. Rows with any other keyword are ignored.
std::vector<Triangulation> readTriangulations() {
    std::vector<Triangulation> spaces;
    for (const auto& row : trelk::testing::readFixture("cellular_homology.txt")) {
        // Parses every field after the keyword as an integer.
        auto ints = [&] {
            Ints v;
            for (std::size_t i = 1; i < row.size(); ++i) v.push_back(std::stoi(row[i]));
            return v;
        };
        if (row[0] == "complex") {
            spaces.push_back({row[1], {}, {}, {}, {}});
        } else if (row[0] == "cell") {
            const Ints v = ints();
            spaces.back().cells.emplace_back(v[0], std::vector<int>(v.begin() + 1, v.end()));
        } else if (row[0] == "counts") {
            spaces.back().counts = ints();
        } else if (row[0] == "ranks") {
            spaces.back().ranks = ints();
        } else if (row[0] == "full_rank") {
            spaces.back().full_rank = ints()[0];
        } else if (row[0] == "betti") {
            spaces.back().betti = ints();
        }
    }
    return spaces;
}

TEST(CellularHomology, TriangulatedSurfacesMatchReferenceBettiNumbers) {
    // Reference values: gudhi's Betti numbers and numpy's ranks of the same cells.
    const auto spaces = readTriangulations();
    ASSERT_EQ(spaces.size(), 4u);
    for (const Triangulation& t : spaces) {
        const CellularComplex complex = complexOf(t.cells);
        // Equal sizes show that no two fixture cells collapsed into one on adding.
        ASSERT_EQ(complex.numCells(), t.cells.size()) << t.name;
        EXPECT_EQ(counts(complex), t.counts) << t.name;
        EXPECT_EQ(betti(complex), t.betti) << t.name;
        const int cells = static_cast<int>(t.cells.size());
        EXPECT_EQ(chainBetti(complex), Ints{cells - t.full_rank}) << t.name;

        // The blocks of the dense matrix have the reference ranks too.
        const DenseMatrix full = complex.computeBoundaryMatrix();
        // Block d takes rows of dimension-d cells and columns of dimension-(d + 1) cells from the
        // full matrix, in the order cellsOfDimension lists them.
        for (std::size_t d = 0; d < t.ranks.size(); ++d) {
            DenseMatrix block;
            for (int r : complex.cellsOfDimension(static_cast<int>(d))) {
                std::vector<double> row;
                for (int col : complex.cellsOfDimension(static_cast<int>(d) + 1)) row.push_back(full[r][col]);
                block.push_back(row);
            }
            EXPECT_EQ(trelk::algebra::detail::gaussJordanRank(block), t.ranks[d]) << t.name << " block " << d;
        }
    }
}

TEST(CellularHomology, RankPivotingAndThreshold) {
    using trelk::algebra::detail::gaussJordanRank;
    EXPECT_EQ(gaussJordanRank({}), 0);
    EXPECT_EQ(gaussJordanRank({{}, {}}), 0);
    EXPECT_EQ(gaussJordanRank({{1, 2}, {2, 4}}), 1);
    // Magnitudes of 1e-12 count as zero pivots, while 2e-12 counts as nonzero.
    EXPECT_EQ(gaussJordanRank({{1e-12, 0}, {0, -1e-12}}), 0);  // at the threshold: zero
    EXPECT_EQ(gaussJordanRank({{2e-12, 0}, {0, -2e-12}}), 2);
    // Elimination skips factors of 1e-12 or less: the second row keeps its
    // 1e-12 in column 0, which no later pivot looks at, so the rank is 2.
    EXPECT_EQ(gaussJordanRank({{1, 1}, {1e-12, 1}}), 2);
    // Ties in magnitude take the upper row; either way the rank is exact here.
    EXPECT_EQ(gaussJordanRank({{-1, 1, 0}, {1, 0, 1}, {0, 1, 1}}), 2);
    // The zero first column is skipped, and pivots in columns 2 and 1 give rank 2.
    EXPECT_EQ(gaussJordanRank({{0, 0, 0}, {0, 0, 5}, {0, 3, 0}}), 2);
}

TEST(CellularHomology, StrictContractGivesFailedResult) {
    const CellularComplex loop = complexOf({Cell(0), Cell(1, {0, 0})});
    const CellularChainComplex chain(loop);
    // Under this strict contract every computation below returns a failed result with
    // DET_MISMATCH, an empty message and no value. A FULL contract with the same text computes
    // normally.
    const DeterminismContract strict(DeterminismLevel::STRICT, "x");
    const auto code = static_cast<std::int32_t>(trelk::optimization::ErrorCode::DET_MISMATCH);
    const auto euler = loop.computeEulerCharacteristic(strict);
    const auto b = loop.computeBettiNumbers(strict);
    const auto cb = chain.computeBettiNumbers(strict);
    const auto h = chain.computeHomology(strict);
    // Each result is unpacked into the same four fields so one set of checks covers all four.
    for (auto [ok, c, message, has] : {std::tuple{euler.ok(), euler.code, euler.message, euler.value.has_value()},
                                       std::tuple{b.ok(), b.code, b.message, b.value.has_value()},
                                       std::tuple{cb.ok(), cb.code, cb.message, cb.value.has_value()},
                                       std::tuple{h.ok(), h.code, h.message, h.value.has_value()}}) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(c, code);
        EXPECT_EQ(message, "");
        EXPECT_FALSE(has);
    }
    const DeterminismContract full(DeterminismLevel::FULL, "x");
    EXPECT_EQ(loop.computeBettiNumbers(full).getValue(), (Ints{1, 1}));
    EXPECT_EQ(chain.computeHomology(full).getValue(), (std::vector<Ints>{{0, 1}}));
}

TEST(CellularChainComplex, KeepsItsSnapshot) {
    CellularComplex c = complexOf({Cell(0), Cell(1, {0})});
    const CellularChainComplex chain(c);
    // The chain complex took its matrices at construction, so clearing the source leaves them and
    // its Betti number unchanged.
    c.clear();
    EXPECT_EQ(chain.getBoundaryMatrix(), (DenseMatrix{{0, 1}, {0, 0}}));
    EXPECT_EQ(chain.getCoboundaryMatrix(), (DenseMatrix{{0, 0}, {1, 0}}));
    EXPECT_EQ(chain.computeBettiNumbers(kDefault).getValue(), Ints{1});
}

}  // namespace
