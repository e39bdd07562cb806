#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "persistence/compat/vr_standard.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "persistence/geometry/distinct_points.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::common::VRAlgorithm;
using trelk::common::VRConfig;
using trelk::testing::sortedPairs;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();

// `distinct` with copies of some of its points inserted at random places:
// point i gets extra[i % extra.size()] more copies.
std::vector<double> withCopies(const std::vector<double>& distinct, std::size_t dim,
                               const std::vector<std::size_t>& extra, unsigned seed) {
    const std::size_t n = distinct.size() / dim;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i) order.insert(order.end(), 1 + extra[i % extra.size()], i);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    std::vector<double> points;
    for (const std::size_t i : order) points.insert(points.end(), distinct.begin() + i * dim, distinct.begin() + (i + 1) * dim);
    return points;
}

TEST(DistinctPoints, KeepsTheFirstCopyOfEachPointInOrder) {
    struct Case {
        std::string name;
        std::vector<double> points;
        std::size_t dim;
    };
    const Case cases[] = {
        {"no repeats", {0, 0, 1, 0, 0, 1}, 2},
        {"one point", {5, 5}, 2},
        {"all equal", std::vector<double>(10, 0.25), 2},
        {"signed zeros are equal", {0.0, 1.0, -0.0, 1.0, 0.0, -1.0}, 2},
        {"last coordinate differs", {1, 2, 3, 1, 2, 4, 1, 2, 3, 1, 2, 4}, 3},
        {"first coordinate differs", {1, 2, 0, 2, 1, 2}, 2},
        {"shuffled copies", withCopies(trelk::testing::uniformCloud(7, 3, 1), 3, {0, 3, 1, 9}, 2), 3},
    };
    for (const Case& c : cases) {
        const std::size_t n = c.points.size() / c.dim;
        // Brute force: point i is kept when no earlier point equals it.
        std::vector<double> kept;
        std::vector<std::size_t> copies;
        std::vector<std::size_t> slot(n);  // position among the kept points
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t first = i;
            for (std::size_t j = 0; j < i && first == i; ++j) {
                if (std::equal(c.points.begin() + i * c.dim, c.points.begin() + (i + 1) * c.dim,
                               c.points.begin() + j * c.dim)) {
                    first = j;
                }
            }
            if (first == i) {
                slot[i] = copies.size();
                kept.insert(kept.end(), c.points.begin() + i * c.dim, c.points.begin() + (i + 1) * c.dim);
                copies.push_back(0);
            }
            ++copies[slot[first]];
        }

        const geometry::DistinctPoints distinct(view(c.points), c.dim);
        const auto got = distinct.points();
        ASSERT_EQ(std::vector<double>(got.begin(), got.end()), kept) << c.name;
        for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(distinct.copies(i), copies[i]) << c.name << " " << i;
        EXPECT_EQ(distinct.merged(), kept.size() < c.points.size()) << c.name;
        // Without repeats the caller's buffer is used as it is.
        if (!distinct.merged()) {
            EXPECT_EQ(got.data, c.points.data()) << c.name;
        }
    }
}

TEST(CoincidentPoints, PathsReportTheDiagramWithoutTheCopies) {
    // Every strategy that reduces coordinates directly (small-input and
    // standard paths): the pairs of a cloud with copies are those of the
    // explicit complex of the whole cloud, zero-length pairs left out, and
    // exactly those of the cloud without its copies.
    struct Case {
        std::size_t n;
        std::size_t dim;
        double radius;
        int maxDim;
        VRAlgorithm algorithm;
    };
    const Case cases[] = {
        {30, 2, 0.3, 2, VRAlgorithm::AUTO},       // small-input path
        {30, 2, 0.3, 2, VRAlgorithm::STANDARD},   // sparse neighbour rows
        {12, 3, kInf, 2, VRAlgorithm::AUTO},      // no threshold
        {12, 3, kInf, 2, VRAlgorithm::STANDARD},  // condensed matrix
        {30, 2, 0.0, 1, VRAlgorithm::STANDARD},   // only the copies are joined
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.n) + " points, radius " + std::to_string(c.radius) +
                                 ", algorithm " + std::to_string(static_cast<int>(c.algorithm));
        const std::vector<double> distinct = trelk::testing::uniformCloud(c.n, c.dim, 30 + static_cast<unsigned>(c.n));
        const std::vector<double> cloud = withCopies(distinct, c.dim, {0, 2, 0, 1, 5}, 7);
        VRConfig config;
        config.algorithm = c.algorithm;
        config.max_dim = static_cast<std::uint64_t>(c.maxDim);
        config.max_radius = c.radius;
        const std::vector<Pair> got = sortedPairs(computeVrPersistenceFast(view(cloud), c.dim, config));
        const std::vector<Pair> without = sortedPairs(computeVrPersistenceFast(view(distinct), c.dim, config));
        trelk::testing::expectSamePairs(without, got);

        const int n = static_cast<int>(cloud.size() / c.dim);
        auto reference = trelk::testing::referenceRipsPersistence(
            trelk::testing::condensedDistances(cloud, static_cast<int>(c.dim)), n, c.maxDim,
            std::isinf(c.radius) ? std::numeric_limits<double>::max() : c.radius);
        std::erase_if(reference.pairs, [](const Pair& p) { return p.birth == p.death; });
        trelk::testing::sortPairs(reference.pairs);
        // The small-input path measures with fused multiply-adds: within an ulp or so.
        SCOPED_TRACE(what);
        trelk::testing::expectSamePairs(reference.pairs, got, 1e-12);
    }
}

TEST(CoincidentPoints, ManyCopiesOfOnePointCostNothing) {
    VRConfig config;
    config.max_dim = 2;
    config.max_radius = kInf;
    // Five copies: reduced as they are, they would give the 6 + 4 zero-length
    // pairs of the complete complex at radius 0; merged, one point remains.
    const std::vector<Pair> one{Pair{0.0, kInf, 0, -1, -1}};
    const std::vector<double> five(10, 0.25);
    for (const VRAlgorithm algorithm : {VRAlgorithm::AUTO, VRAlgorithm::STANDARD}) {
        config.algorithm = algorithm;
        ASSERT_NO_FATAL_FAILURE(trelk::testing::expectSamePairs(one, computeVrPersistenceFast(view(five), 2, config)));
    }
    // So 5000 copies cost what one point costs (the complete complex on them
    // has 2e10 tetrahedra).
    const std::vector<double> many(5000 * 3, -1.5);
    config.algorithm = VRAlgorithm::AUTO;
    trelk::testing::expectSamePairs(one, computeVrPersistenceFast(view(many), 3, config));
}

}  // namespace
