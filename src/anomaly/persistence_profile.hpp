#pragma once

#include <cstdint>
#include <vector>

#include "core/pair.hpp"

namespace trelk::anomaly {

// A fixed-size statistical summary of a persistence diagram, all dimensions
// pooled. A pair is finite when its death is neither infinite nor NaN; births
// are used as they are.
struct PersistenceProfile {
    std::uint64_t num_bins = 0;     // bins of each histogram, as requested
    std::uint64_t total_pairs = 0;  // pairs given, finite or not
    double birth_mean = 0.0;        // over all pairs
    double death_mean = 0.0;        // over the finite pairs
    double persistence_mean = 0.0;  // death - birth over the finite pairs
    double birth_variance = 0.0;    // population variances of the same sets
    double death_variance = 0.0;
    double persistence_variance = 0.0;
    std::vector<std::uint64_t> birth_histogram;
    std::vector<std::uint64_t> death_histogram;
    std::vector<std::uint64_t> persistence_histogram;
};

// Histograms of num_bins counts over [0, scale], scale the largest of 0, every
// birth and every finite death (1 when that is 0). A value v counts in bin
// trunc(v / scale * num_bins) capped at the last bin; negative and NaN
// positions count in bin 0. With num_bins 0 the histograms stay empty and
// count nothing; the means and variances are computed all the same.
PersistenceProfile computePersistenceProfile(const std::vector<Pair>& pairs, std::uint64_t num_bins);

// How far `current` has moved from `reference`, scaled by the reference's
// spreads (not symmetric): the mean of the standardised shifts of the birth,
// death and persistence means, twice the relative change of the pair count,
// and half the chi-squared-like distance of the birth histograms over their
// common length. 0 when the reference has no pairs.
double computeDriftScore(const PersistenceProfile& reference, const PersistenceProfile& current);

}  // namespace trelk::anomaly
