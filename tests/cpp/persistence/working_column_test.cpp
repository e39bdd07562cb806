#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "persistence/cohomology/working_column.hpp"

namespace {

using trelk::persistence::cohomology::WorkingColumn;

// A reduction in miniature against a plain model (the set of keys of odd
// multiplicity): the column receives summands, each a run of keys at or after
// the current pivot; every pivot read is cancelled by a summand that holds it.
// Keys come from a narrow range, so most of them cancel. With small budgets
// the column keeps forgetting its latest keys and is rebuilt from all
// summands when what it kept cancels out (sometimes with a larger budget);
// every pivot must still be the model's minimum.
template <class Key>
void reduceAgainstModel(std::size_t budget, unsigned seed, Key offset) {
    std::mt19937 rng(seed);
    WorkingColumn<Key> column(budget);
    std::vector<Key> summands;  // every key pushed, as the caller's list of summands would regenerate them
    std::set<Key> model;
    const auto add = [&](Key k) {
        summands.push_back(k);
        column.push(k);
        if (!model.erase(k)) model.insert(k);
    };
    for (int i = 0; i < 600; ++i) add(offset + static_cast<Key>(rng() % 200));
    int pivots = 0;
    int rebuilds = 0;
    for (;;) {
        Key pivot;
        if (!column.pivot(pivot)) {
            if (column.truncated()) {
                ++rebuilds;
                column.restart(rebuilds % 4 == 0);
                for (const Key k : summands) column.push(k);
                continue;
            }
            EXPECT_TRUE(model.empty());
            break;
        }
        ASSERT_FALSE(model.empty());
        ASSERT_EQ(pivot, *model.begin()) << "pivot " << pivots;
        ++pivots;
        add(pivot);
        // Further keys for a while, then the column drains.
        const int more = pivots < 300 ? static_cast<int>(rng() % 10) : 0;
        for (int i = 0; i < more; ++i) add(pivot + static_cast<Key>(rng() % 150));
    }
    EXPECT_GT(pivots, 100);
    if (budget != 0 && budget < 100) {
        EXPECT_GT(rebuilds, 0);
    }
}

TEST(WorkingColumn, PivotsUnderHeavyCancellationWithAnyBudget) {
    // Key offsets put the values across the high bits (and the upper word of
    // the wide keys), where the radix buckets are coarse.
    const unsigned __int128 wideOffset = static_cast<unsigned __int128>(0x1234) << 64;
    for (const std::size_t budget : {std::size_t{2}, std::size_t{3}, std::size_t{17}, std::size_t{256},
                                     std::size_t{0}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "budget " << budget << " seed " << seed);
            reduceAgainstModel<std::uint64_t>(budget, seed, 0);
            reduceAgainstModel<std::uint64_t>(budget, seed, std::uint64_t{1} << 40);
            reduceAgainstModel<unsigned __int128>(budget, seed, wideOffset);
        }
    }
}

}  // namespace
