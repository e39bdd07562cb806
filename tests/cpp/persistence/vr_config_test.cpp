#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "persistence/compat/vr_config.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::common::VRAlgorithm;
using trelk::common::VRConfig;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(VRConfig, OptimalConfigBySize) {
    const VRConfig small = getOptimalFastvrConfig(499, 3);
    EXPECT_EQ(small.algorithm, VRAlgorithm::SMALL_SIMD);
    EXPECT_EQ(small.memory_budget_mb, 512.0);
    EXPECT_EQ(small.max_dim, 2u);
    EXPECT_EQ(small.max_radius, 1.0);
    EXPECT_EQ(small.error_tolerance, 1e-6);
    EXPECT_EQ(small.approximation_tolerance, 1e-6);
    EXPECT_EQ(small.collapse_min_points, 1000u);
    EXPECT_EQ(getOptimalFastvrConfig(500, 3).algorithm, VRAlgorithm::STANDARD);
    EXPECT_EQ(getOptimalFastvrConfig(1000000000, 3).memory_budget_mb, 16384.0);
    // Between the clamps: 10^7 points of 10 coordinates are 800e6 bytes.
    EXPECT_DOUBLE_EQ(getOptimalFastvrConfig(10000000, 10).memory_budget_mb, 800e6 / 1048576.0);
    const std::array<bool, 4> none{false, false, false, false};
    EXPECT_EQ(small.acceleration_flags, none);
}

TEST(VRConfig, FrontEndConfigFromOptions) {
    PersistenceOptions options;
    options.max_dim = 3;
    options.max_radius = 0.25;
    options.threads = 7;
    options.error_tolerance = 0.01;
    const VRConfig exact = vrConfigForOptions(options);
    EXPECT_EQ(exact.algorithm, VRAlgorithm::AUTO);
    EXPECT_EQ(exact.max_dim, 3u);
    EXPECT_EQ(exact.max_radius, 0.25);
    EXPECT_EQ(exact.num_threads, 7u);
    EXPECT_FALSE(exact.approximate);
    EXPECT_EQ(exact.error_tolerance, 0.01);
    EXPECT_EQ(exact.approximation_tolerance, 0.01);
    EXPECT_EQ(exact.memory_budget_mb, 8192.0);
    EXPECT_EQ(exact.log_level, "info");
    const std::array<bool, 4> none{false, false, false, false};
    const std::array<bool, 4> all{true, true, true, true};
    EXPECT_EQ(exact.acceleration_flags, none);

    for (const auto backend : {PersistenceBackend::CPU_ADAPTIVE_ACCELERATION, PersistenceBackend::CUDA_HYBRID}) {
        options.backend = backend;
        EXPECT_EQ(vrConfigForOptions(options).acceleration_flags, all);
    }
    options.backend = PersistenceBackend::CPU_EXACT;
    options.mode = PersistenceMode::APPROX;
    EXPECT_TRUE(vrConfigForOptions(options).approximate);
}

TEST(VRInputGuard, RefusesWhatTheStrategiesCannotHandle) {
    const std::vector<double> six{0, 0, 0, 1, 1, 1};
    VRConfig ok;
    EXPECT_TRUE(isUsableVrInput(view(six), 3, ok));
    EXPECT_TRUE(isUsableVrInput(view(six), 2, ok));
    EXPECT_FALSE(isUsableVrInput(view(six), 0, ok));
    EXPECT_FALSE(isUsableVrInput(view(six), 4, ok));
    EXPECT_FALSE(isUsableVrInput({six.data(), 0}, 3, ok));

    struct RadiusCase {
        double radius;
        bool usable;
    };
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
    EXPECT_TRUE(computeVrPersistenceFast(view(points), 3, config).empty());
    config.max_radius = 1.0;
    points[4] = kNaN;
    EXPECT_TRUE(computeVrPersistenceFast(view(points), 3, config).empty());
    points[4] = 1e154;
    EXPECT_TRUE(computeVrPersistenceFast(view(points), 3, config).empty());
    points[4] = 1e153;
    EXPECT_FALSE(computeVrPersistenceFast(view(points), 3, config).empty());
}

}  // namespace
