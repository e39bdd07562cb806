/*
 * Checks the distance-matrix builders against a per-pair reference. The tiled, NUMA-aware,
 * hierarchical and row-filling double-precision variants must reproduce that reference bit for
 * bit, with squares summed in coordinate order. Tile sizes and node counts include degenerate
 * ones. It also fixes the reported cache figures, compares against numpy fixture data, lists
 * inputs that must give an empty result, and checks the float32 variant, which returns squared
 * distances and accepts non-finite coordinates.
 */
#include "persistence/geometry/distance_matrices.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "persistence/text_fixture.hpp"

namespace {

namespace tp = trelk::persistence;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Builder = std::function<std::vector<double>(const std::vector<double>&, std::uint64_t, std::uint64_t)>;

// Every way of calling the three double-precision variants that must give the
// same matrix.
std::vector<std::pair<std::string, Builder>> allBuilders(std::uint64_t n) {
    std::vector<std::pair<std::string, Builder>> out;
    // Includes 0, 1, a size past n and a near-maximal value, and each must still yield the same
    // matrix as the rest.
    for (const std::uint64_t tile : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{16},
                                     std::uint64_t{512}, n + 3, std::numeric_limits<std::uint64_t>::max() - 1}) {
        out.emplace_back("tiled/" + std::to_string(tile), [tile](const auto& p, auto dim, auto count) {
            return tp::computeDistanceMatrixTiled(p, dim, count, tile);
        });
    }
    // Node counts include negative, zero and more nodes than points.
    for (const std::int32_t nodes : {-3, 0, 1, 2, 3, 5, static_cast<std::int32_t>(n) + 4}) {
        out.emplace_back("numa/" + std::to_string(nodes), [nodes](const auto& p, auto dim, auto count) {
            return tp::computeDistanceMatrixNumaAware(p, dim, count, nodes);
        });
    }
    out.emplace_back("hierarchical", [](const auto& p, auto dim, auto count) {
        return tp::computeDistanceMatrixHierarchical(p, dim, count);
    });
    // The row forms, rows laid end to end; a refusal must leave no rows.
    const auto flatten = [](bool filled, const std::vector<std::vector<double>>& rows) {
        std::vector<double> flat;
        EXPECT_EQ(filled, !rows.empty());
        for (const auto& row : rows) {
            EXPECT_EQ(row.size(), rows.size());
            flat.insert(flat.end(), row.begin(), row.end());
        }
        return flat;
    };
    for (const std::uint64_t tile : {std::uint64_t{0}, std::uint64_t{7}}) {
        // The rows start non-empty, so a refusal that left the old contents in place fails
        // flatten's check.
        out.emplace_back("rows tiled/" + std::to_string(tile), [tile, flatten](const auto& p, auto dim, auto count) {
            std::vector<std::vector<double>> rows{{1.0}};  // replaced
            const bool filled = tp::geometry::fillDistanceRowsTiled(p, dim, count, tile, rows);
            return flatten(filled, rows);
        });
    }
    for (const std::int32_t nodes : {1, 2, 3}) {
        out.emplace_back("rows numa/" + std::to_string(nodes), [nodes, flatten](const auto& p, auto dim, auto count) {
            std::vector<std::vector<double>> rows{{1.0}};
            const bool filled = tp::geometry::fillDistanceRowsNumaAware(p, dim, count, nodes, rows);
            return flatten(filled, rows);
        });
    }
    return out;
}

// Squared distance of points i and j, squares added in coordinate order.
template <typename T>
T squaredDistance(const std::vector<T>& p, std::uint64_t dim, std::uint64_t i, std::uint64_t j) {
    T s = 0;
    for (std::uint64_t k = 0; k < dim; ++k) {
        const T d = p[i * dim + k] - p[j * dim + k];
        const T sq = d * d;
        s = s + sq;
    }
    return s;
}

// Straightforward reference: every ordered pair on its own.
std::vector<double> bruteForce(const std::vector<double>& p, std::uint64_t dim, std::uint64_t n) {
    std::vector<double> out(n * n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // The diagonal is set to 0 rather than computed. Entries (i,j) and (j,i) agree because
        // each difference is squared before summing.
        for (std::uint64_t j = 0; j < n; ++j) out[i * n + j] = i == j ? 0.0 : std::sqrt(squaredDistance(p, dim, i, j));
    }
    return out;
}

// Deterministic for a given seed, with coordinates uniform in [-scale, scale).
std::vector<double> randomCloud(std::uint64_t n, std::uint64_t dim, unsigned seed, double scale) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> p(n * dim);
    for (auto& x : p) x = u(gen);
    return p;
}

