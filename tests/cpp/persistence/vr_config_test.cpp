/*
 * Tests the Vietoris-Rips configuration layer. getOptimalFastvrConfig picks an algorithm and a
 * memory budget from the point count and dimension. vrConfigForOptions maps PersistenceOptions to
 * a VRConfig, and computeVrPersistenceFast with that config must give the same pairs as compute()
 * once the lifetime cut is applied. isUsableVrInput guards the engines, checking the dimension,
 * the radius and the size of the coordinates, and refused input makes computeVrPersistenceFast
 * return no pairs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "persistence/compat/vr_acceleration.hpp"
#include "persistence/compat/vr_config.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "persistence/vietoris_rips/front_end.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::common::VRAlgorithm;
using trelk::common::VRConfig;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(VRConfig, OptimalConfigBySize) {
    // 499 points still get SMALL_SIMD and 500 get STANDARD, so the switch happens at exactly 500
    // points.
    const VRConfig small = getOptimalFastvrConfig(499, 3);
    EXPECT_EQ(small.algorithm, VRAlgorithm::SMALL_SIMD);
    EXPECT_EQ(small.memory_budget_mb, 512.0);
    EXPECT_EQ(small.max_dim, 2u);
    EXPECT_EQ(small.max_radius, 1.0);
    EXPECT_EQ(small.error_tolerance, 1e-6);
    EXPECT_EQ(small.approximation_tolerance, 1e-6);
    EXPECT_EQ(small.collapse_min_points, 1000u);
    EXPECT_EQ(getOptimalFastvrConfig(500, 3).algorithm, VRAlgorithm::STANDARD);
    // A billion points is past the upper clamp, so the budget is held at 16384 MB; the 499-point
    // case sits at the 512 MB floor.
    EXPECT_EQ(getOptimalFastvrConfig(1000000000, 3).memory_budget_mb, 16384.0);
    // Between the clamps: 10^7 points of 10 coordinates are 800e6 bytes.
    EXPECT_DOUBLE_EQ(getOptimalFastvrConfig(10000000, 10).memory_budget_mb, 800e6 / 1048576.0);
    const std::array<bool, 4> none{false, false, false, false};
    EXPECT_EQ(small.acceleration_flags, none);
}

TEST(VRConfig, FrontEndConfigComputesLikeTheFrontEnd) {
    // The configuration of the options runs the front end's computation: the
    // same pairs before its lifetime filters, and the acceleration flags of
    // the accelerated backends, which the result entry point refuses.
    const std::vector<double> points = trelk::testing::uniformCloud(60, 2, 4);
    for (const auto backend : {PersistenceBackend::CPU_EXACT, PersistenceBackend::CPU_ADAPTIVE_ACCELERATION,
                               PersistenceBackend::CUDA_HYBRID}) {
        for (const auto mode : {PersistenceMode::EXACT, PersistenceMode::APPROX}) {
            PersistenceOptions options;
            options.max_dim = 1;
            options.max_radius = 0.3;
            options.backend = backend;
            options.mode = mode;
            options.error_tolerance = 0.02;
            const VRConfig config = vrConfigForOptions(options);
            std::vector<trelk::Pair> pairs = computeVrPersistenceFast(view(points), 2, config);
            // The cut mirrors the lifetime filter compute() applies: error_tolerance (0.02) in
            // APPROX mode and 1e-12 in EXACT mode.
            const double cut = mode == PersistenceMode::APPROX ? 0.02 : 1e-12;
            // Essential pairs are never cut; only finite pairs shorter than the cut are removed.
            std::erase_if(pairs,
                          [cut](const trelk::Pair& p) { return !std::isinf(p.death) && p.death - p.birth < cut; });
            const auto result = compute(view(points), 2, options);
            ASSERT_TRUE(result.ok());
            trelk::testing::expectSamePairs(result.getValue().pairs, pairs);
            const bool accelerated = backend != PersistenceBackend::CPU_EXACT;
            // Each backend other than CPU_EXACT must make the result entry point return code
            // 0x200, while CPU_EXACT returns 0; the pairs are compared only through compute().
            EXPECT_EQ(computeVrPersistenceFastResult(view(points), 2, config).code, accelerated ? 0x200 : 0);
        }
    }
}

TEST(VRInputGuard, RefusesWhatTheStrategiesCannotHandle) {
    const std::vector<double> six{0, 0, 0, 1, 1, 1};
    VRConfig ok;
    EXPECT_TRUE(isUsableVrInput(view(six), 3, ok));
    EXPECT_TRUE(isUsableVrInput(view(six), 2, ok));
    // Six coordinates are accepted as points of dimension 2 or 3, but dimension 0, dimension 4 and
    // an empty buffer are all refused.
    EXPECT_FALSE(isUsableVrInput(view(six), 0, ok));
    EXPECT_FALSE(isUsableVrInput(view(six), 4, ok));
    EXPECT_FALSE(isUsableVrInput({six.data(), 0}, 3, ok));

    struct RadiusCase {
        double radius;
        bool usable;
    };
    // Only NaN and values below zero are refused; -0.0 compares equal to 0 and passes, and an
    // infinite radius passes as well.
    for (const RadiusCase c : {RadiusCase{kNaN, false}, RadiusCase{-kInf, false}, RadiusCase{-1.0, false},
                               RadiusCase{-1e-300, false}, RadiusCase{-0.0, true}, RadiusCase{0.0, true},
                               RadiusCase{kInf, true}}) {
        VRConfig config;
        config.max_radius = c.radius;
        EXPECT_EQ(isUsableVrInput(view(six), 3, config), c.usable) << c.radius;
    }

    // Any max_dim: a large one asks for every dimension, clamped for the engines.
    VRConfig highDim;
    for (const std::uint64_t maxDim : {(std::uint64_t{1} << 31) - 1, std::uint64_t{1} << 31,
                                       std::numeric_limits<std::uint64_t>::max()}) {
        highDim.max_dim = maxDim;
        EXPECT_TRUE(isUsableVrInput(view(six), 3, highDim));
        // From 2^31 - 1 upward, and even at the largest uint64, vrMaxDim returns INT_MAX instead
        // of wrapping to a negative int.
        EXPECT_EQ(vrMaxDim(highDim), std::numeric_limits<int>::max());
    }
}

TEST(VRInputGuard, CoordinateBound) {
    // sqrt(DBL_MAX / 3) / 4 is about 1.9e153.
    const double bound = std::sqrt(DBL_MAX / 3.0) / 4.0;
    struct Case {
        double x;
        bool usable;
    };
    // The bound itself passes and the next double above it fails, so the check is inclusive. NaN
    // and both infinities are refused.
    for (const Case c : {Case{1e153, true}, Case{-1e153, true}, Case{1e154, false}, Case{-1e154, false},
                         Case{bound, true}, Case{std::nextafter(bound, kInf), false}, Case{kNaN, false},
                         Case{kInf, false}, Case{-kInf, false}}) {
        const std::vector<double> points{0.0, 0.0, 0.0, c.x, 1.0, 2.0};
        EXPECT_EQ(isUsableVrInput(view(points), 3, VRConfig{}), c.usable) << c.x;
    }
    // The bound depends on the dimension: 3e153 passes on a line (bound
    // sqrt(DBL_MAX) / 4, about 3.4e153).
    const std::vector<double> line{0.0, 3e153};
    EXPECT_TRUE(isUsableVrInput(view(line), 1, VRConfig{}));
}

TEST(VRInputGuard, UnusableInputGivesNoPairs) {
    std::vector<double> points = trelk::testing::uniformCloud(10, 3, 1);
    VRConfig config;
    ASSERT_FALSE(computeVrPersistenceFast(view(points), 3, config).empty());
    config.max_radius = -1.0;
    // Refused input gives an empty list rather than an error. Restoring the radius to 1.0 before
    // each following step makes the coordinate the only fault.
    EXPECT_TRUE(computeVrPersistenceFast(view(points), 3, config).empty());
    config.max_radius = 1.0;
    points[4] = kNaN;
    EXPECT_TRUE(computeVrPersistenceFast(view(points), 3, config).empty());
    points[4] = 1e154;
    EXPECT_TRUE(computeVrPersistenceFast(view(points), 3, config).empty());
    // 1e153 is below the bound for three coordinates, so the pairs come back.
    points[4] = 1e153;
    EXPECT_FALSE(computeVrPersistenceFast(view(points), 3, config).empty());
}

}  // namespace
