#pragma once

#include <limits>
#include <vector>

#include "core/pair.hpp"

namespace trelk::persistence::cohomology {

// Collects the raw intervals of the reduction in emission order: (birth
// diameter, death diameter, dimension), death +inf for a class alive at the
// radius, simplex indices -1. The output conventions (rounding, the cut of
// short pairs) come later (finishing::applyCohomologyConventions); a pair of
// equal diameters, which those conventions drop unless its diameter rounds to
// 0, is recorded by the engine only in that case.
class PairCollector {
public:
    void finite(int dim, double birthDiameter, double deathDiameter) {
        pairs_.push_back(Pair{birthDiameter, deathDiameter, dim, -1, -1});
    }

    void zeroPersistence(int dim, double diameter) { finite(dim, diameter, diameter); }

    // A class of dimension dim born at the given diameter and alive at the radius.
    void essential(int dim, double birthDiameter) {
        pairs_.push_back(Pair{birthDiameter, std::numeric_limits<double>::infinity(), dim, -1, -1});
    }

    std::vector<Pair>& pairs() noexcept { return pairs_; }

private:
    std::vector<Pair> pairs_;
};

}  // namespace trelk::persistence::cohomology
