// The spatial hash at the edges of the float range: NaN, infinite and huge
// coordinates and a NaN cell size go through no undefined conversion (run
// under -fsanitize=float-cast-overflow) and land in reproducible cells. The
// ordinary queries are checked against a brute-force model in the Python tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sheaf/parallel/stalk_spatial_hash.hpp"

namespace {

using trelk::sheaf::Point;
using trelk::sheaf::parallel::StalkSpatialHash;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

TEST(StalkSpatialHash, ExtremeCoordinatesFindThemselves) {
    const std::vector<Point> extremes = {
        {kNan, 0.5f, 0.5f},  {0.5f, kNan, kNan},  {kInf, -kInf, 0.5f}, {kMax, -kMax, 1e30f},
        {3e9f, -3e9f, 0.5f}, {-2147483648.0f, 0.5f, 0.5f},
    };
    for (const float cell_size : {1.0f, 1e-6f, 1e30f}) {
        for (std::size_t i = 0; i < extremes.size(); ++i) {
            StalkSpatialHash hash(cell_size);
            hash.insertStalk(static_cast<int>(i), extremes[i]);
            hash.insertStalk(100, {0.5f, 0.5f, 0.5f});
            const std::vector<int> found = hash.getNearbyStalks(extremes[i]);
            EXPECT_NE(std::find(found.begin(), found.end(), static_cast<int>(i)), found.end())
                << "point " << i << " cell size " << cell_size;
        }
    }
}

TEST(StalkSpatialHash, NanCoordinatesShareOneCell) {
    StalkSpatialHash hash(1.0f);
    hash.insertStalk(1, {kNan, 5.5f, 5.5f});
    hash.insertStalk(2, {-kNan, 5.5f, 5.5f});
    EXPECT_EQ(hash.getNearbyStalks({kNan, 5.5f, 5.5f}), (std::vector<int>{1, 2}));
    EXPECT_TRUE(hash.getNearbyStalks({0.5f, 5.5f, 5.5f}).empty());
}

TEST(StalkSpatialHash, NanCellSizePutsEverythingInOneCell) {
    StalkSpatialHash hash(kNan);
    hash.insertStalk(1, {0.0f, 0.0f, 0.0f});
    hash.insertStalk(2, {1e6f, -1e6f, 3.0f});
    hash.insertStalk(3, {kNan, kInf, -1.0f});
    for (const Point& p : {Point{}, Point{-7.0f, 2.0f, 1e20f}, Point{kNan, kNan, kNan}})
        EXPECT_EQ(hash.getNearbyStalks(p), (std::vector<int>{1, 2, 3}));
}

TEST(StalkSpatialHash, SmallOrNegativeCellSizesBecomeTheMinimum) {
    for (const float cell_size : {0.0f, -1.0f, -kInf, 1e-9f}) {
        StalkSpatialHash hash(cell_size);
        hash.insertStalk(1, {0.0f, 0.0f, 0.0f});
        hash.insertStalk(2, {1.5e-6f, 0.0f, 0.0f});   // next cell: a neighbour
        hash.insertStalk(3, {2.5e-6f, 0.0f, 0.0f});   // two cells away
        EXPECT_EQ(hash.getNearbyStalks({0.0f, 0.0f, 0.0f}), (std::vector<int>{1, 2})) << cell_size;
    }
}

}  // namespace
