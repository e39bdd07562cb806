// The float pool as native callers see it: where blocks start, when the buffer
// grows (growth always moves it, since the new buffer is allocated while the
// old one still exists) and to what length, what growth and reset keep, and a
// failed growth changing nothing.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "core/test_support.hpp"
#include "sheaf/morphism/morphism_memory_pool.hpp"

namespace {

using trelk::sheaf::morphism::MorphismMemoryPool;

// True when the buffer holds exactly n floats: after a reset, a block of n
// floats starts where the buffer starts, and one more float moves the buffer.
// Grows the pool when true.
bool holdsExactly(MorphismMemoryPool& pool, int n) {
    pool.reset();
    const float* start = pool.allocateMorphism(0);
    if (pool.allocateMorphism(n) != start) return false;
    return pool.allocateMorphism(1) != start + n;
}

TEST(MorphismMemoryPool, InitialLengthFromBytes) {
    struct Case {
        std::size_t bytes;
        int floats;
    };
    for (const Case c : {Case{0, 262144}, Case{1, 1}, Case{3, 1}, Case{4, 1}, Case{7, 1}, Case{8, 2}, Case{41, 10}}) {
        MorphismMemoryPool pool(c.bytes);
        EXPECT_TRUE(holdsExactly(pool, c.floats)) << c.bytes;
    }
}

TEST(MorphismMemoryPool, BlocksGrowthAndReset) {
    MorphismMemoryPool pool(2);  // one float
    float* first = pool.allocateMorphism(1);
    first[0] = 1.0f;
    EXPECT_EQ(pool.allocateMorphism(0), first + 1);  // the end of a full pool
    float* second = pool.allocateMorphism(3);          // grows to max(4, 2) floats
    EXPECT_NE(second, first + 1);
    EXPECT_EQ(second[0], 0.0f);
    second[0] = 2.0f;
    second[2] = 4.0f;
    EXPECT_EQ(pool.allocateMorphism(0), second + 3);
    pool.allocateMorphism(5);  // grows to max(9, 8) floats (max(9, 10) from a length of 5)
    EXPECT_THROW(pool.allocateMorphism(-1), std::invalid_argument);

    // Growth and reset kept the contents: the second block started at index 1.
    pool.reset();
    float* all = pool.allocateMorphism(9);
    const float expected[] = {1.0f, 2.0f, 0.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(all[i], expected[i]) << i;
    EXPECT_TRUE(holdsExactly(pool, 9));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(MorphismMemoryPool, FailedGrowthChangesNothing) {
    MorphismMemoryPool pool(std::size_t{64} << 20);  // 16 Mi floats
    float* block = pool.allocateMorphism(1 << 24);
    block[0] = 3.0f;
    block[(1 << 24) - 1] = 5.0f;
    {
        const trelk::testing::AddressSpaceCap cap(std::size_t{32} << 20);
        ASSERT_TRUE(cap.ok());
        EXPECT_THROW(pool.allocateMorphism(1), std::bad_alloc);
    }
    EXPECT_EQ(pool.allocateMorphism(0), block + (1 << 24));
    pool.reset();
    EXPECT_EQ(pool.allocateMorphism(1 << 24), block);
    EXPECT_EQ(block[0], 3.0f);
    EXPECT_EQ(block[(1 << 24) - 1], 5.0f);
}
#endif

}  // namespace
