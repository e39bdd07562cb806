#include "anomaly/regime_change_detector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "persistence/text_fixture.hpp"

namespace trelk::anomaly {
namespace {

using Rows = std::vector<std::vector<float>>;

RegimeChangeDetector detector() { return RegimeChangeDetector(RegimeChangeDetector::RegimeConfig{}); }

Rows rowsOf(const std::vector<double>& flat, std::size_t width) {
    Rows rows;
    for (std::size_t i = 0; i + width <= flat.size(); i += width)
        rows.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(i),
                          flat.begin() + static_cast<std::ptrdiff_t>(i + width));
    return rows;
}

// Centres after ten iterations against scipy's kmeans2 from the same seeds
// (gen_regime_centres.py).
TEST(RegimeClustering, MatchesKmeans2FromTheSameSeeds) {
    const auto lines = testing::readTaggedFixture("regime_centres.txt");
    ASSERT_EQ(lines.size() % 2, 0u);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        const auto& data = lines[i];
        SCOPED_TRACE(data.head.at(1));
        const std::size_t width = data.arg(2);
        const Rows features = rowsOf(data.reals(), width);
        ASSERT_EQ(features.size(), data.arg(1));
        const Rows expected = rowsOf(lines[i + 1].reals(), width);
        ASSERT_EQ(expected.size(), lines[i + 1].arg(1));

        const Rows centres = detector().clusterFeatures(features, data.arg(3));
        ASSERT_EQ(centres.size(), expected.size());
        for (std::size_t c = 0; c < centres.size(); ++c) {
            ASSERT_EQ(centres[c].size(), width);
            for (std::size_t j = 0; j < width; ++j)
                EXPECT_NEAR(centres[c][j], expected[c][j], 1e-5 * (1.0 + std::abs(expected[c][j]))) << c << "," << j;
        }
    }
}

// Observations of other lengths: distances and sums run over the first
// observation's length; shorter ones count as zeros in the sums, and a centre
// without members keeps its seed, whatever its length.
TEST(RegimeClustering, RaggedObservationsUseTheFirstLength) {
    const Rows features = {{0.0f, 0.0f}, {1.0f, 1.0f, 100.0f}, {10.0f}, {12.0f, 2.0f}};
    // Seeds: observations 0 and 2. Observation 1 ([1, 1] within the first
    // length) is nearer centre 0, observation 3 nearer centre 1.
    const Rows centres = detector().clusterFeatures(features, 2);
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_EQ(centres[0], (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(centres[1], (std::vector<float>{11.0f, 1.0f}));

    // All observations empty: everything joins centre 0, which becomes empty;
    // the other centre keeps its seed.
    const Rows empty_first = {{}, {3.0f}, {4.0f}};
    const Rows kept = detector().clusterFeatures(empty_first, 3);
    EXPECT_EQ(kept[0], std::vector<float>{});
    EXPECT_EQ(kept[1], std::vector<float>{3.0f});
    EXPECT_EQ(kept[2], std::vector<float>{4.0f});
    EXPECT_TRUE(detector().clusterFeatures(features, 0).empty());
    EXPECT_TRUE(detector().clusterFeatures({}, 3).empty());
}

// NaN and infinite distances never win a nearest-centre comparison (the
// observation goes to the first centre), and the clustering still ends after
// its ten iterations.
TEST(RegimeLabels, NonFiniteObservationsGoToTheFirstCentre) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    RegimeChangeDetector::HMMModel model;
    model.emission_means = {{1.0}, {2.0}};
    const Rows features = {{1.9f}, {kNaN}, {kInf}, {-kInf}, {1.9f, kNaN}, {}};
    EXPECT_EQ(detector().predictRegimesHmm(model, features), (std::vector<std::int32_t>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(detector().clusterFeatures(features, 2).size(), 2u);
}

TEST(RegimeSimilarity, CosineOverCommonPositionsWithoutNegativeValues) {
    const RegimeChangeDetector det = detector();
    struct Case {
        std::vector<double> a, b;
        double expected;
    };
    const Case cases[] = {
        {{1.0, 0.0}, {2.0, 0.0}, 1.0},
        {{1.0, 1.0}, {1.0, 0.0}, 1.0 / std::sqrt(2.0)},
        {{1.0, 0.0, 5.0}, {3.0, 4.0}, 3.0 / 5.0},  // over the shorter length
        {{1.0, 0.0}, {-1.0, 0.0}, 0.0},            // negative quotient
        {{0.0, 0.0}, {0.0, 0.0}, 0.0},             // no direction
        {{}, {1.0}, 0.0},
        {{std::nan(""), 1.0}, {1.0, 1.0}, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(det.computeRegimeSimilarity(c.a, c.b), c.expected, 1e-15);
}

}  // namespace
}  // namespace trelk::anomaly
