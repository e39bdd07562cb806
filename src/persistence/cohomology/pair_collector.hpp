#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/pair.hpp"

namespace trelk::persistence::cohomology {

// A diameter rounded half up to millionths: q = floor(d * 1e6 + 0.5), value
// q * 1e-6 (product, then sum, then product; no fused multiply-add). For the
// diameters where q fits 64 bits this equals truncating to a 64-bit integer.
inline double quantiseToMillionths(double diameter) noexcept {
    return std::floor(diameter * 1e6 + 0.5) * 1e-6;
}

// Collects the pairs of the reduction under the engine's output conventions:
// dimension 0 reports (0, length); dimension 1 the exact birth and the
// quantised death; dimensions 2 and above quantise both. A finite pair whose
// reported values differ by less than 1e-5 is dropped, except (0, 0), the
// zero-length pair of coincident points, which stays. Since a death is rounded
// and a dimension-1 birth is not, a death below 5e-7 rounds to 0 under a
// positive birth: such a pair is dropped like any other short one, so no
// reported pair dies before it is born. Essential classes are counted per
// dimension.
class PairCollector {
public:
    // `reportedDims` counters: the Betti vector's length.
    explicit PairCollector(std::size_t reportedDims) : betti_(reportedDims, 0) {}

    // Whether a pair of equal birth and death diameters may survive the
    // filter: only when its death rounds to 0 millionths (finite() then keeps
    // it when both reported values are 0). True for the diameters up to some
    // bound and false beyond (the rounding is monotone).
    static bool mayKeepZeroPersistence(double diameter) noexcept { return quantiseToMillionths(diameter) == 0.0; }

    // A pair of equal birth and death diameters: kept by the filter only when
    // both reported values are 0.
    void zeroPersistence(int dim, double diameter) {
        if (mayKeepZeroPersistence(diameter)) finite(dim, diameter, diameter);
    }

    void finite(int dim, double birthDiameter, double deathDiameter) {
        const double birth = reportedBirth(dim, birthDiameter);
        const double death = dim >= 1 ? quantiseToMillionths(deathDiameter) : deathDiameter;
        const bool zeroLength = birth == 0.0 && death == 0.0;
        if (!zeroLength && death - birth > -1e-5 && death - birth < 1e-5) return;
        pairs_.push_back(Pair{birth, death, dim, -1, -1});
    }

    // A class of dimension dim born at the given diameter and alive at the radius.
    void essential(int dim, double birthDiameter) {
        pairs_.push_back(Pair{reportedBirth(dim, birthDiameter), std::numeric_limits<double>::infinity(), dim, -1, -1});
        if (static_cast<std::size_t>(dim) < betti_.size()) ++betti_[static_cast<std::size_t>(dim)];
    }

    std::vector<Pair>& pairs() noexcept { return pairs_; }
    std::vector<std::size_t>& betti() noexcept { return betti_; }

private:
    static double reportedBirth(int dim, double diameter) noexcept {
        return dim == 0 ? 0.0 : dim == 1 ? diameter : quantiseToMillionths(diameter);
    }

    std::vector<Pair> pairs_;
    std::vector<std::size_t> betti_;
};

}  // namespace trelk::persistence::cohomology
