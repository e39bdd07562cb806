// The raw-buffer batch (native only): the same sums as computeBatch, shorter
// images added into the leading floats, the first num_stalks entries only, and
// its refusals, in particular input lists too short for a source's position,
// which are refused before any output is touched.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/test_support.hpp"
#include "sheaf/morphism/batched_morphism_computer.hpp"

namespace {

using trelk::sheaf::morphism::BatchedMorphismComputer;
using trelk::sheaf::morphism::SparseMorphism;
using trelk::testing::errorText;

constexpr float kUntouched = -7.0f;

SparseMorphism identity2() { return {2, 2, {0, 1, 2}, {0, 1}, {1.0f, 1.0f}}; }
SparseMorphism second2() { return {2, 2, {0, 1, 1}, {1}, {2.0f}}; }     // [2 x1, 0]
SparseMorphism sum1() { return {2, 1, {0, 2}, {0, 1}, {1.0f, 1.0f}}; }  // [x0 + x1]

// Input vectors and output buffers of `width` floats (filled with kUntouched),
// with the pointer lists handed to the batch; the lists may be edited freely.
struct Buffers {
    std::vector<std::vector<float>> data;
    std::vector<std::vector<float>> out;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;

    Buffers(const std::vector<std::vector<float>>& in, std::size_t width)
        : data(in), out(in.size(), std::vector<float>(width, kUntouched)) {
        for (auto& d : data) inputs.push_back(d.data());
        for (auto& o : out) outputs.push_back(o.data());
    }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
};

TEST(BatchedMorphismSIMD, SameSumsAsComputeBatch) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (int trial = 0; trial < 50; ++trial) {
        // Morphisms between random pairs of stalks 0..4, all of dimension 3;
        // the batch lists stalks 0..5.
        BatchedMorphismComputer computer(4);
        std::set<int> targets;
        for (int k = 0; k < 8; ++k) {
            SparseMorphism m{3, 3, {0}, {}, {}};
            for (int r = 0; r < 3; ++r) {
                for (int e = 0; e < 2; ++e) {
                    m.col_idx.push_back(static_cast<int>(rng() % 3));
                    m.values.push_back(value(rng));
                }
                m.row_ptr.push_back(static_cast<int>(m.values.size()));
            }
            const int target = static_cast<int>(rng() % 5);
            targets.insert(target);
            computer.addMorphism(static_cast<int>(rng() % 5), target, m);
        }
        std::vector<int> order;
        std::vector<std::vector<float>> data;
        for (int i = 0; i < 7; ++i) {
            order.push_back(static_cast<int>(rng() % 6));
            data.push_back({value(rng), value(rng), value(rng)});
        }
        std::vector<std::vector<float>> expected;
        computer.computeBatch(order, data, expected);

        Buffers b(data, 3);
        computer.computeBatchSIMD(order, b.inputs, b.outputs, 7);
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Targets without registered morphisms are skipped; those whose
            // sources are all missing get zeros.
            if (expected[i].empty()) {
                const float fill = targets.count(order[i]) ? 0.0f : kUntouched;
                expected[i].assign(3, fill);
            }
            EXPECT_EQ(b.out[i], expected[i]) << trial << " " << i;
        }
    }
}

TEST(BatchedMorphismSIMD, ShorterImagesAndLeadingEntries) {
    BatchedMorphismComputer computer(256);
    computer.addMorphism(0, 1, identity2());
    computer.addMorphism(2, 1, sum1());
    computer.addMorphism(5, 3, sum1());  // source never listed: zeros of width 1
    // Stalk 2 is listed only beyond num_stalks, yet it is a source.
    const std::vector<int> order{0, 1, 3, 2};
    Buffers b({{1, 2}, {0, 0}, {0, 0}, {3, 4}}, 2);
    computer.computeBatchSIMD(order, b.inputs, b.outputs, 3);
    EXPECT_EQ(b.outputs[0][0], kUntouched);
    EXPECT_EQ(b.outputs[1][0], 8.0f);  // 1 + (3 + 4)
    EXPECT_EQ(b.outputs[1][1], 2.0f);
    EXPECT_EQ(b.outputs[2][0], 0.0f);
    EXPECT_EQ(b.outputs[2][1], kUntouched);
    EXPECT_EQ(b.outputs[3][0], kUntouched);  // beyond num_stalks
}

TEST(BatchedMorphismSIMD, Refusals) {
    const char* short_lists = "SIMD batch inputs are smaller than num_stalks";
    BatchedMorphismComputer computer(256);
    computer.addMorphism(0, 1, identity2());
    computer.addMorphism(2, 1, second2());
    computer.addMorphism(0, 4, identity2());

    struct Case {
        std::vector<int> order;
        std::size_t inputs;
        std::size_t outputs;
        int num_stalks;
        const char* message;
    };
    const Case cases[] = {
        {{0, 1, 2}, 3, 3, -1, short_lists},
        {{0, 1}, 3, 3, 3, short_lists},
        {{0, 1, 2}, 2, 3, 3, short_lists},
        {{0, 1, 2}, 3, 2, 3, short_lists},
        // Stalk 2 is a source of stalk 1 but has no input pointer.
        {{4, 1, 0, 2}, 3, 3, 3, short_lists},
        {{1, 2, 0}, 2, 2, 2, short_lists},
    };
    for (const Case& c : cases) {
        Buffers b(std::vector<std::vector<float>>(c.order.size(), std::vector<float>{1, 2}), 2);
        b.inputs.resize(c.inputs);
        b.outputs.resize(c.outputs);
        EXPECT_EQ(errorText<std::invalid_argument>([&] { computer.computeBatchSIMD(c.order, b.inputs, b.outputs, c.num_stalks); }),
                  c.message);
        for (const auto& o : b.out) EXPECT_EQ(o[0], kUntouched);
    }

    // Null pointers are refused on reaching them, and never read where
    // nothing is registered.
    Buffers b({{1, 2}, {0, 0}, {3, 4}, {0, 0}}, 2);
    b.outputs[1] = nullptr;
    EXPECT_EQ(errorText<std::invalid_argument>([&] { computer.computeBatchSIMD({0, 1, 2, 3}, b.inputs, b.outputs, 4); }),
              "SIMD batch output pointer is null");
    b.outputs[1] = b.out[1].data();
    b.inputs[2] = nullptr;
    EXPECT_EQ(errorText<std::invalid_argument>([&] { computer.computeBatchSIMD({0, 1, 2, 3}, b.inputs, b.outputs, 4); }),
              "SIMD batch input pointer is null");
    b.inputs[2] = b.data[2].data();
    b.outputs[3] = nullptr;
    b.outputs[0] = nullptr;  // stalks 0 and 3 receive nothing
    computer.computeBatchSIMD({0, 1, 2, 3}, b.inputs, b.outputs, 4);
    EXPECT_EQ(b.out[1][0], 1.0f + 8.0f);
    EXPECT_EQ(b.out[1][1], 2.0f);
}

}  // namespace
