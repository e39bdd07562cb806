// What only native callers see of a sparse morphism: the raw-pointer product
// (null pointers, no writes when refused, the same bits as apply), and apply's
// output handling. Values are checked against scipy in the Python tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/test_support.hpp"
#include "sheaf/morphism/sparse_morphism.hpp"

namespace {

using trelk::sheaf::morphism::SparseMorphism;
using trelk::testing::errorText;

// A random valid morphism: rows of up to four entries with repeated and
// unsorted columns, some values of the extreme kinds.
SparseMorphism randomMorphism(std::mt19937& rng) {
    SparseMorphism m;
    m.from_dim = static_cast<int>(rng() % 6);
    m.to_dim = static_cast<int>(rng() % 6);
    m.row_ptr = {0};
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    const float specials[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                              -0.0f, 3e38f, 1e-40f};
    for (int r = 0; r < m.to_dim; ++r) {
        const int count = m.from_dim == 0 ? 0 : static_cast<int>(rng() % 5);
        for (int k = 0; k < count; ++k) {
            m.col_idx.push_back(static_cast<int>(rng() % static_cast<unsigned>(m.from_dim)));
            m.values.push_back(rng() % 10 == 0 ? specials[rng() % 5] : value(rng));
        }
        m.row_ptr.push_back(static_cast<int>(m.values.size()));
    }
    return m;
}

bool sameBits(const std::vector<float>& a, const float* b) {
    return a.empty() || std::memcmp(a.data(), b, a.size() * sizeof(float)) == 0;
}

TEST(SparseMorphism, PointerProductHasTheBitsOfApply) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    for (int trial = 0; trial < 500; ++trial) {
        const SparseMorphism m = randomMorphism(rng);
        std::vector<float> input(static_cast<std::size_t>(m.from_dim) + 1);
        for (float& x : input) x = value(rng);
        std::vector<float> expected;
        m.apply(input, expected);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(m.to_dim));
        std::vector<float> out(expected.size() + 1, 42.0f);
        m.applySIMD(input.data(), out.data());
        EXPECT_TRUE(sameBits(expected, out.data())) << trial;
        EXPECT_EQ(out.back(), 42.0f);  // nothing beyond to_dim
    }
}

TEST(SparseMorphism, PointerProductRefusals) {
    SparseMorphism no_rows{3, 0, {0}, {}, {}};
    no_rows.applySIMD(nullptr, nullptr);  // nothing to read or write

    const SparseMorphism m{2, 2, {0, 1, 2}, {1, 0}, {2.0f, 3.0f}};
    const float input[] = {5.0f, 7.0f};
    float out[] = {-1.0f, -1.0f};
    const char* null_pointer = "SparseMorphism SIMD input and output pointers must be non-null";
    EXPECT_EQ(errorText<std::invalid_argument>([&] { m.applySIMD(nullptr, out); }), null_pointer);
    EXPECT_EQ(errorText<std::invalid_argument>([&] { m.applySIMD(input, nullptr); }), null_pointer);
    SparseMorphism invalid = m;
    invalid.col_idx[0] = 2;
    EXPECT_EQ(errorText<std::invalid_argument>([&] { invalid.applySIMD(input, out); }),
              "SparseMorphism column index is out of range");
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], -1.0f);
    m.applySIMD(input, out);
    EXPECT_EQ(out[0], 14.0f);
    EXPECT_EQ(out[1], 15.0f);
}

TEST(SparseMorphism, ApplyReplacesTheOutputOnlyOnSuccess) {
    const SparseMorphism m{2, 2, {0, 1, 2}, {1, 0}, {2.0f, 3.0f}};
    std::vector<float> out{9.0f, 9.0f, 9.0f};
    EXPECT_THROW(m.apply({5.0f}, out), std::invalid_argument);
    SparseMorphism invalid = m;
    invalid.row_ptr = {0, 2, 1};
    EXPECT_THROW(invalid.apply({5.0f, 7.0f}, out), std::invalid_argument);
    EXPECT_EQ(out, (std::vector<float>{9.0f, 9.0f, 9.0f}));

    // The input may be the output vector itself.
    std::vector<float> x{5.0f, 7.0f};
    m.apply(x, x);
    EXPECT_EQ(x, (std::vector<float>{14.0f, 15.0f}));
}

}  // namespace
