#include "anomaly/persistence_profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "persistence/text_fixture.hpp"

namespace trelk::anomaly {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Pair> pairsOf(const std::vector<double>& flat) {
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i + 1 < flat.size(); i += 2) pairs.push_back(Pair{flat[i], flat[i + 1], 0, -1, -1});
    return pairs;
}

std::vector<std::uint64_t> zeros(std::size_t n) { return std::vector<std::uint64_t>(n, 0); }

// Means, variances and histograms against numpy (gen_persistence_profiles.py).
TEST(PersistenceProfile, MatchesNumpyReference) {
    const auto lines = testing::readTaggedFixture("persistence_profiles.txt");
    ASSERT_EQ(lines.size() % 5, 0u);
    for (std::size_t i = 0; i < lines.size(); i += 5) {
        const auto& head = lines[i];
        SCOPED_TRACE(head.head.at(1));
        const std::vector<Pair> pairs = pairsOf(head.reals());
        const PersistenceProfile profile = computePersistenceProfile(pairs, head.arg(1));
        EXPECT_EQ(profile.num_bins, head.arg(1));
        EXPECT_EQ(profile.total_pairs, pairs.size());
        const std::vector<double> stats = lines[i + 1].reals();
        const double got[] = {profile.birth_mean,     profile.death_mean,     profile.persistence_mean,
                              profile.birth_variance, profile.death_variance, profile.persistence_variance};
        for (std::size_t s = 0; s < 6; ++s) EXPECT_NEAR(got[s], stats[s], 1e-12 * (1.0 + std::abs(stats[s]))) << s;
        EXPECT_EQ(profile.birth_histogram, lines[i + 2].indices());
        EXPECT_EQ(profile.death_histogram, lines[i + 3].indices());
        EXPECT_EQ(profile.persistence_histogram, lines[i + 4].indices());
    }
}

TEST(PersistenceProfile, NoPairsGiveZeroStatisticsAndZeroHistograms) {
    const PersistenceProfile profile = computePersistenceProfile({}, 6);
    EXPECT_EQ(profile.total_pairs, 0u);
    EXPECT_EQ(profile.birth_mean, 0.0);
    EXPECT_EQ(profile.death_variance, 0.0);
    EXPECT_EQ(profile.birth_histogram, zeros(6));
    EXPECT_EQ(profile.persistence_histogram, zeros(6));
}

// With no bin to count into, the histograms stay empty; nothing is written out
// of bounds and the statistics are still computed.
TEST(PersistenceProfile, ZeroBinsLeaveTheHistogramsEmpty) {
    const PersistenceProfile profile = computePersistenceProfile(pairsOf({0.0, 1.0, 1.0, 3.0}), 0);
    EXPECT_TRUE(profile.birth_histogram.empty());
    EXPECT_TRUE(profile.death_histogram.empty());
    EXPECT_TRUE(profile.persistence_histogram.empty());
    EXPECT_DOUBLE_EQ(profile.death_mean, 2.0);
    EXPECT_DOUBLE_EQ(profile.persistence_variance, 0.25);
}

// Non-finite births take part as they are; their bins saturate instead of
// converting NaN or infinite positions to an index.
TEST(PersistenceProfile, NonFiniteBirthsCountWithoutLeavingTheHistogram) {
    struct Case {
        const char* name;
        std::vector<double> flat;
        std::vector<std::uint64_t> births;
    };
    const Case cases[] = {
        {"nan birth", {kNaN, 1.0, 0.5, 1.0}, {1, 0, 1, 0}},
        {"-inf birth", {-kInf, 1.0, 0.5, 1.0}, {1, 0, 1, 0}},
        // An infinite birth makes the scale infinite: every finite value lands
        // in bin 0 and the infinite one (inf/inf) as well.
        {"inf birth", {kInf, kInf, 0.5, 1.0}, {2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PersistenceProfile profile = computePersistenceProfile(pairsOf(c.flat), 4);
        EXPECT_EQ(profile.birth_histogram, c.births);
        EXPECT_EQ(profile.total_pairs, 2u);
    }
}

TEST(DriftScore, ZeroForItselfAndForAnEmptyReference) {
    const PersistenceProfile profile = computePersistenceProfile(pairsOf({0.0, 1.0, 0.5, 2.0, 1.0, kInf}), 5);
    EXPECT_EQ(computeDriftScore(profile, profile), 0.0);
    EXPECT_EQ(computeDriftScore(PersistenceProfile{}, profile), 0.0);
}

// The score written out from its definition for two small hand-made profiles:
// birth histograms of different lengths are compared over the shorter one,
// and zero variances still give finite terms.
TEST(DriftScore, FollowsItsDefinition) {
    PersistenceProfile reference;
    reference.total_pairs = 4;
    reference.birth_mean = 1.0;
    reference.death_mean = 3.0;
    reference.persistence_mean = 2.0;
    reference.birth_variance = 4.0;
    reference.death_variance = 0.0;
    reference.persistence_variance = 1.0;
    reference.birth_histogram = {3, 1, 0};
    PersistenceProfile current;
    current.total_pairs = 6;
    current.birth_mean = 2.0;
    current.death_mean = 3.0 + 1e-9;
    current.persistence_mean = 1.5;
    current.birth_variance = 100.0;  // the current spreads are not read
    current.birth_histogram = {1, 3, 2, 7};
    const double t1 = 1.0 / (2.0 + 1e-10);
    const double t2 = std::abs(3.0 - current.death_mean) / 1e-10;
    const double t3 = 0.5 / (1.0 + 1e-10);
    const double t4 = 2.0 * 0.5;
    const double h = 4.0 / 4.0 + 4.0 / 4.0 + 4.0 / 2.0;
    EXPECT_NEAR(computeDriftScore(reference, current), (t1 + t2 + t3 + t4 + 0.5 * h) / 5.0, 1e-12);
}

}  // namespace
}  // namespace trelk::anomaly
