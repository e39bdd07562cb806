#pragma once

#include <cstdint>
#include <vector>

namespace trelk {

// One persistence interval. Only the exact incremental engine records the
// creating and killing simplices; every other producer leaves them at -1.
struct Pair {
    double birth = 0.0;
    double death = 0.0;
    std::int32_t dimension = 0;
    std::int32_t birth_simplex = -1;
    std::int32_t death_simplex = -1;
};

namespace persistence {
using Diagram = std::vector<Pair>;
}  // namespace persistence

}  // namespace trelk
