/*
 * Tests an incremental mod-2 persistence engine and a batch reduction that must agree with it. The
 * tests use hand-traced small complexes, a plain reference reduction run on every prefix of random
 * filtrations, intervals read from a gudhi fixture, and a direct comparison of the batch and
 * incremental results. The engine's rules are covered too: the sorted merge that adds columns, the
 * order of simplices, input checks, the filtration slack, the lifetime cut, and how clear, rebuild
 * and setMaxDim affect state. Helpers at the top build complexes and check the order in which
 * pairs are emitted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/algebra/simplicial_complex.hpp"
#include "core/test_support.hpp"
#include "persistence/exact/incremental_exact.hpp"
#include "persistence/reference_reduction.hpp"

namespace {

using trelk::Pair;
using trelk::algebra::Simplex;
using trelk::algebra::SimplicialComplex;
using trelk::testing::asReference;
using trelk::testing::errorText;
using trelk::testing::fields;
using trelk::testing::PairFields;
using trelk::testing::ReferenceEntry;
using trelk::testing::referencePersistence;
using namespace trelk::persistence;

// Infinite death marks an essential class, and -kInf is the last filtration of an empty engine, so
// any finite first value is accepted.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Sizes = std::vector<std::size_t>;

// The emission order: by dimension; inside one, finite pairs by killing
// simplex, then essential classes by creating simplex.
void expectEmissionOrder(const std::vector<Pair>& pairs) {
    // This is a strict ordering, so is_sorted fails as soon as any neighbouring pair is out of
    // order. Essential classes carry death_simplex -1.
    const auto before = [](const Pair& a, const Pair& b) {
        if (a.dimension != b.dimension) return a.dimension < b.dimension;
        const bool a_essential = a.death_simplex < 0;
        const bool b_essential = b.death_simplex < 0;
        // Exactly one of the two is essential, so the finite one comes first: a precedes b only
        // when b is the essential one.
        if (a_essential != b_essential) return b_essential;
        // Two essentials are ordered by the simplex that created them, and two finite pairs by the
        // simplex that killed them.
        return a_essential ? a.birth_simplex < b.birth_simplex : a.death_simplex < b.death_simplex;
    };
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(), before));
}

// Three vertices and the three edges, with no triangle: the loop is never filled, so one essential
// 1-class remains.
SimplicialComplex hollowTriangle() {
    SimplicialComplex complex;
    for (const Simplex& s : {Simplex{0}, Simplex{1}, Simplex{2}, Simplex{0, 1}, Simplex{0, 2}, Simplex{1, 2}}) {
        complex.addSimplex(s);  // filtration = dimension
    }
    return complex;
}

// Mod-2 column addition works as a merge of two sorted index lists in which equal entries cancel.
// For example, {0,5,9} plus {1,5,7,11} drops 5 and gives {0,1,7,9,11}. Each case is run in both
// argument orders to check that the sum commutes.
TEST(SymmetricDifferenceSorted, MergesAndCancels) {
    struct Case {
        Sizes a, b, sum;
    };
    const std::vector<Case> cases = {
        {{}, {}, {}},
        {{1, 4}, {}, {1, 4}},
        {{}, {2}, {2}},
        {{0, 1}, {0, 2}, {1, 2}},
        {{1, 2, 3}, {1, 2, 3}, {}},
        {{0, 5, 9}, {1, 5, 7, 11}, {0, 1, 7, 9, 11}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::symmetricDifferenceSorted(c.a, c.b), c.sum);
        EXPECT_EQ(detail::symmetricDifferenceSorted(c.b, c.a), c.sum);
    }
}

// The equal-entry cases return false in both directions, so this is a strict order that std::sort
// can use.
TEST(SimplexFiltrationOrder, ValueThenDimensionThenVertices) {
    using E = std::pair<Simplex, double>;
    struct Case {
        E a, b;
        bool a_first;
    };
    const std::vector<Case> cases = {
        {{{0, 1}, 0.5}, {{2}, 1.0}, true},       // smaller value first, whatever the dimension
        {{{2}, 1.0}, {{0, 1}, 0.5}, false},
        {{{5}, 1.0}, {{0, 1}, 1.0}, true},       // same value: lower dimension first
        {{{0, 2}, 1.0}, {{1, 2}, 1.0}, true},    // then the vertex lists
        {{{0, 3}, 1.0}, {{0, 2}, 1.0}, false},
        {{{-3}, 1.0}, {{2}, 1.0}, true},         // ids compare as signed integers
        {{{0, 1}, 1.0}, {{0, 1}, 1.0}, false},   // equal entries: neither first
        {{{0, 1, 2}, 1.0}, {{0, 1, 2}, 1.0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::simplexFiltrationOrder(c.a, c.b), c.a_first)
            << c.a.first.toString() << " vs " << c.b.first.toString();
    }
}

TEST(IncrementalExactZ2, HollowTriangle) {
    IncrementalExactZ2 engine(2);
    engine.rebuildFromComplex(hollowTriangle());
    // Column 5 = {1, 2} meets pivot 2 (column 4), then pivot 1 (column 3), and vanishes.
    EXPECT_EQ(engine.columns(), (std::vector<Sizes>{{}, {}, {}, {0, 1}, {0, 2}, {}}));
    // -1 marks an empty column or a row owned by no column. lowOwner is the inverse of columnLow:
    // row 1 is the low of column 3 and row 2 is the low of column 4.
    EXPECT_EQ(engine.columnLow(), (std::vector<std::int32_t>{-1, -1, -1, 1, 2, -1}));
    EXPECT_EQ(engine.lowOwner(), (std::vector<std::int32_t>{-1, 3, 4, -1, -1, -1}));
    EXPECT_EQ(engine.columnAdditions(), 2u);
    EXPECT_EQ(engine.lastFiltration(), 1.0);

    const ExactPersistenceResult r = engine.snapshot();
    // Fields are read as dimension, birth, death, birth simplex, death simplex. Edge 3 kills
    // vertex 1 and edge 4 kills vertex 2. Vertex 0 and the reduced-to-empty column 5 stay
    // essential, which gives Betti numbers {1, 1}.
    EXPECT_EQ(fields(r.pairs), (std::vector<PairFields>{
                                   {0, 0.0, 1.0, 1, 3},
                                   {0, 0.0, 1.0, 2, 4},
                                   {0, 0.0, kInf, 0, -1},
                                   {1, 1.0, kInf, 5, -1},
                               }));
    EXPECT_EQ(r.betti_numbers, (Sizes{1, 1}));
    EXPECT_EQ(r.column_additions, 2u);

    // The one-shot form gives the same; max_dim 0 keeps the dimension-0 pairs.
    const ExactPersistenceResult once = computeExactPersistenceZ2(hollowTriangle(), 2);
    EXPECT_EQ(fields(once.pairs), fields(r.pairs));
    EXPECT_EQ(once.column_additions, 2u);
    // Lowering the dimension limit after the reduction changes what snapshot reports, and the
    // Betti vector shrinks to one entry.
    engine.setMaxDim(0);
    const ExactPersistenceResult low = engine.snapshot();
    EXPECT_EQ(fields(low.pairs), (std::vector<PairFields>{
                                     {0, 0.0, 1.0, 1, 3},
                                     {0, 0.0, 1.0, 2, 4},
                                     {0, 0.0, kInf, 0, -1},
                                 }));
    EXPECT_EQ(low.betti_numbers, (Sizes{1}));
}

// An empty engine still reports one Betti entry, {0}, and no additions.
TEST(IncrementalExactZ2, EmptyAndSingleVertex) {
    IncrementalExactZ2 engine(2);
    ExactPersistenceResult r = engine.snapshot();
    EXPECT_TRUE(r.pairs.empty());
    EXPECT_EQ(r.betti_numbers, (Sizes{0}));
    EXPECT_EQ(r.column_additions, 0u);
    EXPECT_EQ(engine.lastFiltration(), -kInf);
    EXPECT_TRUE(computeExactPersistenceZ2(SimplicialComplex(), 2).pairs.empty());

    ASSERT_TRUE(engine.addSimplex({0}, 0.0));
    r = engine.snapshot();
    EXPECT_EQ(fields(r.pairs), (std::vector<PairFields>{{0, 0.0, kInf, 0, -1}}));
    EXPECT_EQ(r.betti_numbers, (Sizes{1}));
}

// Two vertices joined by one edge. The finite pair is dropped only when its death is positive and
// its lifetime is short: 1e-6 after 0.5 is cut, while 0.01 survives. Pairs dying at or below 0 are
// kept even with zero length, and the essential class of vertex 0 is always reported.
TEST(IncrementalExactZ2, LifetimeCut) {
    struct Case {
        double vertices, edge;
        bool pair_kept;
    };
    const std::vector<Case> cases = {
        {0.0, 0.0, true},  // dies at 0: kept whatever its lifetime
        {0.5, 0.5, false},
        {0.5, 0.500001, false},
        {0.5, 0.51, true},
        {-1.0, -1.0, true},
        {-1.0, -0.999999, true},
    };
    for (const Case& c : cases) {
        IncrementalExactZ2 engine(1);
        engine.addSimplex({0}, c.vertices);
        engine.addSimplex({1}, c.vertices);
        engine.addSimplex({0, 1}, c.edge);
        std::vector<PairFields> expected;
        // The edge at index 2 has column {0,1} with low 1, so vertex 1, the later-added one, is
        // the one it kills.
        if (c.pair_kept) expected.emplace_back(0, c.vertices, c.edge, 1, 2);
        expected.emplace_back(0, c.vertices, kInf, 0, -1);
        EXPECT_EQ(fields(engine.snapshot().pairs), expected) << c.vertices << " " << c.edge;
    }
}

// Going back by more than the slack is refused with a false return, not an exception, and nothing
// is stored.
TEST(IncrementalExactZ2, FiltrationGoingBack) {
    IncrementalExactZ2 engine(1);
    ASSERT_TRUE(engine.addSimplex({0}, 1.0));
    EXPECT_FALSE(engine.addSimplex({1}, 0.5));
    EXPECT_EQ(engine.numSimplices(), 1u);
    EXPECT_FALSE(engine.indexOf({1}).has_value());

    // Within the 1e-12 slack: accepted, the largest value stays.
    EXPECT_TRUE(engine.addSimplex({1}, 1.0 - 1e-13));
    // An accepted value slightly lower than the last one does not lower lastFiltration.
    EXPECT_EQ(engine.lastFiltration(), 1.0);
    EXPECT_EQ(engine.indexOf({1}), 1u);
}

TEST(IncrementalExactZ2, DeathWithinTheSlackBeforeBirth) {
    // An edge a hair below its vertex (and at most 0, so the lifetime cut does
    // not apply): the pair would die before it is born, so it is reported
    // neither as a pair nor as an essential class.
    IncrementalExactZ2 engine(1);
    // 1e-13 to -5e-14 steps back by 1.5e-13, which is inside the 1e-12 slack. The edge's low is
    // then vertex 1, so vertex 1 gets a death below its birth.
    engine.addSimplex({0}, -1.0);
    engine.addSimplex({1}, 1e-13);
    EXPECT_TRUE(engine.addSimplex({0, 1}, -5e-14));
    EXPECT_EQ(engine.columnLow()[2], 1);
    EXPECT_EQ(fields(engine.snapshot().pairs), (std::vector<PairFields>{{0, -1.0, kInf, 0, -1}}));
}

// Boundaries hold only faces that the engine has already accepted, so a partial simplex is
// accepted, not refused.
TEST(IncrementalExactZ2, RepeatedAndPartialSimplices) {
    IncrementalExactZ2 engine(1);
    engine.addSimplex({0}, 0.0);
    // The face [1] was never accepted: the boundary holds [0] alone, so [0]
    // dies at the edge and nothing is born for [1].
    ASSERT_TRUE(engine.addSimplex({0, 1}, 1.0));
    EXPECT_EQ(engine.columns()[1], (Sizes{0}));
    ExactPersistenceResult before = engine.snapshot();
    EXPECT_EQ(fields(before.pairs), (std::vector<PairFields>{{0, 0.0, 1.0, 0, 1}}));

    // Accepting it again changes nothing, even at another value.
    EXPECT_TRUE(engine.addSimplex({0, 1}, 1.0));
    EXPECT_TRUE(engine.addSimplex({0}, 5.0));
    EXPECT_EQ(engine.numSimplices(), 2u);
    EXPECT_EQ(engine.lastFiltration(), 1.0);
    EXPECT_EQ(fields(engine.snapshot().pairs), fields(before.pairs));
}

// Refusals throw std::invalid_argument in a fixed order: empty simplex first, then negative
// vertices, then a non-finite value, and only after that the step-back and membership checks. Each
// case below has two faults, so the message shows which check runs first. No refusal changes the
// engine's state.
TEST(IncrementalExactZ2, RefusedInputInCheckOrder) {
    IncrementalExactZ2 engine(1);
    engine.addSimplex({0}, 2.0);
    const std::string empty = "exact persistence simplex must be non-empty";
    const std::string negative = "exact persistence simplex vertices must be non-negative";
    const std::string finite = "exact persistence filtration must be finite";
    struct Case {
        Simplex simplex;
        double value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Simplex(), kNaN, empty},
        {Simplex(), 0.0, empty},
        {{-1, 3}, kInf, negative},
        {{-1}, -5.0, negative},  // checked before the step back
        {{3}, kNaN, finite},
        {{3}, kInf, finite},
        {{3}, -kInf, finite},
        {{0}, kNaN, finite},  // checked before membership
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorText<std::invalid_argument>([&] { engine.addSimplex(c.simplex, c.value); }), c.text);
    }
    EXPECT_EQ(engine.numSimplices(), 1u);
    EXPECT_EQ(engine.lastFiltration(), 2.0);
}

// clear resets the simplices, columns, counters and lastFiltration but keeps the dimension limit
// set by setMaxDim.
TEST(IncrementalExactZ2, ClearKeepsMaxDim) {
    IncrementalExactZ2 engine(0);
    engine.rebuildFromComplex(hollowTriangle());
    engine.setMaxDim(1);
    engine.clear();
    EXPECT_EQ(engine.numSimplices(), 0u);
    EXPECT_EQ(engine.columnAdditions(), 0u);
    EXPECT_EQ(engine.lastFiltration(), -kInf);
    EXPECT_EQ(engine.maxDim(), 1u);
    EXPECT_TRUE(engine.columns().empty() && engine.columnLow().empty() && engine.lowOwner().empty());
    EXPECT_FALSE(engine.indexOf({0}).has_value());
    EXPECT_TRUE(engine.addSimplex({0}, -3.0));  // the old values no longer hold it back
}

TEST(IncrementalExactZ2, RebuildPlacesCofacesBelowTheirFaces) {
    // The edge has a smaller value than its vertices: it comes first and its
    // boundary is empty, so it creates an essential 1-class.
    SimplicialComplex complex;
    // Insertion order is irrelevant here: the rebuild sorts the simplices by value, then
    // dimension, then vertices. The two tied vertices come out as {0} then {1}.
    complex.addSimplexWithFiltration({1}, 2.0);
    complex.addSimplexWithFiltration({0}, 2.0);
    complex.addSimplexWithFiltration({0, 1}, 1.0);
    IncrementalExactZ2 engine(1);
    // The rebuild discards everything accepted before it, so {7} is gone and only three simplices
    // remain.
    engine.addSimplex({7}, 0.0);  // replaced by the rebuild
    engine.rebuildFromComplex(complex);
    ASSERT_EQ(engine.numSimplices(), 3u);
    EXPECT_EQ(engine.simplices()[0].first, (Simplex{0, 1}));
    EXPECT_EQ(engine.simplices()[1].first, (Simplex{0}));
    EXPECT_EQ(engine.simplices()[2].first, (Simplex{1}));
    EXPECT_TRUE(engine.columns()[0].empty());
    EXPECT_EQ(fields(engine.snapshot().pairs), (std::vector<PairFields>{
                                                   {0, 2.0, kInf, 1, -1},
                                                   {0, 2.0, kInf, 2, -1},
                                                   {1, 1.0, kInf, 0, -1},
                                               }));
}

// Random face-closed complexes on a few vertices, in an insertion order that
// puts faces first, with non-decreasing values (ties, tiny steps under the
// lifetime cut and ordinary steps).
std::vector<ReferenceEntry> randomFiltration(std::mt19937& rng, int vertex_count, std::size_t picks) {
    std::vector<ReferenceEntry> entries;
    const auto present = [&](const std::vector<int>& s) {
        return std::any_of(entries.begin(), entries.end(), [&](const ReferenceEntry& e) { return e.vertices == s; });
    };
    double value = 0.0;
    std::vector<int> pool(static_cast<std::size_t>(vertex_count));
    for (int v = 0; v < vertex_count; ++v) pool[static_cast<std::size_t>(v)] = v;
    for (std::size_t a = 0; a < picks; ++a) {
        // A random simplex of up to four vertices, added with its missing
        // faces, smaller ones first.
        std::shuffle(pool.begin(), pool.end(), rng);
        const unsigned size = 1 + rng() % 4;
        for (unsigned k = 1; k <= size; ++k) {
            // Subsets are enumerated by bit mask, once for each popcount k from 1 to size. All
            // k-subsets are visited before any (k+1)-subset, so faces always precede their
            // cofaces.
            for (unsigned mask = 1; mask < (1u << size); ++mask) {
                if (static_cast<unsigned>(__builtin_popcount(mask)) != k) continue;
                std::vector<int> s;
                for (unsigned b = 0; b < size; ++b) {
                    if (mask & (1u << b)) s.push_back(pool[b]);
                }
                std::sort(s.begin(), s.end());
                // The linear scan over entries skips faces already added by an earlier pick, so
                // each simplex appears exactly once.
                if (present(s)) continue;
                const unsigned step = rng() % 4;
                // One step in four is a tie and one is 3e-6, small enough to fall under the
                // lifetime cut. The other two are 0.25, 0.5 or 0.75, and rng is drawn a second
                // time only in those cases.
                value += step == 0 ? 0.0 : step == 1 ? 3e-6 : 0.25 * static_cast<double>(1 + rng() % 3);
                entries.push_back({s, value});
            }
        }
    }
    return entries;
}

// After each single insertion, the engine's pairs, Betti numbers and column-addition count must
// equal those of a fresh plain reduction of the same prefix. Trials cycle through max_dim 0 to 3
// and vertex counts 5 to 8.
TEST(IncrementalExactZ2, EveryPrefixMatchesThePlainReduction) {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 40; ++trial) {
        const std::vector<ReferenceEntry> entries = randomFiltration(rng, 5 + trial % 4, 14);
        const std::size_t max_dim = trial % 4;
        IncrementalExactZ2 engine(max_dim);
        std::vector<ReferenceEntry> prefix;
        for (const ReferenceEntry& e : entries) {
            ASSERT_TRUE(engine.addSimplex(Simplex(e.vertices), e.value));
            prefix.push_back(e);
            const auto expected = referencePersistence(prefix, max_dim);
            const ExactPersistenceResult r = engine.snapshot();
            ASSERT_EQ(asReference(r.pairs), expected.pairs) << "trial " << trial << " prefix " << prefix.size();
            ASSERT_EQ(r.betti_numbers, expected.betti);
            ASSERT_EQ(r.column_additions, expected.additions);
            expectEmissionOrder(r.pairs);
        }
    }
}

TEST(IncrementalExactZ2, ComplexInAnyInsertionOrderMatchesThePlainReduction) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<ReferenceEntry> entries = randomFiltration(rng, 7, 16);
        // The complex hears of the simplices in a shuffled order; the engine
        // sorts them by value, dimension and vertices, and so does the reference.
        std::vector<ReferenceEntry> shuffled = entries;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        SimplicialComplex complex;
        for (const ReferenceEntry& e : shuffled) complex.addSimplexWithFiltration(Simplex(e.vertices), e.value);
        // The tuple of value, vertex count and sorted vertex list reproduces
        // simplexFiltrationOrder. The simplices are distinct, so no ties remain and the reference
        // sees the same order as the engine.
        std::sort(entries.begin(), entries.end(), [](const ReferenceEntry& a, const ReferenceEntry& b) {
            return std::make_tuple(a.value, a.vertices.size(), a.vertices) <
                   std::make_tuple(b.value, b.vertices.size(), b.vertices);
        });
        const std::size_t max_dim = 2;
        const auto expected = referencePersistence(entries, max_dim);
        const ExactPersistenceResult r = computeExactPersistenceZ2(complex, max_dim);
        EXPECT_EQ(asReference(r.pairs), expected.pairs) << "trial " << trial;
        EXPECT_EQ(r.betti_numbers, expected.betti);
        EXPECT_EQ(r.column_additions, expected.additions);
    }
}

// Complexes and intervals from gudhi (see data/gen_exact_persistence.py).
TEST(IncrementalExactZ2, IntervalsMatchGudhi) {
    // Fixture rows are "complex <max_dim>" to open a case, "s <value> <vertices...>" for a
    // simplex, and any other tag followed by dimension, birth and death for an interval.
    struct Case {
        std::size_t max_dim = 0;
        std::vector<std::pair<Simplex, double>> simplices;
        std::vector<std::tuple<int, double, double>> intervals;
    };
    std::vector<Case> cases;
    for (const auto& row : trelk::testing::readFixture("exact_persistence_gudhi.txt")) {
        if (row[0] == "complex") {
            cases.emplace_back();
            cases.back().max_dim = std::stoul(row[1]);
        } else if (row[0] == "s") {
            std::vector<int> vertices;
            for (std::size_t k = 2; k < row.size(); ++k) vertices.push_back(std::stoi(row[k]));
            cases.back().simplices.emplace_back(Simplex(vertices), std::stod(row[1]));
        } else {
            cases.back().intervals.emplace_back(std::stoi(row[1]), std::stod(row[2]), std::stod(row[3]));
        }
    }
    // The count guards against a truncated or misparsed fixture silently shrinking the test.
    ASSERT_EQ(cases.size(), 30u);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        IncrementalExactZ2 engine(cases[c].max_dim);
        for (const auto& [simplex, value] : cases[c].simplices) ASSERT_TRUE(engine.addSimplex(simplex, value));
        const ExactPersistenceResult r = engine.snapshot();
        std::vector<std::tuple<int, double, double>> got;
        // Expected Betti numbers count only the infinite intervals of each dimension, starting
        // from a single zero entry as the engine reports for nothing.
        std::vector<std::size_t> betti(1, 0);
        for (const Pair& p : r.pairs) got.emplace_back(p.dimension, p.birth, p.death);
        for (const auto& [dim, birth, death] : cases[c].intervals) {
            if (death != kInf) continue;
            if (betti.size() <= static_cast<std::size_t>(dim)) betti.resize(static_cast<std::size_t>(dim) + 1, 0);
            ++betti[static_cast<std::size_t>(dim)];
        }
        // Pairs are compared as a sorted multiset of intervals, so the fixture's intervals must
        // already be in tuple order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, cases[c].intervals) << "complex " << c;
        // Finite pairs may lengthen the Betti vector beyond the last essential class.
        std::vector<std::size_t> essential = r.betti_numbers;
        while (essential.size() > betti.size() && essential.back() == 0) essential.pop_back();
        EXPECT_EQ(essential, betti) << "complex " << c;
    }
}

// The batch reduction must give the incremental engine's list pair for pair,
// in the same order, also when faces are missing or come late (no clearing).
TEST(ExactPersistenceZ2Batch, SameListAsTheIncrementalEngine) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 90; ++trial) {
        SimplicialComplex complex;
        // Every third trial draws one to four vertices from 0 to 6 with values 0 to 4, so faces
        // may be absent or have larger values than their cofaces.
        if (trial % 3 == 0) {
            // Arbitrary simplices at arbitrary values: faces missing or late.
            for (int k = 0; k < 60; ++k) {
                std::vector<int> s;
                for (std::size_t m = 1 + rng() % 4; m > 0; --m) s.push_back(static_cast<int>(rng() % 7));
                complex.addSimplexWithFiltration(Simplex(s), static_cast<double>(rng() % 5));
            }
        } else {
            // Face-closed; every third complex takes value 0 below some
            // dimension and arbitrary values from there on, so some faces of
            // that dimension come after their cofaces.
            const bool shuffled_values = trial % 3 == 1;
            // Simplices with at most shuffled_from vertices take value 0 and the rest take random
            // values 0 to 5. When shuffled_from is 0, every simplex gets a random value.
            const std::size_t shuffled_from = static_cast<std::size_t>(trial / 3) % 3;
            for (const ReferenceEntry& e : randomFiltration(rng, 6 + trial % 5, 18)) {
                double value = e.value;
                if (shuffled_values) {
                    value = e.vertices.size() <= shuffled_from ? 0.0 : static_cast<double>(rng() % 6);
                }
                complex.addSimplexWithFiltration(Simplex(e.vertices), value);
            }
        }
        // max_dim 5 exceeds every dimension present. Column-addition counts are not compared,
        // because the two reductions may differ there.
        for (std::size_t max_dim : {0u, 1u, 2u, 5u}) {
            const ExactPersistenceResult incremental = computeExactPersistenceZ2(complex, max_dim);
            const ExactPersistenceResult batch = computeExactPersistenceZ2Batch(complex, max_dim);
            ASSERT_EQ(fields(batch.pairs), fields(incremental.pairs)) << "trial " << trial << " max_dim " << max_dim;
            ASSERT_EQ(batch.betti_numbers, incremental.betti_numbers);
        }
    }
    EXPECT_TRUE(computeExactPersistenceZ2Batch(SimplicialComplex(), 2).pairs.empty());
    EXPECT_EQ(computeExactPersistenceZ2Batch(SimplicialComplex(), 2).betti_numbers, (Sizes{0}));
}

// Four vertices, six edges and four triangles without the solid: one component and one enclosed
// void, so the Betti numbers are {1, 0, 1}.
TEST(ExactPersistenceZ2Batch, HollowTetrahedron) {
    SimplicialComplex complex;
    const std::vector<int> v = {0, 1, 2, 3};
    for (int a : v) complex.addSimplex({a});
    for (int a : v)
        for (int b : v)
            if (a < b) complex.addSimplex({a, b});
    for (int a : v)
        for (int b : v)
            for (int c : v)
                if (a < b && b < c) complex.addSimplex({a, b, c});
    const ExactPersistenceResult incremental = computeExactPersistenceZ2(complex, 2);
    const ExactPersistenceResult batch = computeExactPersistenceZ2Batch(complex, 2);
    EXPECT_EQ(fields(batch.pairs), fields(incremental.pairs));
    EXPECT_EQ(batch.betti_numbers, (Sizes{1, 0, 1}));
    // The batch result must match the pairs while using strictly fewer column additions than the
    // incremental engine.
    EXPECT_LT(batch.column_additions, incremental.column_additions);
}

}  // namespace
