#pragma once

#include <cstdint>

namespace trelk::algorithms {

// The distance a configuration selects, stored in one byte. Values above 3 are
// representable and are read as documented by each class that takes one.
enum class MetricType : std::uint8_t {
    EUCLIDEAN = 0,
    MANHATTAN = 1,
    COSINE = 2,
    CHEBYSHEV = 3,
};

}  // namespace trelk::algorithms
