#pragma once

// Shared by the distance tests: the element types, tolerances, seeded clouds
// and the scipy fixture of gen_algorithms_distances.py.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "persistence/text_fixture.hpp"

namespace trelk::testing {

using DistanceTypes = ::testing::Types<float, double, long double>;

// Relative tolerance against references computed in double precision.
template <typename T>
constexpr double kRelTol = sizeof(T) == sizeof(float) ? 2e-6 : 1e-12;

template <typename T>
std::vector<T> asElements(const std::vector<double>& values) {
    return std::vector<T>(values.begin(), values.end());
}

// Uniform coordinates in [-scale, scale), rounded to T.
template <typename T>
std::vector<T> randomCloud(std::size_t n, std::size_t dim, double scale, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coordinate(-scale, scale);
    std::vector<T> points(n * dim);
    for (auto& x : points) x = static_cast<T>(coordinate(rng));
    return points;
}

// One cloud or pair of sets of the fixture with scipy's distances per metric
// ("euclidean", "cityblock", "chebyshev", "cosine"): condensed pdist order for
// a cloud, the row-major cdist(A, B) matrix for sets.
struct ScipyCase {
    std::size_t n = 0;  // points of the cloud, or rows of A
    std::size_t n_b = 0;  // rows of B (sets only)
    std::size_t dim = 0;
    std::vector<double> points;  // the cloud, or A followed by B
    std::vector<std::pair<std::string, std::vector<double>>> distances;

    const std::vector<double>& metric(const std::string& name) const {
        for (const auto& [key, values] : distances) {
            if (key == name) return values;
        }
        throw std::out_of_range("no distances for " + name);
    }
};

// tag "cloud" or "sets"
inline std::vector<ScipyCase> scipyCases(const std::string& tag) {
    std::vector<ScipyCase> cases;
    bool inCase = false;
    for (const auto& line : readTaggedFixture("algorithms_distances_scipy.txt")) {
        if (line.tag() == "cloud" || line.tag() == "sets") {
            inCase = line.tag() == tag;
            if (!inCase) continue;
            ScipyCase c;
            c.n = line.arg(0);
            if (tag == "sets") {
                c.n_b = line.arg(1);
                c.dim = line.arg(2);
            } else {
                c.dim = line.arg(1);
            }
            c.points = line.reals();
            cases.push_back(std::move(c));
        } else if (inCase) {
            cases.back().distances.emplace_back(line.head.at(1), line.reals());
        }
    }
    EXPECT_FALSE(cases.empty()) << "no " << tag << " in the fixture";
    return cases;
}

// The textbook formulas in T, coordinate by coordinate: the difference, its
// square (or absolute value), then the addition, each rounded.
template <typename T>
T formulaEuclidean(const T* a, const T* b, std::size_t dim) {
    T s = 0;
    for (std::size_t k = 0; k < dim; ++k) {
        const T d = a[k] - b[k];
        s = s + d * d;
    }
    return std::sqrt(s);
}

template <typename T>
T formulaManhattan(const T* a, const T* b, std::size_t dim) {
    T s = 0;
    for (std::size_t k = 0; k < dim; ++k) s = s + std::fabs(a[k] - b[k]);
    return s;
}

template <typename T>
void expectNear(T got, double want, const std::string& where) {
    EXPECT_NEAR(static_cast<double>(got), want, kRelTol<T> * std::max(1.0, std::fabs(want))) << where;
}

}  // namespace trelk::testing
