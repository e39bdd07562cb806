/*
 * Checks the persistence records and options: the default fields of PersistenceOptions and the
 * numeric values of its enums, the messages validatePersistenceOptions returns and the order it
 * checks fields in, the rule by which bettiNumbersFromPairs counts essential pairs, and the
 * default state of the result records. The last test also checks that a BufferView built from a
 * pointer and a length can be indexed and iterated with range-for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/buffer_view.hpp"
#include "persistence/finishing/betti_numbers.hpp"
#include "persistence/records/exact_persistence_result.hpp"
#include "persistence/records/persistence_options.hpp"
#include "persistence/records/persistence_result.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PersistenceOptions, Defaults) {
    PersistenceOptions o;
    EXPECT_EQ(o.mode, PersistenceMode::EXACT);
    EXPECT_EQ(o.backend, PersistenceBackend::CPU_EXACT);
    EXPECT_EQ(o.max_dim, 2u);
    EXPECT_EQ(o.max_radius, 1.0);
    EXPECT_EQ(o.threads, 0u);
    EXPECT_EQ(o.error_tolerance, 1e-12);
    EXPECT_EQ(static_cast<int>(PersistenceMode::APPROX), 1);
    EXPECT_EQ(static_cast<int>(PersistenceBackend::CPU_ADAPTIVE_ACCELERATION), 1);
    EXPECT_EQ(static_cast<int>(PersistenceBackend::CUDA_HYBRID), 2);
}

TEST(PersistenceOptions, ValidationOrderAndTexts) {
    const std::string radiusNaN = "persistence max_radius must be finite and non-negative";
    const std::string radiusNegative = "persistence max_radius must be non-negative";
    const std::string tolerance = "persistence error_tolerance must be finite and non-negative";
    struct Case {
        double radius;
        double tolerance;
        std::string expected;
    };
    // An empty expected string means the options pass. The passing cases show that -0.0 counts as
    // non-negative, an infinite radius is accepted (an infinite tolerance is not), and any finite
    // non-negative tolerance passes, even 1e300.
    const std::vector<Case> cases = {
        {1.0, 1e-12, ""},
        {-0.0, 0.0, ""},
        {kInf, 0.0, ""},
        {0.0, 1e300, ""},
        {kNaN, 1e-12, radiusNaN},
        {-kInf, 1e-12, radiusNaN},
        {kNaN, kNaN, radiusNaN},  // radius is checked first
        {-1e-300, 1e-12, radiusNegative},
        {-1.0, -1.0, radiusNegative},
        {1.0, kNaN, tolerance},
        {1.0, kInf, tolerance},
        {1.0, -kInf, tolerance},
        {1.0, -1e-300, tolerance},
    };
    for (const Case& c : cases) {
        PersistenceOptions o;
        o.max_radius = c.radius;
        o.error_tolerance = c.tolerance;
        // The largest size_t is set on every case so that each expected message can depend only on
        // radius and tolerance.
        o.max_dim = static_cast<std::size_t>(-1);  // not validated
        EXPECT_EQ(std::string(validatePersistenceOptions(o)), c.expected)
            << "radius " << c.radius << " tolerance " << c.tolerance;
    }
}

TEST(BettiNumbersFromPairs, Rule) {
    using V = std::vector<std::size_t>;
    // With no pairs at all the result still has one entry, a zero for dimension 0.
    EXPECT_EQ(bettiNumbersFromPairs({}), V{0});
    // The dimension-2 pair is finite, yet it still lengthens the result to three entries; only the
    // essential dimension-0 pair is counted.
    EXPECT_EQ(bettiNumbersFromPairs({{0, kInf, 0}, {0, 0.3, 2}}), (V{1, 0, 0}));
    // Pairs of negative dimension neither count nor lengthen the result, whether they are
    // essential or finite.
    EXPECT_EQ(bettiNumbersFromPairs({{0, kInf, 0}, {0, kInf, -1}, {0, 1, -7}}), V{1});
    EXPECT_EQ(bettiNumbersFromPairs({{0, kInf, 0}, {0, kInf, 0}, {0.5, kInf, 1}, {1, 2, 1}}),
              (V{2, 1}));
    // A single essential pair of dimension 3 gives four entries, with zeros below the one it
    // counts.
    EXPECT_EQ(bettiNumbersFromPairs({{1, kInf, 3}}), (V{0, 0, 0, 1}));
    // Only +inf counts as essential.
    EXPECT_EQ(bettiNumbersFromPairs({{0, -kInf, 0}, {0, kNaN, 0}}), V{0});
}

TEST(Records, ResultsDefaultAndView) {
    ExactPersistenceResult exact;
    EXPECT_TRUE(exact.pairs.empty());
    EXPECT_EQ(exact.column_additions, 0u);
    PersistenceResult result;
    EXPECT_EQ(result.diagnostics.backend, PersistenceBackend::CPU_EXACT);
    EXPECT_EQ(result.diagnostics.mode, PersistenceMode::EXACT);
    EXPECT_FALSE(result.diagnostics.approximation_applied);

    const std::vector<double> coordinates = {1, 2, 3, 4, 5, 6};
    trelk::core::BufferView<const double> view{coordinates.data(), coordinates.size()};
    EXPECT_EQ(view.size, 6u);
    EXPECT_EQ(view[4], 5.0);
    double sum = 0;
    // The range-for visits all six elements, 1 + 2 + ... + 6 = 21, so begin and end cover exactly
    // size elements.
    for (double x : view) sum += x;
    EXPECT_EQ(sum, 21.0);
}

}  // namespace
