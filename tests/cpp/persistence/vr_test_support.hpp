#pragma once

// Point clouds and helpers shared by the Vietoris-Rips strategy tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "core/buffer_view.hpp"
#include "core/pair.hpp"

namespace trelk::testing {

// n points with `dim` coordinates uniform in [0, 1), row-major.
inline std::vector<double> uniformCloud(std::size_t n, std::size_t dim, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> points(n * dim);
    for (double& x : points) x = unit(rng);
    return points;
}

// The 2k vertices +-e_i of the k-dimensional cross-polytope, row-major.
inline std::vector<double> crossPolytope(std::size_t k) {
    std::vector<double> points(2 * k * k, 0.0);
    for (std::size_t i = 0; i < k; ++i) {
        points[(2 * i) * k + i] = 1.0;
        points[(2 * i + 1) * k + i] = -1.0;
    }
    return points;
}

inline core::BufferView<const double> view(const std::vector<double>& points) {
    return {points.data(), points.size()};
}

inline std::size_t countDimension(const std::vector<Pair>& pairs, int dim, bool essentialOnly = false) {
    std::size_t count = 0;
    for (const Pair& p : pairs) {
        if (p.dimension == dim && (!essentialOnly || std::isinf(p.death))) ++count;
    }
    return count;
}

// The same pairs position by position: dimension, births and deaths within
// `tolerance` (0: equal), infinite deaths on both sides or on neither.
inline void expectSamePairs(const std::vector<Pair>& expected, const std::vector<Pair>& actual,
                            double tolerance = 0.0) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].dimension, actual[i].dimension) << "pair " << i;
        EXPECT_NEAR(expected[i].birth, actual[i].birth, tolerance) << "pair " << i;
        if (std::isinf(expected[i].death)) {
            EXPECT_EQ(expected[i].death, actual[i].death) << "pair " << i;
        } else {
            EXPECT_NEAR(expected[i].death, actual[i].death, tolerance) << "pair " << i;
        }
    }
}

}  // namespace trelk::testing
