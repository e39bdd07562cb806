#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "persistence/cohomology/working_column.hpp"

namespace {

using trelk::persistence::cohomology::Rank;
using trelk::persistence::cohomology::WideIndexKey;
using trelk::persistence::cohomology::WorkingColumn;

// A reduction in miniature against a plain model (the set of keys of odd
// multiplicity): the column receives summands, each a run of keys at or after
// the current pivot; every pivot read is cancelled by a summand that holds it.
// Keys come from a narrow range, so most of them cancel. With small budgets
// the column keeps forgetting its latest keys and is rebuilt from all
// summands when what it kept cancels out (sometimes with a larger budget);
// every pivot must still be the model's minimum. The model holds integers;
// the column their keys, toKey being order-preserving.
template <class Value, class ToKey>
void reduceAgainstModel(std::size_t budget, unsigned seed, Value offset, ToKey toKey) {
    using Key = decltype(toKey(offset));
    std::mt19937 rng(seed);
    WorkingColumn<Key> column(budget);
    std::vector<Value> summands;  // every key pushed, as the caller's list of summands would regenerate them
    std::set<Value> model;
    const auto add = [&](Value v) {
        summands.push_back(v);
        column.push(toKey(v));
        if (!model.erase(v)) model.insert(v);
    };
    for (int i = 0; i < 600; ++i) add(offset + static_cast<Value>(rng() % 200));
    int pivots = 0;
    int rebuilds = 0;
    for (;;) {
        Key pivot;
        if (!column.pivot(pivot)) {
            if (column.truncated()) {
                ++rebuilds;
                column.restart(rebuilds % 4 == 0);
                for (const Value v : summands) column.push(toKey(v));
                continue;
            }
            EXPECT_TRUE(model.empty());
            break;
        }
        ASSERT_FALSE(model.empty());
        const Value least = *model.begin();
        ASSERT_TRUE(pivot == toKey(least)) << "pivot " << pivots;
        ++pivots;
        add(least);
        // Further keys for a while, then the column drains.
        const int more = pivots < 300 ? static_cast<int>(rng() % 10) : 0;
        for (int i = 0; i < more; ++i) add(least + static_cast<Value>(rng() % 150));
    }
    EXPECT_GT(pivots, 100);
    if (budget != 0 && budget < 100) {
        EXPECT_GT(rebuilds, 0);
    }
}

TEST(WorkingColumn, PivotsUnderHeavyCancellationWithAnyBudget) {
    // Key offsets put the values across the high bits (and the upper word of
    // the wide keys, and the rank above the 128-bit index of the keys of
    // wide indices), where the radix buckets are coarse.
    const auto same = [](auto v) { return v; };
    // v * 2^28 and v * 2^121 as 160-bit keys: the rank holds their top 28 or
    // their top 32 - 7 bits.
    const auto rankAndIndex = [](unsigned __int128 v) {
        return WideIndexKey{static_cast<Rank>(v >> 100), v << 28};
    };
    const auto mostlyRank = [](std::uint64_t v) {
        return WideIndexKey{static_cast<Rank>(v >> 7), static_cast<unsigned __int128>(v & 127) << 121};
    };
    const unsigned __int128 wideOffset = static_cast<unsigned __int128>(0x1234) << 64;
    const unsigned __int128 belowRank = (static_cast<unsigned __int128>(1) << 100) - 500;
    for (const std::size_t budget : {std::size_t{2}, std::size_t{3}, std::size_t{17}, std::size_t{256},
                                     std::size_t{0}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "budget " << budget << " seed " << seed);
            reduceAgainstModel(budget, seed, std::uint64_t{0}, same);
            reduceAgainstModel(budget, seed, std::uint64_t{1} << 40, same);
            reduceAgainstModel(budget, seed, wideOffset, same);
            reduceAgainstModel(budget, seed, belowRank, rankAndIndex);
            reduceAgainstModel(budget, seed, std::uint64_t{5000}, mostlyRank);
        }
    }
}

}  // namespace
