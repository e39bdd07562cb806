#pragma once

// The last stage of every persistence computation: the reducers' raw intervals
// become the reported pairs (the engine's rounding and cut, the order a
// strategy reports), and the front ends turn those into a result (lifetime
// filters, Betti numbers, diagnostics). The rules apply in that order, so a
// pair the first keeps can still be dropped by the second: the point-cloud
// front end (every Python function on points and the PH5/PH6 engine) drops
// every finite lifetime below 1e-12, the (0, 0) pairs the conventions keep
// included; only native callers of the pipeline and of the graph cohomology
// see those.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/pair.hpp"
#include "persistence/records/persistence_options.hpp"
#include "persistence/records/persistence_result.hpp"

namespace trelk::persistence::finishing {

// A diameter rounded half up to millionths: q = floor(d * 1e6 + 0.5), value
// q * 1e-6 (product, then sum, then product; no fused multiply-add). For the
// diameters where q fits 64 bits this equals truncating to a 64-bit integer.
inline double quantiseToMillionths(double diameter) noexcept { return std::floor(diameter * 1e6 + 0.5) * 1e-6; }

// Whether a pair of equal birth and death diameters survives the cohomology
// conventions: only when the diameter rounds to 0 millionths. True for the
// diameters up to some bound and false beyond (the rounding is monotone), so
// the engine reports no zero-persistence pair above that bound.
inline bool keepsZeroPersistencePair(double diameter) noexcept { return quantiseToMillionths(diameter) == 0.0; }

// The output conventions of the Vietoris-Rips cohomology, applied in place to
// its raw intervals (birth and death diameters, death +inf for classes alive
// at the radius), keeping their order:
//  - dimension 0 reports (0, death); dimension 1 the exact birth and the death
//    rounded to millionths; dimensions 2 and above round both;
//  - a finite pair whose reported values differ by less than 1e-5 is dropped,
//    except (0, 0), the zero-length pair of coincident points, which stays in
//    the reported pairs (and goes at the front ends' filter). Since a death is
//    rounded and a dimension-1 birth is not, a death below 5e-7 rounds to 0
//    under a positive birth: such a pair is dropped like any other short one,
//    so no reported pair dies before it is born.
void applyCohomologyConventions(std::vector<Pair>& pairs);

// The orders the strategies report their pairs in.
enum class PairOrder {
    // Stable by dimension: within a dimension the reducer's order, the same
    // for the same input.
    ByDimension,
    // By dimension, birth, death (a NaN after every number), then birth and
    // death simplex, so that the order does not depend on the sort.
    ByDimensionBirthDeath,
};

void orderPairs(std::vector<Pair>& pairs, PairOrder order);

// What a front end reports beside the pairs.
struct ResultRules {
    // Finite pairs with |death - birth| below it are dropped first (0: none);
    // in APPROX mode those below the options' error_tolerance too.
    double min_lifetime = 0.0;
    PersistenceBackend backend = PersistenceBackend::CPU_EXACT;
    // The diagnostics' operations; the number of kept pairs when absent.
    std::optional<std::uint64_t> operations;
    // memory_bytes = 32 per kept pair plus this.
    std::uint64_t memory_extra_bytes = 0;
};

// The result of a front end: the pairs after the lifetime filters (order
// kept), Betti numbers of the kept pairs (bettiNumbersFromPairs), diagnostics
// with the mode and tolerance of the options and the time since `start`.
PersistenceResult finishResult(std::vector<Pair> pairs, const PersistenceOptions& options, const ResultRules& rules,
                               std::chrono::steady_clock::time_point start);

}  // namespace trelk::persistence::finishing
