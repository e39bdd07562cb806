/*
 * Turns raw intervals into reported pairs and those into a result. applyCohomologyConventions
 * rounds and cuts in place, orderPairs picks one of two orders, and finishResult applies the
 * lifetime filters before counting Betti numbers from what is left, so the counts always match the
 * pairs returned. Only finishResult reads the clock, once, after the pairs are final.
 */
#include "persistence/finishing/finishing.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/steady_clock.hpp"
#include "persistence/finishing/betti_numbers.hpp"

namespace trelk::persistence::finishing {

namespace {

// Example: a dimension-2 diameter of 0.0000014 gives floor(1.4 + 0.5) = 1, reported as 1e-6; in
// dimension 1 it stays 0.0000014.
double reportedBirth(int dim, double diameter) noexcept {
    return dim == 0 ? 0.0 : dim == 1 ? diameter : quantiseToMillionths(diameter);
}

// Ascending, a NaN after every number and equal to another NaN, so that the
// order stays a strict weak order.
bool lessValue(double a, double b) noexcept { return a < b || (!std::isnan(a) && std::isnan(b)); }

// Comparing the simplex indices last makes equal values tie-break the same way every time, so
// std::sort, which is not stable, still yields one fixed order.
bool pairLess(const Pair& a, const Pair& b) noexcept {
    if (a.dimension != b.dimension) return a.dimension < b.dimension;
    if (lessValue(a.birth, b.birth)) return true;
    if (lessValue(b.birth, a.birth)) return false;
    if (lessValue(a.death, b.death)) return true;
    if (lessValue(b.death, a.death)) return false;
    if (a.birth_simplex != b.birth_simplex) return a.birth_simplex < b.birth_simplex;
    return a.death_simplex < b.death_simplex;
}

// Removes, keeping the order, the finite pairs of lifetime below `tolerance`.
// A NaN or -inf death never compares below it and stays.
void dropShortPairs(std::vector<Pair>& pairs, double tolerance) {
    std::erase_if(pairs, [tolerance](const Pair& p) {
        return p.death != INFINITY && std::fabs(p.death - p.birth) < tolerance;
    });
}

}  // namespace

void applyCohomologyConventions(std::vector<Pair>& pairs) {
    // Compacts in place: `kept` never passes the read position, so writing pairs[kept] never
    // overwrites a pair not yet read.
    std::size_t kept = 0;
    for (const Pair& raw : pairs) {
        Pair p = raw;
        p.birth = reportedBirth(p.dimension, raw.birth);
        // Infinite deaths skip both the rounding and the length cut, so every essential class is
        // kept.
        if (raw.death != std::numeric_limits<double>::infinity()) {
            p.death = p.dimension >= 1 ? quantiseToMillionths(raw.death) : raw.death;
            const bool zeroLength = p.birth == 0.0 && p.death == 0.0;
            // Example in dimension 2: birth 1.0000004 rounds to 1.0 and death 1.0000061 to
            // 1.000006; the difference of about 6e-6 is below 1e-5, so the pair is dropped.
            if (!zeroLength && p.death - p.birth > -1e-5 && p.death - p.birth < 1e-5) continue;
        }
        pairs[kept++] = p;
    }
    pairs.resize(kept);
}

void orderPairs(std::vector<Pair>& pairs, PairOrder order) {
    // No default case: a value outside the two listed leaves the pairs untouched.
    switch (order) {
        case PairOrder::ByDimension:
            std::stable_sort(pairs.begin(), pairs.end(),
                             [](const Pair& a, const Pair& b) { return a.dimension < b.dimension; });
            return;
        case PairOrder::ByDimensionBirthDeath:
            std::sort(pairs.begin(), pairs.end(), pairLess);
            return;
    }
}

PersistenceResult finishResult(std::vector<Pair> pairs, const PersistenceOptions& options, const ResultRules& rules,
                               std::chrono::steady_clock::time_point start) {
    const bool approximate = options.mode == PersistenceMode::APPROX;
    // The fixed minimum runs before the APPROX tolerance; both use the same strict "<" test on
    // |death - birth|.
    if (rules.min_lifetime > 0.0) dropShortPairs(pairs, rules.min_lifetime);
    if (approximate) dropShortPairs(pairs, options.error_tolerance);

    PersistenceResult result;
    result.betti_numbers = bettiNumbersFromPairs(pairs);
    PersistenceDiagnostics& diagnostics = result.diagnostics;
    // operations falls back to the kept pair count, read after filtering, like pairs and
    // memory_bytes.
    diagnostics.operations = rules.operations.value_or(pairs.size());
    diagnostics.pairs = pairs.size();
    diagnostics.memory_bytes = 32 * static_cast<std::uint64_t>(pairs.size()) + rules.memory_extra_bytes;
    diagnostics.backend = rules.backend;
    diagnostics.mode = options.mode;
    diagnostics.approximation_applied = approximate;
    diagnostics.approximation_tolerance = options.error_tolerance;
    result.pairs = std::move(pairs);
    diagnostics.elapsed_ms = core::millisecondsSince(start);
    return result;
}

}  // namespace trelk::persistence::finishing