// Compares bytes, so it is stricter than ==: 0.0 and -0.0 differ, and matching NaN bits compare
// equal.
bool bitIdentical(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(DistanceMatrices, FixedFigures) {
    // The test expects these exact figures: 32 KiB, 256 KiB, 8 MiB and a tile of 512.
    const tp::CacheSizes c = tp::detectCacheSizes();
    EXPECT_EQ(c.l1_bytes, 32768u);
    EXPECT_EQ(c.l2_bytes, 262144u);
    EXPECT_EQ(c.l3_bytes, 8388608u);
    EXPECT_EQ(tp::getOptimalTileSize(), 512u);
}

TEST(DistanceMatrices, ThreePointsOnALine) {
    const std::vector<double> p = {0.0, 3.0, 7.0};
    const std::vector<double> expected = {0, 3, 7, 3, 0, 4, 7, 4, 0};
    for (const auto& [name, build] : allBuilders(3)) EXPECT_EQ(build(p, 1, 3), expected) << name;
    // The float variant returns squares: 3² = 9, 7² = 49 and 4² = 16.
    EXPECT_EQ(tp::computeDistanceMatrixTiledF32({0.f, 3.f, 7.f}, 1, 3),
              (std::vector<float>{0, 9, 49, 9, 0, 16, 49, 16, 0}));
}

TEST(DistanceMatrices, AllVariantsBitIdenticalToBruteForce) {
    // Sizes around the vector width and the tile edges, one cloud beyond the
    // hierarchical outer block (1024), dimensions that exercise short and
    // long coordinate loops, and a cloud near the coordinate bound.
    struct Case {
        std::uint64_t n, dim;
        double scale;
    };
    // The last case uses coordinates up to sqrt(DBL_MAX/4)/4, about 0.71 of the refusal bound
    // sqrt(DBL_MAX/2)/4 used below.
    for (const Case& c : {Case{1, 3, 1.0}, Case{2, 1, 1.0}, Case{17, 5, 1.0}, Case{37, 1, 100.0},
                          Case{300, 9, 1e-3}, Case{530, 2, 1.0}, Case{1500, 3, 1.0},
                          Case{40, 4, std::sqrt(DBL_MAX / 4.0) / 4.0}}) {
        // Seeds differ per case, e.g. 17 * 31 + 5 = 532.
        const auto p = randomCloud(c.n, c.dim, static_cast<unsigned>(c.n * 31 + c.dim), c.scale);
        const auto expected = bruteForce(p, c.dim, c.n);
        for (const auto& [name, build] : allBuilders(c.n)) {
            // The prefix test also matches "tiled/16", "tiled/1503" and the near-maximal tile, so
            // at n = 1500 only tiles 0, 7 and 512 run in this form.
            if (c.n == 1500 && name.rfind("tiled/1", 0) == 0) continue;  // tile edge 1: slow, covered by smaller n
            EXPECT_TRUE(bitIdentical(build(p, c.dim, c.n), expected)) << name << " n=" << c.n << " dim=" << c.dim;
        }
    }
}

TEST(DistanceMatrices, MatchNumpy) {
    // gen_distance_matrices.py: numpy's sqrt(((X[:,None]-X[None])**2).sum(-1))
    // sums short rows in order (bit-identical up to dimension 7), longer ones
    // pairwise (within an ulp); float32 squared sums within 1e-6 relative.
    const auto lines = trelk::testing::readTaggedFixture("distance_matrices_numpy.txt");
    // Each case takes three lines: points carrying n and dim as arguments, double distances, and
    // float32 squared distances.
    ASSERT_EQ(lines.size() % 3, 0u);
    ASSERT_FALSE(lines.empty());
    for (std::size_t c = 0; c < lines.size(); c += 3) {
        const std::uint64_t n = lines[c].arg(0), dim = lines[c].arg(1);
        const auto points = lines[c].reals();
        const auto expected = lines[c + 1].reals();
        const auto got = tp::computeDistanceMatrixTiled(points, dim, n, 0);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t e = 0; e < got.size(); ++e) {
            if (dim <= 7) {
                ASSERT_EQ(got[e], expected[e]) << "dim " << dim << " entry " << e;
            } else {
                // Allows a difference of at most one step from the expected value up to the next
                // representable double.
                ASSERT_LE(std::fabs(got[e] - expected[e]), std::nextafter(expected[e], kInf) - expected[e])
                    << "dim " << dim << " entry " << e;
            }
        }
        const std::vector<float> pf(points.begin(), points.end());
        const auto expected_f32 = lines[c + 2].reals();
        const auto got_f32 = tp::computeDistanceMatrixTiledF32(pf, dim, n);
        ASSERT_EQ(got_f32.size(), expected_f32.size());
        // The tolerance is relative, so a zero diagonal entry must come out exactly 0.
        for (std::size_t e = 0; e < got_f32.size(); ++e)
            ASSERT_NEAR(got_f32[e], expected_f32[e], 1e-6 * expected_f32[e]) << "dim " << dim << " entry " << e;
    }
}

