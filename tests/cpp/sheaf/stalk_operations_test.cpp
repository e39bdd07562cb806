// What only native callers see of the stalk arithmetic: the norm that
// normalizeStalk returns, whether or not it normalises. Element-wise results
// are checked against numpy in the Python tests.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sheaf/parallel/stalk_operations.hpp"

namespace {

using trelk::sheaf::parallel::SIMDStalkOperations;
using trelk::sheaf::parallel::StalkData;

StalkData stalk(int dimension, std::vector<float> data) {
    StalkData s(9, 0);
    s.dimension = dimension;
    s.data = std::move(data);
    return s;
}

TEST(NormalizeStalk, ReturnsTheNormOfTheValidValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        StalkData in;
        float norm;
        std::vector<float> data;
        int dimension;
    };
    const Case cases[] = {
        {stalk(2, {3, 4}), 5.0f, {0.6f, 0.8f}, 2},
        {stalk(2, {3, 4, 12}), 5.0f, {0.6f, 0.8f}, 2},   // values beyond the valid length dropped
        {stalk(7, {0, 3, 4}), 5.0f, {0.0f, 0.6f, 0.8f}, 3},  // dimension clamped to the data
        {stalk(2, {0, 0}), 0.0f, {0, 0}, 2},                // unchanged
        {stalk(1, {1e-9f, 5}), 1e-9f, {1e-9f, 5}, 1},       // at most 1e-8: unchanged
        {stalk(-4, {3, 4}), 0.0f, {3, 4}, -4},              // nothing valid: unchanged
    };
    for (const Case& c : cases) {
        StalkData s = c.in;
        EXPECT_FLOAT_EQ(SIMDStalkOperations::normalizeStalk(s), c.norm);
        EXPECT_EQ(s.dimension, c.dimension);
        ASSERT_EQ(s.data.size(), c.data.size());
        for (std::size_t i = 0; i < c.data.size(); ++i) EXPECT_FLOAT_EQ(s.data[i], c.data[i]);
        EXPECT_EQ(s.stalk_id, 9);
    }

    StalkData with_nan = stalk(2, {nan, 1});
    EXPECT_TRUE(std::isnan(SIMDStalkOperations::normalizeStalk(with_nan)));
    EXPECT_EQ(with_nan.dimension, 2);
    EXPECT_TRUE(std::isnan(with_nan.data[0]));
    EXPECT_EQ(with_nan.data[1], 1.0f);
}

}  // namespace
