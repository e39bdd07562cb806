// The process-wide kernel table: slot order, filling, arch names and
// concurrent first use.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/simd/kernel_table.hpp"

namespace {

using trelk::simd::SIMD;
using trelk::simd::SimdArch;
using trelk::simd::SimdKernelTable;
namespace scalar = trelk::simd::scalar;

using Slots = std::array<void*, trelk::simd::kSimdKernelCount>;

// The static_assert ensures the table is exactly kSimdKernelCount pointers with nothing else, so
// copying its bytes gives the slots in field order.
Slots slots_of(const SimdKernelTable& table) {
    Slots out;
    static_assert(sizeof(out) == sizeof(table));
    std::memcpy(out.data(), &table, sizeof(table));
    return out;
}

template <typename F>
void* address(F* f) {
    // Converts a function pointer to void* so it can be compared with a raw slot.
    return reinterpret_cast<void*>(f);
}

// Taken during static initialisation, before any test can call simd_init().
const Slots kSlotsAtStartup = slots_of(SIMD);

// The snapshot, taken before main, shows that static initialisation leaves every slot null.
TEST(KernelTable, EmptyUntilTheFirstInit) {
    for (std::size_t i = 0; i < kSlotsAtStartup.size(); ++i) {
        EXPECT_EQ(kSlotsAtStartup[i], nullptr) << "slot " << i;
    }
}

// Each slot holds the scalar kernel of its name, at its fixed index.
void expect_scalar_kernels(const SimdKernelTable& t) {
    const Slots slots = slots_of(t);
// Checks three things per slot: its offset is index * pointer size, the named field holds the
// scalar kernel, and the raw slot at that index holds the same address.
#define SLOT(index, name)                                                          \
    do {                                                                           \
        EXPECT_EQ(offsetof(SimdKernelTable, name), (index) * sizeof(void*)) << #name; \
        EXPECT_EQ(t.name, &scalar::name) << #name;                                 \
        EXPECT_EQ(slots[index], address(&scalar::name)) << #name;                  \
    } while (false)
        SLOT(0, memcpy);
        SLOT(1, memset);
        SLOT(2, add);
        SLOT(3, sub);
        SLOT(4, mul);
        SLOT(5, scale);
        SLOT(6, axpy);
        SLOT(7, fmad);
        SLOT(8, reduce_sum);
        SLOT(9, reduce_max);
        SLOT(10, reduce_min);
        SLOT(11, dot);
        SLOT(12, norm2);
        SLOT(13, sqdiff_sum);
        SLOT(14, abs);
        SLOT(15, neg);
        SLOT(16, sqrt);
        SLOT(17, exp);
        SLOT(18, log);
        SLOT(19, relu);
        SLOT(20, sigmoid);
        SLOT(21, tanh);
        SLOT(22, min);
        SLOT(23, max);
        SLOT(24, clamp);
        // The order is not grouped by name: fmad_f32 comes before add_f32.
        SLOT(25, fmad_f32);
        SLOT(26, add_f32);
        SLOT(27, sub_f32);
        SLOT(28, mul_f32);
        SLOT(29, scale_f32);
        SLOT(30, axpy_f32);
        SLOT(31, reduce_sum_f32);
        SLOT(32, reduce_max_f32);
        SLOT(33, reduce_min_f32);
        SLOT(34, dot_f32);
        SLOT(35, norm2_f32);
        SLOT(36, neg_f32);
        SLOT(37, sqrt_f32);
        SLOT(38, exp_f32);
        SLOT(39, log_f32);
        SLOT(40, sigmoid_f32);
        SLOT(41, tanh_f32);
        SLOT(42, abs_f32);
        SLOT(43, relu_f32);
        SLOT(44, min_f32);
        SLOT(45, max_f32);
        SLOT(46, clamp_f32);
        SLOT(47, sqdiff_sum_f32);
        SLOT(48, euclidean_f32);
        SLOT(49, cosine_f32);
        SLOT(50, gemv_f32);
        SLOT(51, ger_f32);
        SLOT(52, add_f16);
        SLOT(53, sub_f16);
        SLOT(54, mul_f16);
        SLOT(55, scale_f16);
        SLOT(56, axpy_f16);
        SLOT(57, fmad_f16);
        SLOT(58, reduce_sum_f16);
        SLOT(59, reduce_max_f16);
        SLOT(60, reduce_min_f16);
        SLOT(61, dot_f16);
        SLOT(62, norm2_f16);
        SLOT(63, neg_f16);
        SLOT(64, sqrt_f16);
        SLOT(65, exp_f16);
        SLOT(66, log_f16);
        SLOT(67, relu_f16);
        SLOT(68, sigmoid_f16);
        SLOT(69, tanh_f16);
        SLOT(70, abs_f16);
        SLOT(71, min_f16);
        SLOT(72, max_f16);
        SLOT(73, clamp_f16);
        SLOT(74, sqdiff_sum_f16);
        SLOT(75, gemv_f16);
        SLOT(76, ger_f16);
        SLOT(77, quantize_f16);
        SLOT(78, dequantize_f16);
        // The double-precision gemv and ger sit at the end, after the f16 kernels.
        SLOT(79, gemv);
        SLOT(80, ger);
#undef SLOT
}

TEST(KernelTable, InitFillsEverySlotWithTheKernelOfItsName) {
    trelk::simd::simd_init();
    expect_scalar_kernels(SIMD);
}

// A zeroed table filled by trelk_simd_assign_scalar matches SIMD byte for byte after simd_init.
TEST(KernelTable, AssignScalarOnAZeroedTableEqualsTheFilledTable) {
    SimdKernelTable own{};
    trelk_simd_assign_scalar(&own);
    expect_scalar_kernels(own);
    trelk::simd::simd_init();
    EXPECT_EQ(slots_of(own), slots_of(SIMD));
}

// Only the first simd_init fills the table, so a slot cleared later stays null. The slot is
// restored before the check, so later tests still see a full table.
TEST(KernelTable, LaterInitCallsDoNotRefill) {
    trelk::simd::simd_init();
    const auto saved = SIMD.add;
    SIMD.add = nullptr;
    trelk::simd::simd_init();
    const bool refilled = SIMD.add != nullptr;
    SIMD.add = saved;
    EXPECT_FALSE(refilled);
}

// After add in place, a is {1.5, 2.25, 0}, and its sum 3.75 is exact in double, so plain equality
// holds.
TEST(KernelTable, CallsThroughTheTableReachTheKernels) {
    trelk::simd::simd_init();
    double a[3] = {1, 2, 3};
    const double b[3] = {0.5, 0.25, -3};
    SIMD.add(a, b, 3);
    trelk::simd::simd_init();
    EXPECT_EQ(SIMD.reduce_sum(a, 3), 3.75);
}

TEST(KernelTable, ArchitectureNames) {
    // This build detects SCALAR. Values outside 0 to 5, including 100 and -1, map to unknown.
    EXPECT_EQ(trelk::simd::detect_simd_arch(), SimdArch::SCALAR);
    const std::pair<int, std::string> names[] = {
        {0, "scalar"}, {1, "SSE4.1"}, {2, "AVX2"}, {3, "AVX-512"}, {4, "NEON"},
        {5, "SVE"},    {6, "unknown"}, {100, "unknown"}, {-1, "unknown"}};
    for (const auto& [value, name] : names) {
        EXPECT_EQ(trelk::simd::simd_arch_name(static_cast<SimdArch>(value)), name) << value;
    }
}

// Many threads race to be the first caller; each then reads every slot. Runs
// in a fresh process (a "threadsafe" death test re-executes this binary) so
// the table is still empty when the race starts. Exit codes: 0 all slots seen
// filled, 2 table not empty at the start, 3 a thread saw a null slot.
void race_first_init() {
    for (void* slot : slots_of(SIMD)) {
        if (slot != nullptr) std::_Exit(2);
    }
    // Each thread counts itself ready and then spins on go, so all sixteen enter simd_init at
    // about the same moment.
    constexpr int kThreads = 16;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> saw_null{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (!go.load()) {
            }
            trelk::simd::simd_init();
            // Each thread reads the slots only after its own simd_init returns, so a null slot
            // means a call returned before the table was full.
            for (void* slot : slots_of(SIMD)) {
                if (slot == nullptr) saw_null.fetch_add(1);
            }
        });
    }
    while (ready.load() < kThreads) {
    }
    go.store(true);
    for (auto& t : threads) t.join();
    // _Exit ends the child at once with the verdict as its exit code, without running destructors
    // or exit handlers.
    std::_Exit(saw_null.load() == 0 ? 0 : 3);
}

TEST(KernelTableDeathTest, ConcurrentFirstInitNeverExposesANullSlot) {
    // The threadsafe style runs the test body in a freshly started process, where the static table
    // is still empty.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(race_first_init(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
