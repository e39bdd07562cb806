#pragma once

// Diagrams the diagram targets write as their seed inputs.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/pair.hpp"
#include "fuzz_target.hpp"

namespace trelk::fuzz {

inline Pair samplePair(std::int32_t dimension, double birth, double death) {
    Pair p;
    p.dimension = dimension;
    p.birth = birth;
    p.death = death;
    return p;
}

// Seeds named after each diagram, from write(diagram) as bytes.
template <typename Write>
std::vector<Seed> writtenDiagrams(Write write) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::string, persistence::Diagram>> diagrams = {
        {"empty", {}},
        {"circle", {samplePair(0, 0.0, inf), samplePair(0, 0.0, 0.125), samplePair(1, 0.25, 1.75)}},
        {"extremes",
         {samplePair(2, -1.5e-300, 3.0e300), samplePair(-1, std::nan(""), -inf), samplePair(7, 1.0 / 3.0, 2.0 / 3.0)}},
    };
    return seedsWrittenBy(diagrams, write);
}

}  // namespace trelk::fuzz
