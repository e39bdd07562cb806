// Threshold filter and pair sort.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "core/kernels/filtration.hpp"

namespace {

using trelk::Pair;
namespace filtration = trelk::filtration;

// Quiet NaN, used both as an input value and as a threshold.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each value strictly below the threshold becomes +0.0 and every other value, NaN included, is
// left as is. For example, -1e-300 is below 0.0 and comes out as +0.0, while -0.0 compares equal
// to 0.0 and keeps its sign.
TEST(BatchFilterValues, BelowThresholdBecomesPositiveZero) {
    struct Case {
        std::vector<double> in;
        double threshold;
        std::vector<double> out;
    };
    const Case cases[] = {
        {{0.1, 0.5, kNaN, -1.0}, 0.5, {0.0, 0.5, kNaN, 0.0}},
        {{0.1, 0.5, 0.9}, 0.5, {0.0, 0.5, 0.9}},
        {{-0.0, -1e-300, 1e-300}, 0.0, {-0.0, 0.0, 1e-300}},  // -0.0 is not below 0
        {{-5.0, 5.0}, kNaN, {-5.0, 5.0}},                     // nothing compares below NaN
        {{-std::numeric_limits<double>::infinity()}, -1e308, {0.0}},
    };
    for (const Case& c : cases) {
        // start_dim and end_dim never restrict the range.
        for (auto [start, end] : {std::pair<std::size_t, std::size_t>{0, 0}, {5, 0}, {1, 2}, {99, 1}}) {
            // A fresh copy for each (start, end) pair, since the filter works in place.
            std::vector<double> v = c.in;
            filtration::simdBatchFilterValues(v.data(), v.size(), start, end, c.threshold);
            for (std::size_t i = 0; i < v.size(); ++i) {
                // NaN never compares equal to itself, so expected NaNs are checked with isnan
                // alone.
                if (std::isnan(c.out[i])) {
                    EXPECT_TRUE(std::isnan(v[i]));
                } else {
                    EXPECT_EQ(v[i], c.out[i]);
                    // EXPECT_EQ treats -0.0 and +0.0 as equal, so the sign bit is compared on its
                    // own.
                    EXPECT_EQ(std::signbit(v[i]), std::signbit(c.out[i])) << i;
                }
            }
        }
    }
    // A null pointer with length zero must be accepted without being read.
    filtration::simdBatchFilterValues(nullptr, 0, 0, 0, 1.0);
}

TEST(SortPairsByBirth, AscendingBirthWholeRecordsMove) {
    std::vector<Pair> p{{3, 4, 1, 10, 11}, {1, 2, 0, 5, 6}, {2, 9, 2, -1, -1}};
    // In aggregate order the fields are birth, death, dimension, birth_simplex and death_simplex.
    // The checks below show each record moving whole: the one with birth 3 ends last and still
    // carries death_simplex 11.
    filtration::simdSortPairsByBirth(p.data(), p.size());
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(std::tie(p[0].birth, p[0].death, p[0].dimension, p[0].birth_simplex), std::make_tuple(1.0, 2.0, 0, 5));
    EXPECT_EQ(std::tie(p[1].birth, p[1].death, p[1].dimension, p[1].death_simplex), std::make_tuple(2.0, 9.0, 2, -1));
    EXPECT_EQ(std::tie(p[2].birth, p[2].death, p[2].dimension, p[2].death_simplex), std::make_tuple(3.0, 4.0, 1, 11));
    filtration::simdSortPairsByBirth(nullptr, 0);
}

// Many NaN births among finite ones: a comparator that is not a strict weak
// ordering lets the sort run outside the range (caught by the sanitizers) or
// leave finite births out of order.
TEST(SortPairsByBirth, NanBirthsGoLastAndFiniteOnesAreSorted) {
    // Fixed seed, so a failing order reproduces.
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> dist(-100.0, 100.0);
    for (std::size_t n : {2u, 17u, 200u, 5000u}) {
        std::vector<Pair> p(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Roughly one birth in three is NaN.
            p[i].birth = (gen() % 3 == 0) ? kNaN : dist(gen);
            p[i].death = static_cast<double>(i);  // identifies the record
            // dimension repeats the id, so a record put together from two different originals
            // shows a mismatch.
            p[i].dimension = static_cast<int>(i);
        }
        std::vector<Pair> sorted = p;
        filtration::simdSortPairsByBirth(sorted.data(), sorted.size());

        // Boundary between the finite prefix and the NaN tail; it is end() when no birth is NaN.
        const auto first_nan = std::find_if(sorted.begin(), sorted.end(),
                                            [](const Pair& q) { return std::isnan(q.birth); });
        EXPECT_TRUE(std::all_of(first_nan, sorted.end(), [](const Pair& q) { return std::isnan(q.birth); }));
        EXPECT_TRUE(std::is_sorted(sorted.begin(), first_nan,
                                   [](const Pair& a, const Pair& b) { return a.birth < b.birth; }));
        // The same records, each still whole.
        std::vector<bool> seen(n, false);
        for (const Pair& q : sorted) {
            // Ids are small integers that a double holds exactly, so the cast recovers them.
            const auto id = static_cast<std::size_t>(q.death);
            ASSERT_LT(id, n);
            // With n records and no id seen twice, every original record appears exactly once.
            EXPECT_FALSE(seen[id]);
            seen[id] = true;
            EXPECT_EQ(q.dimension, static_cast<int>(id));
            EXPECT_TRUE(std::isnan(q.birth) ? std::isnan(p[id].birth) : q.birth == p[id].birth);
        }
    }
}

}  // namespace
