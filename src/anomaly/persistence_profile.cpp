/*
 * Builds a persistence profile in three passes over the pairs: one finds the histogram scale, one
 * fills the histograms and sums, and one sums squared deviations from the means just found.
 * computeDriftScore then compares two such profiles using the reference's variances as the
 * yardstick.
 */
#include "anomaly/persistence_profile.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "anomaly/sample_order.hpp"

namespace trelk::anomaly {

namespace {

// The empty check keeps binIndex from being called with zero bins. Example: scale 2 and 4 bins
// place 1.5 at position 3, so it goes in bin 3, while 2 reaches position 4 and is capped to bin 3.
void countIn(std::vector<std::uint64_t>& histogram, double value, double scale) {
    if (histogram.empty()) return;
    const std::size_t bins = histogram.size();
    ++histogram[binIndex(value / scale * static_cast<double>(bins), bins)];
}

}  // namespace

PersistenceProfile computePersistenceProfile(const std::vector<Pair>& pairs, std::uint64_t num_bins) {
    PersistenceProfile profile;
    profile.num_bins = num_bins;
    profile.total_pairs = pairs.size();
    profile.birth_histogram.assign(num_bins, 0);
    profile.death_histogram.assign(num_bins, 0);
    profile.persistence_histogram.assign(num_bins, 0);
    if (pairs.empty()) return profile;

    // Starting the maxima at 0 keeps negative values from shrinking the scale. A NaN birth fails
    // the comparison and is ignored.
    double max_birth = 0.0;
    double max_death = 0.0;
    for (const Pair& p : pairs) {
        if (p.birth > max_birth) max_birth = p.birth;
        if (std::isfinite(p.death) && p.death > max_death) max_death = p.death;
    }
    double scale = std::max(max_birth, max_death);
    // When every value is 0 or below, the scale becomes 1 so the histogram positions never divide
    // by zero.
    if (scale <= 0.0) scale = 1.0;

    double birth_sum = 0.0;
    double death_sum = 0.0;
    double persistence_sum = 0.0;
    std::uint64_t finite = 0;
    for (const Pair& p : pairs) {
        countIn(profile.birth_histogram, p.birth, scale);
        birth_sum += p.birth;
        // A pair with an infinite or NaN death still counts toward births but adds nothing to the
        // death or persistence statistics.
        if (!std::isfinite(p.death)) continue;
        const double persistence = p.death - p.birth;
        countIn(profile.death_histogram, p.death, scale);
        countIn(profile.persistence_histogram, persistence, scale);
        death_sum += p.death;
        persistence_sum += persistence;
        ++finite;
    }
    const double n = static_cast<double>(pairs.size());
    // With no finite pairs, k is 1, so the death and persistence means and variances come out 0
    // rather than 0/0.
    const double k = finite == 0 ? 1.0 : static_cast<double>(finite);
    profile.birth_mean = birth_sum / n;
    profile.death_mean = death_sum / k;
    profile.persistence_mean = persistence_sum / k;

    double birth_spread = 0.0;
    double death_spread = 0.0;
    double persistence_spread = 0.0;
    for (const Pair& p : pairs) {
        const double db = p.birth - profile.birth_mean;
        birth_spread += db * db;
        if (!std::isfinite(p.death)) continue;
        const double dd = p.death - profile.death_mean;
        const double dp = (p.death - p.birth) - profile.persistence_mean;
        death_spread += dd * dd;
        persistence_spread += dp * dp;
    }
    profile.birth_variance = birth_spread / n;
    profile.death_variance = death_spread / k;
    profile.persistence_variance = persistence_spread / k;
    return profile;
}

double computeDriftScore(const PersistenceProfile& reference, const PersistenceProfile& current) {
    // This guard also keeps the pair-count ratio below from dividing by zero.
    if (reference.total_pairs == 0) return 0.0;
    constexpr double kEpsilon = 1e-10;
    const auto shift = [](double from, double to, double variance) {
        // The epsilon keeps a zero variance finite but makes it dominate. For example, means 2 and
        // 3 with variance 0 give a shift of 1e10.
        return std::abs(from - to) / (std::sqrt(variance) + kEpsilon);
    };
    const double t1 = shift(reference.birth_mean, current.birth_mean, reference.birth_variance);
    const double t2 = shift(reference.death_mean, current.death_mean, reference.death_variance);
    const double t3 =
        shift(reference.persistence_mean, current.persistence_mean, reference.persistence_variance);
    // Example: 10 reference pairs against 15 current pairs gives 2 * |1 - 1.5| = 1.
    const double t4 = 2.0 * std::abs(1.0 - static_cast<double>(current.total_pairs) /
                                               static_cast<double>(reference.total_pairs));
    double h = 0.0;
    const std::size_t bins = std::min(reference.birth_histogram.size(), current.birth_histogram.size());
    for (std::size_t i = 0; i < bins; ++i) {
        const double x = static_cast<double>(reference.birth_histogram[i]);
        const double y = static_cast<double>(current.birth_histogram[i]);
        // Bins empty in both histograms are skipped to avoid 0/0. Counts of 3 and 1 add 4/4 = 1.
        if (x + y > 0.0) h += (x - y) * (x - y) / (x + y);
    }
    // The result averages the five terms, with the histogram distance weighted by one half.
    return (t1 + t2 + t3 + t4 + 0.5 * h) / 5.0;
}

}  // namespace trelk::anomaly
