/*
 * Tests that MicroBatchProcessor queues each submitted vector, counting the submissions rather
 * than their values, and flushes the whole queue as one batch once the pending count reaches the
 * batch size. The three counters (pending, processed, batches completed) are the observed state,
 * and each check follows a sequence of submit, flushBatch and setBatchSize calls. processSingle is
 * checked separately as an elementwise hyperbolic tangent that leaves the counters alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "batching/micro_batch_processor.hpp"

namespace {

using trelk::batching::MicroBatchProcessor;

// Bundles the three counters so that a whole state is compared in one EXPECT_EQ, field by field
// through the defaulted equality.
struct Counts {
    std::uint64_t pending, processed, batches;
    bool operator==(const Counts&) const = default;
};

Counts counts(const MicroBatchProcessor& p) { return {p.pending(), p.processed(), p.batchesCompleted()}; }

TEST(MicroBatchProcessor, FlushesWhenTheBatchIsFull) {
    MicroBatchProcessor p(3, 128);
    p.submit({1.0});
    p.submit({});
    EXPECT_EQ(counts(p), (Counts{2, 0, 0}));
    p.submit({2.0, 3.0});
    // The third submission reaches the batch size of 3; the empty vector counts as one submission.
    EXPECT_EQ(counts(p), (Counts{0, 3, 1}));
    p.flushBatch();  // nothing pending: no counter moves
    EXPECT_EQ(counts(p), (Counts{0, 3, 1}));
    p.submit({4.0});
    p.submit({5.0});
    p.flushBatch();
    EXPECT_EQ(counts(p), (Counts{0, 5, 2}));
}

TEST(MicroBatchProcessor, BatchSizeChangesTakeEffectAtTheNextSubmit) {
    MicroBatchProcessor p(100, 2);
    for (int i = 0; i < 10; ++i) p.submit({static_cast<double>(i)});
    EXPECT_EQ(counts(p), (Counts{10, 0, 0}));  // the reserved capacity is no limit
    p.setBatchSize(1);
    EXPECT_EQ(counts(p), (Counts{10, 0, 0}));
    // Lowering the size to 1 flushed nothing; this submit flushes all 11 pending submissions as
    // one batch, not eleven.
    p.submit({});
    EXPECT_EQ(counts(p), (Counts{0, 11, 1}));

    // Sizes 0 and 1 behave alike: every submit flushes at once.
    for (std::uint64_t size : {0u, 1u}) {
        MicroBatchProcessor every(size, 0);
        every.submit({1.0});
        every.submit({2.0});
        EXPECT_EQ(counts(every), (Counts{0, 2, 2})) << size;
    }
}

TEST(MicroBatchProcessor, SingleTransformIsTheHyperbolicTangent) {
    const MicroBatchProcessor p(4, 4);
    const double inf = std::numeric_limits<double>::infinity();
    // Reference values of tanh (exactly rounded).
    const std::vector<double> out = p.processSingle({0.0, 1.0, -1.0, 0.5, 20.0, -inf, -0.0});
    const std::vector<double> expected = {0.0, 0.7615941559557649, -0.7615941559557649, 0.46211715726000974,
                                          1.0, -1.0, -0.0};
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_DOUBLE_EQ(out[i], expected[i]) << i;
    EXPECT_TRUE(std::signbit(out[6]));
    EXPECT_TRUE(std::isnan(p.processSingle({std::nan("")})[0]));
    EXPECT_TRUE(p.processSingle({}).empty());
    // processSingle moves no counter.
    EXPECT_EQ(counts(p), (Counts{0, 0, 0}));
}

}  // namespace
