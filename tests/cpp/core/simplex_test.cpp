/*
 * Checks the algebra Simplex: construction turns any id list into a sorted, duplicate-free vertex
 * list, and dimension, text, indexing and hashing are pinned on small cases. The face enumerations
 * (kVertexSubsets, kFaces, faces, generateAllFaces) are compared with a brute-force subset order,
 * so they must list subsets with their left-out positions in ascending order. Boundary, face,
 * coface, star, link, join and meet results are fixed on hand-made examples. The overloads that
 * take a DeterminismContract must match the plain ones, except under STRICT, where they return an
 * empty value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/algebra/simplex.hpp"
#include "core/determinism/determinism_contract.hpp"
#include "simplex_printing.hpp"

namespace {

using trelk::algebra::Simplex;
using trelk::core::DeterminismContract;
using trelk::core::DeterminismLevel;
using List = std::vector<Simplex>;
using Ids = std::vector<int>;

// {3, 1, 3, 2} becomes [1, 2, 3] with dimension 2; the empty simplex and a single vertex both
// report dimension 0, since dimension is unsigned.
TEST(Simplex, CanonicalFormDimensionAndText) {
    const Simplex s{3, 1, 3, 2};
    EXPECT_EQ(s.vertices(), (Ids{1, 2, 3}));
    EXPECT_EQ(s.dimension(), 2u);
    EXPECT_EQ(Simplex(Ids{}).numVertices(), 0u);
    EXPECT_EQ(Simplex().dimension(), 0u);
    EXPECT_EQ(Simplex{7}.dimension(), 0u);
    EXPECT_EQ(Simplex(Ids{2, -5}).vertices(), (Ids{-5, 2}));
    EXPECT_EQ(Simplex().toString(), "[]");
    EXPECT_EQ((Simplex{2, 0, 1}).toString(), "[0, 1, 2]");
    EXPECT_EQ((Simplex{-3, 4}).toString(), "[-3, 4]");
    EXPECT_TRUE(s.contains(2));
    EXPECT_FALSE(s.contains(4));
    EXPECT_EQ(s[1], 2);
}

// at() checks bounds and throws out_of_range with a fixed message; computeFaceIndices(i) leaves
// out the vertex at position i, an index past the end leaves out nothing, and the empty simplex
// throws length_error.
TEST(Simplex, AtAndFaceIndices) {
    const Simplex s{1, 2};
    EXPECT_EQ(s.at(1), 2);
    try {
        (void)s.at(2);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Simplex index out of range");
    }
    EXPECT_THROW((void)Simplex().at(0), std::out_of_range);
    EXPECT_EQ(s.computeFaceIndices(5), (Ids{1, 2}));
    EXPECT_EQ(s.computeFaceIndices(0), (Ids{2}));
    EXPECT_THROW((void)Simplex().computeFaceIndices(0), std::length_error);
}

// The exact hash values are pinned, so any change in the hash formula shows here; the empty
// simplex hashes to 0.
TEST(Simplex, HashValues) {
    const Simplex::Hash hash;
    EXPECT_EQ(hash(Simplex()), 0u);
    EXPECT_EQ(hash(Simplex{0}), 0x9e3779b9u);
    EXPECT_EQ(hash(Simplex{0, 1}), 0x28cd94bfd1u);
    EXPECT_EQ(hash(Simplex{-1}), 0x9e3779b8u);
}

// Subset order by brute force: every m-subset of positions, ordered so that the
// left-out positions ascend lexicographically.
List subsetsByLeftOutPositions(const Ids& vertices, std::size_t m) {
    // Brute force over masks of n bits (n is at most 7 here), keeping masks with exactly m set
    // bits.
    const std::size_t n = vertices.size();
    std::vector<std::pair<Ids, Ids>> keyed;  // (left-out positions, subset)
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
        if (static_cast<std::size_t>(__builtin_popcount(mask)) != m) continue;
        Ids left_out, subset;
        for (std::size_t i = 0; i < n; ++i) ((mask >> i) & 1u ? subset : left_out).push_back(vertices[i]);
        Ids positions;
        for (std::size_t i = 0; i < n; ++i) {
            if (!((mask >> i) & 1u)) positions.push_back(static_cast<int>(i));
        }
        keyed.emplace_back(positions, subset);
    }
    // Pairs sort by left-out positions first; these are distinct, so the subset never breaks a
    // tie. For {10, 20, 30, 40} and m = 2, left-out {0, 1} gives {30, 40} first and {2, 3} gives
    // {10, 20} last.
    std::sort(keyed.begin(), keyed.end());
    List out;
    for (const auto& [positions, subset] : keyed) out.emplace_back(subset);
    return out;
}

// Sizes 0 to 7 with vertices -4, -1, 2 and so on; m = 0 and m > n must give no subsets, kFaces(k)
// must list the (k + 1)-subsets in the same order, and faces() must list the (n - 1)-subsets only
// when n is at least 2.
TEST(Simplex, SubsetOrderMatchesBruteForceEnumeration) {
    EXPECT_EQ(trelk::algebra::detail::kVertexSubsets(Simplex{10, 20, 30, 40}, 2),
              (List{{30, 40}, {20, 40}, {20, 30}, {10, 40}, {10, 30}, {10, 20}}));
    for (std::size_t n = 0; n <= 7; ++n) {
        Ids vertices;
        for (std::size_t i = 0; i < n; ++i) vertices.push_back(static_cast<int>(3 * i) - 4);
        const Simplex s(vertices);
        for (std::size_t m = 0; m <= n + 1; ++m) {
            const List expected = (m == 0 || m > n) ? List{} : subsetsByLeftOutPositions(vertices, m);
            EXPECT_EQ(trelk::algebra::detail::kVertexSubsets(s, m), expected) << "n=" << n << " m=" << m;
            if (m >= 1) {
                EXPECT_EQ(s.kFaces(m - 1), n == 0 ? List{} : expected) << "n=" << n << " m=" << m;
            }
        }
        EXPECT_EQ(s.faces(), n < 2 ? List{} : subsetsByLeftOutPositions(vertices, n - 1));
        EXPECT_EQ(trelk::algebra::generateAllFaces(s), s.faces());
    }
}

// Faces leave out positions in ascending order, so the triangle's first face drops vertex 0 and
// kFaces(0) lists the vertices in reverse.
TEST(Simplex, FacesAndBoundary) {
    const Simplex tri{0, 1, 2};
    EXPECT_EQ(tri.faces(), (List{{1, 2}, {0, 2}, {0, 1}}));
    EXPECT_TRUE(Simplex{5}.faces().empty());
    EXPECT_TRUE(Simplex().faces().empty());
    EXPECT_EQ(tri.kFaces(0), (List{{2}, {1}, {0}}));
    EXPECT_EQ(tri.kFaces(2), (List{tri}));
    EXPECT_TRUE(tri.kFaces(3).empty());
    EXPECT_TRUE(Simplex().kFaces(0).empty());

    // boundary(i) leaves out vertex i - 1 for i from 1 to the vertex count; 0 or a larger index
    // gives the empty simplex.
    const Simplex edge{4, 7};
    EXPECT_EQ(edge.boundary(0), Simplex());
    EXPECT_EQ(edge.boundary(3), Simplex());
    EXPECT_EQ(edge.boundary(1), (Simplex{7}));
    EXPECT_EQ(edge.boundary(2), (Simplex{4}));
    EXPECT_EQ(Simplex{4}.boundary(1), Simplex());

    // Removing an absent vertex gives the empty simplex; facesWithoutVertices keeps the order and
    // duplicates of its ids, and drops a face that would be empty; potentialCofaces skips ids
    // already present but repeats duplicate ids.
    EXPECT_EQ((Simplex{1, 2}).faceWithoutVertex(9), Simplex());
    EXPECT_EQ((Simplex{1, 2}).faceWithoutVertex(1), (Simplex{2}));
    EXPECT_EQ((Simplex{1, 5}).facesWithoutVertices({5, 1, 5}), (List{{1}, {5}, {1}}));
    EXPECT_TRUE(Simplex{4}.facesWithoutVertices({4}).empty());
    EXPECT_EQ((Simplex{2, 3}).potentialCofaces({2, 7, 7}), (List{{2, 3, 7}, {2, 3, 7}}));
    EXPECT_EQ((Simplex{2, 3}).potentialCofaces({-1}), (List{{-1, 2, 3}}));
}

// cofaces keeps the members containing the simplex, in member order, and the empty simplex is
// contained in all of them; kCofaces also filters by dimension, and isFaceOf holds for equal
// simplices.
TEST(Simplex, CofacesStarAndLink) {
    const List members = {{1, 2}, {0, 1, 3}, {1, 4, 5}, {2, 3}, {1}};
    EXPECT_EQ(Simplex{1}.cofaces(members), (List{{1, 2}, {0, 1, 3}, {1, 4, 5}, {1}}));
    EXPECT_EQ(Simplex().cofaces(members), members);
    EXPECT_EQ(Simplex{1}.kCofaces(2, members), (List{{0, 1, 3}, {1, 4, 5}}));
    EXPECT_TRUE(Simplex{1}.isFaceOf(Simplex{1}));
    EXPECT_TRUE(Simplex().isFaceOf(Simplex()));
    EXPECT_FALSE((Simplex{1, 6}).isFaceOf(Simplex{1}));

    // Ties keep the earliest member of greatest dimension.
    EXPECT_EQ(Simplex{1}.star({{1, 2}, {0, 1, 3}, {1, 4, 5}, {2, 3}}), (Simplex{0, 1, 3}));
    EXPECT_EQ(Simplex{1}.star({}), Simplex());
    EXPECT_EQ(Simplex{9}.star(members), Simplex());

    const List one = {{0, 1, 2, 5}};
    EXPECT_EQ((Simplex{1, 2}).link(one), (Simplex{2}));
    EXPECT_EQ(Simplex{1}.link(one), (Simplex{0, 1, 2, 5}));
    EXPECT_EQ((Simplex{1, 7}).link(one), Simplex());
}

TEST(Simplex, JoinAndMeet) {
    EXPECT_EQ((Simplex{1, 3}).join(Simplex{2, 3}), (Simplex{1, 2, 3}));
    EXPECT_EQ(trelk::algebra::join(Simplex{1, 3}, Simplex{2, 3}), (Simplex{1, 2, 3}));
    EXPECT_EQ((Simplex{1, 3}).meet(Simplex{2, 3}), (Simplex{3}));
    EXPECT_EQ((Simplex{1, 3}).meet(Simplex{2, 4}), Simplex());
}

// Each gated call must equal its plain counterpart, except under STRICT, where the result is a
// default-constructed value of the same type.
TEST(Simplex, GatedFormsEmptyUnderStrictOnly) {
    const Simplex s{1, 2, 3};
    const List members = {{1, 2, 3, 4}, {2, 3}};
    const Ids ids = {1, 9};
    auto check = [&](const DeterminismContract& c, bool refused) {
        auto expect = [&](auto gated, auto plain) {
            if (refused) {
                // decltype(gated){} is an empty Simplex or an empty list, depending on what the
                // call returns.
                EXPECT_EQ(gated, decltype(gated){});
            } else {
                EXPECT_EQ(gated, plain);
            }
        };
        expect(s.boundary(1, c), s.boundary(1));
        expect(s.faces(c), s.faces());
        expect(s.kFaces(1, c), s.kFaces(1));
        expect(s.faceWithoutVertex(2, c), s.faceWithoutVertex(2));
        expect(s.facesWithoutVertices(ids, c), s.facesWithoutVertices(ids));
        expect(s.potentialCofaces(ids, c), s.potentialCofaces(ids));
        expect(s.cofaces(members, c), s.cofaces(members));
        expect(s.kCofaces(3, members, c), s.kCofaces(3, members));
        expect(s.join(Simplex{7}, c), s.join(Simplex{7}));
        expect(s.meet(Simplex{3, 7}, c), s.meet(Simplex{3, 7}));
        expect(s.star(members, c), s.star(members));
        expect(s.link(members, c), s.link(members));
        // The plain results are all non-empty, so a refusal is visible.
        EXPECT_FALSE(s.link(members).empty());
    };
    check(DeterminismContract(DeterminismLevel::STRICT, "x"), true);
    for (auto level : {DeterminismLevel::NONE, DeterminismLevel::BASIC, DeterminismLevel::FULL}) {
        check(DeterminismContract(level, "x"), false);
    }
    // A default-constructed contract counts as non-strict.
    check(DeterminismContract(), false);
}

}  // namespace
