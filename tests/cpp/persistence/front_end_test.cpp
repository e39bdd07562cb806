/*
 * Tests the Vietoris-Rips front end compute and its wrappers. It covers the order and texts of
 * input validation, the coordinate magnitude guard, max_dim clamping and the turning of engine
 * exceptions into an abort code. It also covers the dropping of zero-length pairs and, in
 * approximate mode, short pairs, and the Betti numbers and diagnostics attached to each result.
 * Results are compared with the raw engine computeVrPersistenceFast or a brute-force reference on
 * random clouds and cross-polytopes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "core/error_code.hpp"
#include "persistence/compat/vr_config.hpp"
#include "persistence/compat/vr_strategy.hpp"
#include "persistence/vietoris_rips/front_end.hpp"
#include "rips_reference.hpp"
#include "vr_test_support.hpp"

namespace {

using namespace trelk::persistence;
using trelk::Pair;
using trelk::testing::view;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Every refused input must carry this code and no value.
constexpr std::int32_t kInvalid = trelk::optimization::PH_INVALID_INPUT;

TEST(FrontEnd, ValidationOrderAndTexts) {
    const std::vector<double> good{0.0, 0.0, 1.0, 0.0};
    const std::vector<double> odd{0.0, 0.0, 1.0};
    const std::vector<double> nonFinite{0.0, 0.0, kInf, 0.0};
    const std::vector<double> withNaN{0.0, kNaN, 1.0, 0.0};
    const std::vector<double> empty;
    struct Case {
        const std::vector<double>* points;
        std::size_t dim;
        double radius;
        double tolerance;
        std::string message;  // empty: accepted
    };
    const std::string radiusFinite = "persistence max_radius must be finite and non-negative";
    const std::string radiusSign = "persistence max_radius must be non-negative";
    const std::string tolerance = "persistence error_tolerance must be finite and non-negative";
    const std::string dimension = "point dimension must be positive";
    const std::string emptyBuffer = "point buffer must not be empty";
    const std::string divisible = "point buffer size must be divisible by point dimension";
    const std::string finite = "point coordinates must be finite";
    // Bad options are paired with bad points so each message pins which check wins. -0.0 radius
    // and zero tolerance are accepted. A finite negative radius gets the shorter sign text, while
    // NaN or -inf gets the finiteness text. Dimension zero is reported before buffer contents, and
    // divisibility before finiteness: the four-value NaN buffer with dim 3 reports divisibility.
    const Case cases[] = {
        {&good, 2, 1.0, 1e-12, ""},
        {&good, 2, kInf, 1e-12, ""},
        {&good, 2, -0.0, 0.0, ""},
        // Options first, in their order, whatever the points.
        {&empty, 0, kNaN, kNaN, radiusFinite},
        {&empty, 0, -kInf, -1.0, radiusFinite},
        {&empty, 0, -1.0, kNaN, radiusSign},
        {&empty, 0, 1.0, kInf, tolerance},
        {&good, 2, 1.0, -1e-9, tolerance},
        // Then the points, in their order.
        {&empty, 0, 1.0, 1e-12, dimension},
        {&nonFinite, 0, 1.0, 1e-12, dimension},
        {&empty, 2, 1.0, 1e-12, emptyBuffer},
        {&odd, 2, 1.0, 1e-12, divisible},
        {&withNaN, 3, 1.0, 1e-12, divisible},
        {&withNaN, 2, 1.0, 1e-12, finite},
        {&nonFinite, 2, 1.0, 1e-12, finite},
    };
    for (const Case& c : cases) {
        PersistenceOptions options;
        options.max_radius = c.radius;
        options.error_tolerance = c.tolerance;
        // Builds the point view directly from data and size, so the empty vector is passed as a
        // zero-length buffer.
        const auto result = compute({c.points->data(), c.points->size()}, c.dim, options);
        if (c.message.empty()) {
            EXPECT_TRUE(result.ok()) << result.message;
        } else {
            EXPECT_EQ(result.code, kInvalid) << c.message;
            EXPECT_EQ(result.message, c.message);
            // A refusal leaves no value behind, only code and message.
            EXPECT_FALSE(result.value.has_value());
        }
    }
}

TEST(FrontEnd, CoordinatesBeyondTheGuardsBoundAreRefused) {
    // The guard of the Vietoris-Rips layer takes |x| <= sqrt(DBL_MAX / d) / 4;
    // beyond it the front end refuses instead of reporting an empty diagram,
    // naming the bound. The finiteness check comes first.
    // Two points, the origin and one at distance `far` on the first axis.
    struct Case {
        double far;
        std::size_t dim;
        bool refused;
    };
    // Worked bounds: sqrt(1.797e308 / 3) / 4 is about 1.94e153, and with d = 2 about 2.37e153. So
    // 1e154 fails in 3D and 3e153 fails in 2D but passes on a line.
    const double bound3 = std::sqrt(DBL_MAX / 3.0) / 4.0;
    const double bound2 = std::sqrt(DBL_MAX / 2.0) / 4.0;
    // The negative case sits one ulp above bound3 in magnitude, so the guard compares absolute
    // values and the boundary itself is accepted.
    const Case cases[] = {
        {1e154, 3, true},
        {-std::nextafter(bound3, kInf), 3, true},
        {bound3, 3, false},
        {3e153, 2, true},
        {bound2, 2, false},
        {3e153, 1, false},  // on a line the bound is about 3.4e153
    };
    PersistenceOptions options;
    options.max_radius = kInf;
    for (const Case& c : cases) {
        // The origin plus one point on the first axis, so their distance is exactly |far|.
        std::vector<double> points(2 * c.dim, 0.0);
        points[c.dim] = c.far;
        const double bound = std::sqrt(DBL_MAX / static_cast<double>(c.dim)) / 4.0;
        const auto result = compute(view(points), c.dim, options);
        if (!c.refused) {
            ASSERT_TRUE(result.ok()) << result.message;
            // Accepted inputs give one finite component pair dying at |far| and the essential
            // component.
            trelk::testing::expectSamePairs({Pair{0.0, std::fabs(c.far), 0, -1, -1}, Pair{0.0, kInf, 0, -1, -1}},
                                            result.getValue().pairs);
            continue;
        }
        EXPECT_EQ(result.code, kInvalid);
        // The printed bound must parse back to exactly the same double, so it is written with
        // enough digits to round-trip.
        const std::string head = "point coordinates must not exceed sqrt(DBL_MAX / " + std::to_string(c.dim) + ") / 4 = ";
        const std::string tail = " in magnitude";
        ASSERT_TRUE(result.message.starts_with(head) && result.message.ends_with(tail)) << result.message;
        const std::string number = result.message.substr(head.size(), result.message.size() - head.size() - tail.size());
        EXPECT_EQ(std::strtod(number.c_str(), nullptr), bound) << number;
    }
    // 1e300 exceeds the bound, yet the later NaN wins: finiteness over the whole buffer is checked
    // before the magnitude bound.
    const std::vector<double> hugeThenNaN{1e300, 0.0, kNaN, 0.0};
    EXPECT_EQ(compute(view(hugeThenNaN), 2, PersistenceOptions{}).message, "point coordinates must be finite");
}

TEST(FrontEnd, HugeMaxDimComputesEveryDimension) {
    // max_dim of 2^31 and more asks for every dimension the cloud has, as any
    // max_dim beyond it does: the octahedron's two-dimensional class included.
    const std::vector<double> octahedron = trelk::testing::crossPolytope(3);
    PersistenceOptions options;
    options.max_radius = 1.5;
    // Any max_dim of 5 or more already covers everything, so 5 gives the reference answer.
    options.max_dim = 5;  // the cloud's six points span at most dimension 5
    const auto expected = compute(view(octahedron), 3, options);
    ASSERT_TRUE(expected.ok());
    // At radius 1.5 the six points ±e_i join only non-antipodal pairs (distance sqrt(2), about
    // 1.414, against 2 for antipodes). That makes the octahedron's surface, a 2-sphere, so the
    // Betti numbers are 1, 0, 1.
    ASSERT_EQ(expected.getValue().betti_numbers, (std::vector<std::size_t>{1, 0, 1}));
    // Values at and beyond the signed 32-bit limit, up to the 64-bit maximum, must all behave like
    // 5.
    for (const std::uint64_t maxDim : {(std::uint64_t{1} << 31) - 1, std::uint64_t{1} << 31, std::uint64_t{1} << 63,
                                       std::numeric_limits<std::uint64_t>::max()}) {
        options.max_dim = maxDim;
        const auto result = compute(view(octahedron), 3, options);
        ASSERT_TRUE(result.ok()) << maxDim;
        trelk::testing::expectSamePairs(expected.getValue().pairs, result.getValue().pairs);
        EXPECT_EQ(result.getValue().betti_numbers, expected.getValue().betti_numbers) << maxDim;
    }
}

TEST(FrontEnd, StrategyExceptionIsAbort) {
    // 70 points within 1.5e-7 of each other, all joined (an enclosing radius
    // that rounds to 0 millionths does not cut the radius): up to dimension 61
    // their complex has more than 2^64 simplices, and the engine refuses with
    // an exception.
    std::vector<double> points = trelk::testing::uniformCloud(70, 2, 1);
    // Shrinks the unit-scale cloud so every pairwise distance is tiny and all points are joined.
    for (double& x : points) x *= 1e-7;
    PersistenceOptions options;
    options.max_dim = 60;
    std::string text;
    try {
        (void)computeVrPersistenceFast(view(points), 2, vrConfigForOptions(options));
    } catch (const std::exception& error) {
        text = error.what();
    }
    ASSERT_FALSE(text.empty());
    const auto result = compute(view(points), 2, options);
    // The front end catches the engine's exception and reports PH_ABORT with the exception's text
    // unchanged.
    EXPECT_EQ(result.code, static_cast<std::int32_t>(trelk::optimization::ErrorCode::PH_ABORT));
    EXPECT_EQ(result.message, text);
    EXPECT_FALSE(result.value.has_value());
}

TEST(FrontEnd, ZeroLifetimePairsOfCoincidentPointsAreDropped) {
    // Four coincident points: the engine reports the classes born and killed
    // at length 0; the front end keeps only the essential component.
    const std::vector<double> points(8, 0.25);
    PersistenceOptions options;
    options.max_dim = 1;
    // Raw engine output still contains the zero-length pairs that the front end removes.
    const auto raw = computeVrPersistenceFast(view(points), 2, vrConfigForOptions(options));
    const auto result = compute(view(points), 2, options);
    ASSERT_TRUE(result.ok());
    const auto& pairs = result.getValue().pairs;
    // Only the essential dimension-0 pair survives out of the four coincident points.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].dimension, 0);
    EXPECT_TRUE(std::isinf(pairs[0].death));
    EXPECT_GE(raw.size(), pairs.size());
    EXPECT_EQ(result.getValue().betti_numbers, std::vector<std::size_t>{1});
}

TEST(FrontEnd, MatchesReferenceWithBettiNumbersAndDiagnostics) {
    const std::size_t n = 30;
    const std::vector<double> points = trelk::testing::uniformCloud(n, 3, 17);
    PersistenceOptions options;
    options.max_dim = 2;
    options.max_radius = 0.45;
    options.threads = 3;
    const auto result = compute(view(points), 3, options);
    ASSERT_TRUE(result.ok());
    const PersistenceResult& value = result.getValue();
    auto expected = trelk::testing::referenceRipsPersistence(trelk::testing::condensedDistances(points, 3),
                                                             static_cast<int>(n), 2, 0.45);
    std::vector<Pair> actual = value.pairs;
    // Both sides are sorted because the pair comparison is order-sensitive and threads = 3 may
    // order pairs differently.
    trelk::testing::sortPairs(actual);
    trelk::testing::sortPairs(expected.pairs);
    trelk::testing::expectSamePairs(expected.pairs, actual, 1e-12);
    // Betti numbers: one entry per dimension up to the largest present.
    int top = 0;
    for (const Pair& p : actual) top = std::max(top, p.dimension);
    // Betti numbers stop at the highest dimension that has any pair, with zeros allowed in
    // between.
    ASSERT_EQ(value.betti_numbers.size(), static_cast<std::size_t>(top) + 1);
    for (int d = 0; d <= top; ++d) {
        // A Betti number counts only the essential pairs of that dimension.
        EXPECT_EQ(value.betti_numbers[d], trelk::testing::countDimension(actual, d, true));
    }

    const PersistenceDiagnostics& diagnostics = value.diagnostics;
    EXPECT_EQ(diagnostics.pairs, actual.size());
    EXPECT_EQ(diagnostics.operations, actual.size());
    // Memory is estimated as 32 bytes per pair plus 8 per coordinate; here that is 32 per pair
    // plus 8 * 90 = 720 for 30 points in 3D.
    EXPECT_EQ(diagnostics.memory_bytes, 32 * actual.size() + 8 * points.size());
    EXPECT_EQ(diagnostics.backend, PersistenceBackend::CPU_EXACT);
    EXPECT_EQ(diagnostics.mode, PersistenceMode::EXACT);
    EXPECT_FALSE(diagnostics.approximation_applied);
    // The tolerance is reported even in exact mode, at its default of 1e-12, with
    // approximation_applied false.
    EXPECT_EQ(diagnostics.approximation_tolerance, 1e-12);
    EXPECT_GE(diagnostics.elapsed_ms, 0.0);
}

TEST(FrontEnd, ApproxModeDropsShortPairs) {
    const std::vector<double> points = trelk::testing::uniformCloud(150, 2, 8);
    PersistenceOptions options;
    options.max_dim = 1;
    options.max_radius = 0.25;
    const auto exact = compute(view(points), 2, options);
    options.mode = PersistenceMode::APPROX;
    options.error_tolerance = 0.1;
    const auto approx = compute(view(points), 2, options);
    ASSERT_TRUE(exact.ok());
    ASSERT_TRUE(approx.ok());
    std::vector<Pair> expected;
    for (const Pair& p : exact.getValue().pairs) {
        // Keeps essential pairs and those living at least 0.1, so a pair of exactly 0.1 survives.
        if (std::isinf(p.death) || std::fabs(p.death - p.birth) >= 0.1) expected.push_back(p);
    }
    const auto& kept = approx.getValue().pairs;
    ASSERT_LT(kept.size(), exact.getValue().pairs.size());  // the filter removed something
    trelk::testing::expectSamePairs(expected, kept);  // the order of the rest is kept
    const PersistenceDiagnostics& diagnostics = approx.getValue().diagnostics;
    EXPECT_TRUE(diagnostics.approximation_applied);
    EXPECT_EQ(diagnostics.approximation_tolerance, 0.1);
    EXPECT_EQ(diagnostics.mode, PersistenceMode::APPROX);
    EXPECT_EQ(diagnostics.pairs, kept.size());
}

TEST(FrontEnd, WrappersClampMaxDim) {
    // The k-dimensional cross-polytope at radius 1.5 is a (k-1)-sphere: one
    // essential class in dimension k - 1.
    struct Case {
        std::size_t k;
        decltype(&compute) entry;
        std::size_t maxDim;
        bool reported;
    };
    // Ph4, Ph5 and Ph6 cap max_dim at 4, 5 and 6. The k = 6 cross-polytope is a 5-sphere, so its
    // H5 class is missing under Ph4, and max_dim 2 under Ph6 stays 2. compute itself applies no
    // cap.
    const Case cases[] = {
        {5, &computePersistencePh4, 9, true},   // H4 within the cap of 4
        {6, &computePersistencePh4, 9, false},  // H5 beyond it
        {6, &computePersistencePh5, 9, true},
        {7, &computePersistencePh5, 9, false},
        {7, &computePersistencePh6, 9, true},
        {7, &computePersistencePh6, 2, false},  // the cap only lowers max_dim
        {7, &compute, 9, true},
    };
    for (const Case& c : cases) {
        const std::vector<double> points = trelk::testing::crossPolytope(c.k);
        PersistenceOptions options;
        options.max_radius = 1.5;
        options.max_dim = c.maxDim;
        const auto result = c.entry(view(points), c.k, options);
        ASSERT_TRUE(result.ok()) << result.message;
        const auto& value = result.getValue();
        const int sphere = static_cast<int>(c.k) - 1;
        EXPECT_EQ(trelk::testing::countDimension(value.pairs, sphere, true), c.reported ? 1u : 0u) << c.k;
        if (c.reported) {
            // Expected Betti numbers for a (k-1)-sphere: 1 in dimension 0 and in dimension k-1,
            // zeros between.
            std::vector<std::size_t> betti(static_cast<std::size_t>(sphere) + 1, 0);
            betti.front() = 1;
            betti.back() = 1;
            EXPECT_EQ(value.betti_numbers, betti) << c.k;
        }
    }
}

TEST(FrontEnd, CohomologyWrapperReportsItsBackend) {
    const std::vector<double> points = trelk::testing::uniformCloud(60, 2, 12);
    PersistenceOptions options;
    options.max_dim = 1;
    options.max_radius = 0.3;
    const auto plain = compute(view(points), 2, options);
    const auto cohomology = computePersistenceCohomology(view(points), 2, options);
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(cohomology.ok());
    EXPECT_EQ(plain.getValue().diagnostics.backend, PersistenceBackend::CPU_EXACT);
    // The cohomology wrapper changes only the reported backend; its pairs equal the plain call's
    // in the same order.
    EXPECT_EQ(cohomology.getValue().diagnostics.backend, PersistenceBackend::CPU_ADAPTIVE_ACCELERATION);
    trelk::testing::expectSamePairs(plain.getValue().pairs, cohomology.getValue().pairs);
    // CUDA_HYBRID is reported as given.
    options.backend = PersistenceBackend::CUDA_HYBRID;
    // A CUDA_HYBRID request is echoed in diagnostics even though the pairs come from the same
    // computation.
    EXPECT_EQ(compute(view(points), 2, options).getValue().diagnostics.backend, PersistenceBackend::CUDA_HYBRID);
}

TEST(FrontEnd, InfiniteRadiusIsTheFullDiagram) {
    // 50 and 230 points take the small-input path and the standard path respectively.
    for (const std::size_t n : {50u, 230u}) {  // small-input and standard path
        const std::vector<double> points = trelk::testing::uniformCloud(n, 2, 31);
        PersistenceOptions options;
        options.max_dim = 1;
        // A finite radius of 50 must already produce the full diagram, matching the unbounded run.
        options.max_radius = 50.0;
        const auto finite = compute(view(points), 2, options);
        options.max_radius = kInf;
        const auto unbounded = compute(view(points), 2, options);
        ASSERT_TRUE(finite.ok());
        ASSERT_TRUE(unbounded.ok());
        std::vector<Pair> a = finite.getValue().pairs;
        std::vector<Pair> b = unbounded.getValue().pairs;
        trelk::testing::sortPairs(a);
        trelk::testing::sortPairs(b);
        trelk::testing::expectSamePairs(a, b);
        const auto& betti = unbounded.getValue().betti_numbers;
        ASSERT_FALSE(betti.empty());
        EXPECT_EQ(betti[0], 1u);
        EXPECT_TRUE(std::all_of(betti.begin() + 1, betti.end(), [](std::size_t b) { return b == 0; }));
        // n dimension-0 pairs: n - 1 finite merges plus the one essential component.
        EXPECT_EQ(trelk::testing::countDimension(b, 0), n);  // n - 1 merges of distinct points, one class
    }
}

}  // namespace
