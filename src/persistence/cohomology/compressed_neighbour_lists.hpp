#pragma once

#include <cstdint>
#include <vector>

namespace trelk::persistence {

// A radius graph in compressed rows: the neighbours of vertex v are
// neighbours[offsets[v] .. offsets[v + 1]), ascending, each once, never v
// itself, and the lists are symmetric; lengths[p] is the length of the edge to
// neighbours[p]. offsets has n + 1 entries, the first 0.
struct CompressedNeighbourLists {
    std::vector<std::int64_t> offsets{0};
    std::vector<std::int32_t> neighbours;
    std::vector<double> lengths;

    int size() const noexcept { return static_cast<int>(offsets.size()) - 1; }
};

}  // namespace trelk::persistence
