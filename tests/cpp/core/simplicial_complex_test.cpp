/*
 * Checks SimplicialComplex as an ordered list of simplices, each with a filtration value. Adding
 * keeps insertion order, takes the dimension as the default value, leaves an existing member's
 * value alone unless one is given explicitly, and never adds faces. Removal skips members that are
 * faces of a higher member, and indices close up after each removal; cleanup removes members
 * sharing no vertex with another. Validation messages and their order are pinned, a STRICT
 * contract is refused before any validation, and random operation sequences are compared step by
 * step with ReferenceComplex.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/algebra/simplicial_complex.hpp"
#include "core/determinism/determinism_contract.hpp"
#include "reference_simplicial_complex.hpp"
#include "simplex_printing.hpp"
#include "test_support.hpp"

namespace {

using trelk::algebra::Simplex;
using trelk::algebra::SimplicialComplex;
using trelk::core::DeterminismContract;
using trelk::core::DeterminismLevel;
using List = std::vector<Simplex>;
using Filtered = std::vector<std::pair<Simplex, double>>;

using trelk::testing::errorText;

// A default-constructed, non-strict contract, which every call below accepts.
const DeterminismContract kDefault;

// Members are added in the given order with the default filtration, their dimension.
SimplicialComplex complexOf(const List& simplices) {
    SimplicialComplex c;
    for (const Simplex& s : simplices) c.addSimplex(s, kDefault);
    return c;
}

// addSimplex gives an edge the value 1.0; an explicit value for a present member replaces it in
// place without moving it, and setFiltration changes a value directly.
TEST(SimplicialComplex, InsertionKeepsOrderAndFirstValue) {
    SimplicialComplex c;
    c.addSimplex(Simplex{0, 1}, kDefault);
    EXPECT_EQ(c.getFilteredSimplices(kDefault), (Filtered{{{0, 1}, 1.0}}));  // faces not added
    c.addSimplex(Simplex{2}, kDefault);
    c.addSimplexWithFiltration(Simplex{0, 1, 2}, 0.25, kDefault);
    c.addSimplex(Simplex{0, 1}, kDefault);  // present: keeps 1.0
    c.addSimplexWithFiltration(Simplex{2}, -3.5, kDefault);  // overwrites in place
    c.setFiltration(Simplex{0, 1, 2}, 7.0);
    EXPECT_EQ(c.getFilteredSimplices(kDefault), (Filtered{{{0, 1}, 1.0}, {{2}, -3.5}, {{0, 1, 2}, 7.0}}));
    EXPECT_EQ(c.getSimplices(kDefault), (List{{0, 1}, {2}, {0, 1, 2}}));
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c.numSimplices(), 3u);
}

// An empty complex has maxDimension -1; getFiltration of a non-member returns its dimension, so
// the empty simplex gives 0 and {-1, 4} gives 1 without a check.
TEST(SimplicialComplex, QueriesByDimensionAndFiltration) {
    SimplicialComplex c;
    EXPECT_EQ(c.maxDimension(), -1);
    c = complexOf({{3}, {0, 1, 2}, {0}, {1, 2}});
    EXPECT_EQ(c.maxDimension(), 2);
    EXPECT_TRUE(c.simplicesOfDimension(-1, kDefault).empty());
    EXPECT_EQ(c.simplicesOfDimension(0, kDefault), (List{{3}, {0}}));
    EXPECT_EQ(c.simplicesOfDimension(1, kDefault), (List{{1, 2}}));
    EXPECT_TRUE(c.simplicesOfDimension(5, kDefault).empty());
    EXPECT_EQ(c.getFiltration(Simplex{0, 1, 2}), 2.0);
    EXPECT_EQ(c.getFiltration(Simplex{4, 5, 6}), 2.0);  // non-member: its dimension
    EXPECT_EQ(c.getFiltration(Simplex()), 0.0);
    EXPECT_EQ(c.getFiltration(Simplex{-1, 4}), 1.0);  // no validation
}

// Indices close up after a removal ({0} moves from 2 to 1), and a re-added simplex goes to the
// end.
TEST(SimplicialComplex, MembershipLookups) {
    SimplicialComplex c = complexOf({{5}, {1, 2}, {0}, {7}});
    c.setFiltration(Simplex{0}, 0.5);
    EXPECT_TRUE(c.contains(Simplex{1, 2}));
    EXPECT_FALSE(c.contains(Simplex{1}));
    EXPECT_EQ(c.indexOf(Simplex{0}), std::optional<std::size_t>(2));
    EXPECT_EQ(c.findFiltration(Simplex{0}), std::optional<double>(0.5));
    EXPECT_EQ(c.findFiltration(Simplex{3}), std::nullopt);
    c.removeSimplex(Simplex{1, 2}, kDefault);
    EXPECT_EQ(c.indexOf(Simplex{0}), std::optional<std::size_t>(1));
    EXPECT_EQ(c.indexOf(Simplex{7}), std::optional<std::size_t>(2));
    EXPECT_EQ(c.indexOf(Simplex{1, 2}), std::nullopt);
    c.addSimplex(Simplex{1, 2}, kDefault);  // re-added at the end
    EXPECT_EQ(c.indexOf(Simplex{1, 2}), std::optional<std::size_t>(3));
    List visited;
    c.forEachSimplex([&](const Simplex& s, double) { visited.push_back(s); });
    EXPECT_EQ(visited, (List{{5}, {0}, {7}, {1, 2}}));
}

// {0} cannot be removed while a higher member contains it; once {0, 1} is gone the removal goes
// through, and removing an absent simplex changes nothing.
TEST(SimplicialComplex, RemovalSparesFacesOfHigherMembers) {
    SimplicialComplex c = complexOf({{0}, {1}, {0, 1}});
    c.removeSimplex(Simplex{0}, kDefault);
    EXPECT_EQ(c.size(), 3u);
    c.removeSimplex(Simplex{0, 1}, kDefault);
    c.removeSimplex(Simplex{0}, kDefault);
    EXPECT_EQ(c.getSimplices(kDefault), (List{{1}}));
    c.removeSimplex(Simplex{4}, kDefault);  // absent
    EXPECT_EQ(c.getSimplices(kDefault), (List{{1}}));
    // A higher member that does not contain it does not protect it; an equal-dimension one neither.
    c = complexOf({{0, 1}, {1, 2}, {0, 2, 3}});
    // {0, 2, 3} has higher dimension but does not contain {0, 1}, so it does not protect it.
    c.removeSimplex(Simplex{0, 1}, kDefault);
    EXPECT_EQ(c.getSimplices(kDefault), (List{{1, 2}, {0, 2, 3}}));
    c.removeSimplex(Simplex{2, 3}, kDefault);  // not a member, protected anyway
    c.removeSimplex(Simplex{0, 2, 3}, kDefault);
    EXPECT_EQ(c.getSimplices(kDefault), (List{{1, 2}}));
    // maxDimension follows the removals, down to 1 here.
    EXPECT_EQ(c.maxDimension(), 1);
}

// Members sharing no vertex with another member are removed: {5} goes, both of {0} and {1} go,
// while a complex of the single member {7} is kept as it is.
TEST(SimplicialComplex, CleanupIsolatedMembers) {
    SimplicialComplex c = complexOf({{0, 1}, {1, 2}, {5}});
    c.cleanupIsolatedSimplices(kDefault);
    EXPECT_EQ(c.getSimplices(kDefault), (List{{0, 1}, {1, 2}}));
    c = complexOf({{0}, {1}});
    c.cleanupIsolatedSimplices(kDefault);
    EXPECT_EQ(c.size(), 0u);
    c = complexOf({{7}});
    c.cleanupIsolatedSimplices(kDefault);
    EXPECT_EQ(c.size(), 1u);
    // Judged before removals: {2} shares with {2, 3} only, which is not isolated either.
    c = complexOf({{2}, {4, 6}, {2, 3}, {9}});
    c.cleanupIsolatedSimplices(kDefault);
    EXPECT_EQ(c.getSimplices(kDefault), (List{{2}, {2, 3}}));
}

// The empty check comes before the negative-vertex check, and both come before the finiteness
// check: {-2} with NaN reports negative vertices; each failed call leaves the complex unchanged.
TEST(SimplicialComplex, ValidationTextsAndOrder) {
    SimplicialComplex c = complexOf({{0}});
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using IA = std::invalid_argument;
    const std::string empty = "simplex must contain at least one vertex";
    const std::string negative = "simplex vertices must be non-negative";
    const std::string finite = "simplex filtration must be finite";
    EXPECT_EQ(errorText<IA>([&] { c.addSimplex(Simplex(), kDefault); }), empty);
    EXPECT_EQ(errorText<IA>([&] { c.addSimplex(Simplex{3, -1}, kDefault); }), negative);
    EXPECT_EQ(errorText<IA>([&] { c.addSimplexWithFiltration(Simplex(), inf, kDefault); }), empty);
    EXPECT_EQ(errorText<IA>([&] { c.addSimplexWithFiltration(Simplex{-2}, nan, kDefault); }), negative);
    EXPECT_EQ(errorText<IA>([&] { c.addSimplexWithFiltration(Simplex{1}, inf, kDefault); }), finite);
    EXPECT_EQ(errorText<IA>([&] { c.setFiltration(Simplex{0}, -inf); }), finite);
    EXPECT_EQ(errorText<IA>([&] { c.setFiltration(Simplex{0}, nan); }), finite);
    EXPECT_EQ(errorText<IA>([&] { c.removeSimplex(Simplex(), kDefault); }), empty);
    EXPECT_EQ(errorText<IA>([&] { c.removeSimplex(Simplex{-1}, kDefault); }), negative);
    EXPECT_EQ(c.getFilteredSimplices(kDefault), (Filtered{{{0}, 0.0}}));
}

// STRICT is refused with runtime_error before validation, so even an empty simplex with an
// infinite value gets the refusal text, and the complex stays unchanged.
TEST(SimplicialComplex, StrictContractRefusedBeforeValidation) {
    SimplicialComplex c = complexOf({{0}, {1}});
    const DeterminismContract strict(DeterminismLevel::STRICT, "x");
    const std::string refused = "cannot satisfy simplicial complex determinism contract";
    using RE = std::runtime_error;
    EXPECT_EQ(errorText<RE>([&] { c.addSimplex(Simplex(), strict); }), refused);
    EXPECT_EQ(errorText<RE>([&] {
                  c.addSimplexWithFiltration(Simplex(), std::numeric_limits<double>::infinity(), strict);
              }),
              refused);
    EXPECT_EQ(errorText<RE>([&] { c.removeSimplex(Simplex{0}, strict); }), refused);
    EXPECT_EQ(errorText<RE>([&] { c.cleanupIsolatedSimplices(strict); }), refused);
    EXPECT_EQ(errorText<RE>([&] { (void)c.getSimplices(strict); }), refused);
    EXPECT_EQ(errorText<RE>([&] { (void)c.simplicesOfDimension(0, strict); }), refused);
    EXPECT_EQ(errorText<RE>([&] { (void)c.getFilteredSimplices(strict); }), refused);
    EXPECT_EQ(c.getSimplices(kDefault), (List{{0}, {1}}));

    // FULL is accepted; cleanup keeps all three members, since {0} and {1} share vertices with {0,
    // 1}.
    const DeterminismContract full(DeterminismLevel::FULL, "x");
    c.addSimplex(Simplex{0, 1}, full);
    c.cleanupIsolatedSimplices(full);
    EXPECT_EQ(c.getSimplices(full), (List{{0}, {1}, {0, 1}}));
}

// The copy has storage of its own; after clear(), maxDimension is -1 again and indices start from
// 0.
TEST(SimplicialComplex, CopiesAreIndependent) {
    SimplicialComplex a = complexOf({{0}, {1}, {0, 1}});
    SimplicialComplex b = a;
    b.removeSimplex(Simplex{0, 1}, kDefault);
    b.addSimplex(Simplex{2}, kDefault);
    EXPECT_EQ(a.getSimplices(kDefault), (List{{0}, {1}, {0, 1}}));
    EXPECT_EQ(b.getSimplices(kDefault), (List{{0}, {1}, {2}}));
    b.clear();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.maxDimension(), -1);
    EXPECT_FALSE(b.contains(Simplex{0}));
    b.addSimplex(Simplex{3}, kDefault);
    EXPECT_EQ(b.indexOf(Simplex{3}), std::optional<std::size_t>(0));
}

// Random add / set / remove / cleanup sequences on few vertices, so that
// removals meet protected faces and the dead-slot compaction runs many times,
// compared after every step with the plain list model.
TEST(SimplicialComplex, RandomOperationsMatchPlainModel) {
    // Fixed seed, 4 rounds with 4, 7, 10 and 13 vertices and 2500 steps each; ids may repeat, so a
    // simplex of three ids can have lower dimension.
    std::mt19937 rng(12345);
    for (int round = 0; round < 4; ++round) {
        SimplicialComplex c;
        trelk::testing::ReferenceComplex ref;
        const int vertex_count = 4 + 3 * round;
        for (int step = 0; step < 2500; ++step) {
            std::vector<int> ids;
            const int n = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i) ids.push_back(static_cast<int>(rng() % vertex_count));
            const Simplex s(ids);
            // About 40% plain adds, 15% explicit adds, 43% removals and 2% cleanups; values are
            // multiples of 1/8 from 0 to 124.875.
            const unsigned op = rng() % 100;
            const double value = static_cast<double>(rng() % 1000) / 8.0;
            if (op < 40) {
                c.addSimplex(s, kDefault);
                // The model gets the dimension as the value, the default that addSimplex gives,
                // with false here and true for explicit values.
                ref.add(s, static_cast<double>(s.dimension()), false);
            } else if (op < 55) {
                c.addSimplexWithFiltration(s, value, kDefault);
                ref.add(s, value, true);
            } else if (op < 98) {
                c.removeSimplex(s, kDefault);
                ref.remove(s);
            } else {
                c.cleanupIsolatedSimplices(kDefault);
                ref.cleanup();
            }
            ASSERT_EQ(c.getFilteredSimplices(kDefault), ref.filtered()) << "round " << round << " step " << step;
            const List& members = ref.list();
            int max_dim = -1;
            for (std::size_t i = 0; i < members.size(); ++i) {
                // Every member must sit at its model position, so any gap left by a removal would
                // show as a wrong index.
                ASSERT_EQ(c.indexOf(members[i]), std::optional<std::size_t>(i));
                max_dim = std::max(max_dim, static_cast<int>(members[i].dimension()));
            }
            ASSERT_EQ(c.maxDimension(), max_dim);
            ASSERT_EQ(c.contains(s), std::find(members.begin(), members.end(), s) != members.end());
        }
    }
}

}  // namespace
