// A build that runs out of memory changes nothing: the sheaf engine keeps its
// earlier sheaf (or stays unbuilt), and the parallel builder keeps its earlier
// stalks whole. Memory runs out under a capped address space, which the
// address and thread sanitizers do not survive, so these tests are left out
// of those builds.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "core/test_support.hpp"
#include "sheaf/parallel/parallel_sheaf_builder.hpp"
#include "sheaf/sheaf_engine.hpp"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {

using trelk::sheaf::Point;
using trelk::sheaf::SheafConfig;
using trelk::sheaf::SheafEngine;
using trelk::sheaf::parallel::ParallelSheafBuilder;
using trelk::testing::AddressSpaceCap;

// Far more than the cap leaves, and above the size malloc serves from its heap.
constexpr int kHugeDimension = 1 << 28;  // 1 GiB of floats
constexpr std::size_t kHeadroom = 32u << 20;

// The engine holds stalks of dimensions 3 and 2 (total 5).
void expectTwoStalkSheaf(const SheafEngine& engine) {
    EXPECT_TRUE(engine.computeCohomology({1, 2, 3, 4, 5}).success);
    EXPECT_THROW(engine.computeCohomology({1, 2, 3, 4}), std::invalid_argument);
    std::vector<float> out;
    engine.applyMorphism(1, 1, {7, 8}, out);
    EXPECT_EQ(out, (std::vector<float>{7, 8}));
    EXPECT_THROW(engine.applyMorphism(2, 2, {}, out), std::out_of_range);
}

TEST(SheafEngineFailedBuild, KeepsTheEarlierSheaf) {
    const std::vector<std::vector<int>> failing = {
        {kHugeDimension},                    // parallel builder path
        {kHugeDimension, kHugeDimension},    // parallel builder path, several stalks
        {2, kHugeDimension},                 // zero-filled path
    };
    for (const bool parallel : {true, false}) {
        SheafConfig config;
        config.use_parallel = parallel;
        SheafEngine engine(config);
        engine.buildSheaf({Point{}, Point{}}, {3, 2});
        for (const std::vector<int>& dims : failing) {
            const std::vector<Point> positions(dims.size());
            {
                const AddressSpaceCap cap(kHeadroom);
                ASSERT_TRUE(cap.ok());
                EXPECT_THROW(engine.buildSheaf(positions, dims), std::bad_alloc);
            }
            expectTwoStalkSheaf(engine);
        }
    }
}

TEST(SheafEngineFailedBuild, LeavesANewEngineUnbuilt) {
    SheafEngine engine(SheafConfig{});
    {
        const AddressSpaceCap cap(kHeadroom);
        ASSERT_TRUE(cap.ok());
        EXPECT_THROW(engine.buildSheaf({Point{}}, {kHugeDimension}), std::bad_alloc);
    }
    EXPECT_THROW(engine.computeCohomology({}), std::runtime_error);
    engine.buildSheaf({Point{}, Point{}}, {3, 2});
    expectTwoStalkSheaf(engine);
}

TEST(ParallelSheafBuilderFailedBuild, KeepsTheEarlierStalksWhole) {
    // Two stalks of 64 MiB each: every rebuild needs fresh address space.
    ParallelSheafBuilder builder({2, 1 << 24, true, 0});
    builder.build();
    {
        const AddressSpaceCap cap(kHeadroom);
        ASSERT_TRUE(cap.ok());
        EXPECT_THROW(builder.build(), std::bad_alloc);
    }
    const auto stalks = builder.getStalks();
    ASSERT_EQ(stalks.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(stalks[i].stalk_id, i);
        EXPECT_EQ(stalks[i].dimension, 1 << 24);
        ASSERT_EQ(stalks[i].data.size(), std::size_t{1} << 24);
    }
    EXPECT_FLOAT_EQ(stalks[0].data[0], 0.774f);
    EXPECT_FLOAT_EQ(stalks[1].data[2], 0.135f);
}

}  // namespace

#endif