TEST(DistanceMatrices, RefusedInputsGiveEmptyMatrices) {
    // Two points (b, -b) and (-b, b) differ by 2b in each coordinate, each square being DBL_MAX/8,
    // so their sum DBL_MAX/4 stays finite. Anything beyond b in magnitude is refused.
    const double bound = std::sqrt(DBL_MAX / 2.0) / 4.0;
    struct Case {
        std::string what;
        std::vector<double> points;
        std::uint64_t dim, n;
    };
    // The overflow case gives 2^33 * 2^31 = 2^64, which wraps to 0 in 64 bits.
    const std::vector<Case> refused = {
        {"dim 0", {}, 0, 2},
        {"n 0", {}, 2, 0},
        {"size mismatch", {1, 2, 3}, 2, 2},
        {"dim*n overflows", {1, 2}, std::uint64_t{1} << 33, std::uint64_t{1} << 31},
        {"+inf", {0, 1, kInf, 2}, 2, 2},
        {"-inf", {0, 1, -kInf, 2}, 2, 2},
        {"NaN", {0, kNaN, 1, 2}, 2, 2},
        {"above bound", {0, 0, std::nextafter(bound, kInf), 0}, 2, 2},
        {"below -bound", {0, 0, 0, -std::nextafter(bound, kInf)}, 2, 2},
    };
    for (const Case& c : refused) {
        for (const auto& [name, build] : allBuilders(c.n)) EXPECT_TRUE(build(c.points, c.dim, c.n).empty()) << c.what << " " << name;
    }
    // The bound itself is accepted and every sum stays finite.
    const auto at_bound = tp::computeDistanceMatrixHierarchical({bound, -bound, -bound, bound}, 2, 2);
    ASSERT_EQ(at_bound.size(), 4u);
    EXPECT_TRUE(std::isfinite(at_bound[1]));
}

TEST(DistanceMatricesF32, SquaredValuesAndLimits) {
    // Longer buffers are accepted; the extra values are ignored.
    EXPECT_EQ(tp::computeDistanceMatrixTiledF32({1.f, 1.f, 4.f, 5.f, 99.f}, 2, 2),
              (std::vector<float>{0.f, 25.f, 25.f, 0.f}));
    // Dimension 0 gives an n by n matrix of zeros, but n = 2^31 (an n*n of 2^62) and dim*n = 2^70
    // are refused.
    EXPECT_EQ(tp::computeDistanceMatrixTiledF32({}, 0, 3), std::vector<float>(9, 0.f));
    EXPECT_TRUE(tp::computeDistanceMatrixTiledF32({1.f}, 1, 0).empty());
    EXPECT_TRUE(tp::computeDistanceMatrixTiledF32({}, 0, std::uint64_t{1} << 31).empty());
    EXPECT_TRUE(tp::computeDistanceMatrixTiledF32({1.f, 2.f, 3.f}, 2, 2).empty());
    EXPECT_TRUE(tp::computeDistanceMatrixTiledF32({1.f}, std::uint64_t{1} << 40, std::uint64_t{1} << 30).empty());

    // Non-finite coordinates are accepted; the diagonal is computed too.
    const float inf = std::numeric_limits<float>::infinity();
    // For the point at infinity, inf - inf is NaN, which is why m[3] is NaN while m[0] is 0.
    const auto m = tp::computeDistanceMatrixTiledF32({0.f, inf}, 1, 2);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], 0.f);
    EXPECT_EQ(m[1], inf);
    EXPECT_EQ(m[2], inf);
    EXPECT_TRUE(std::isnan(m[3]));

    // Every ordered pair against a float brute force, past the vector width.
    const std::uint64_t n = 45, dim = 6;
    const auto pd = randomCloud(n, dim, 9, 3.0);
    const std::vector<float> p(pd.begin(), pd.end());
    const auto got = tp::computeDistanceMatrixTiledF32(p, dim, n);
    ASSERT_EQ(got.size(), n * n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Compared exactly with the float reference, with no square root applied.
        for (std::uint64_t j = 0; j < n; ++j) ASSERT_EQ(got[i * n + j], squaredDistance(p, dim, i, j)) << i << "," << j;
    }
}

}  // namespace
