#pragma once

#include <cstddef>
#include <vector>

namespace trelk::sheaf::parallel {

// The vector of floats a sheaf attaches to one stalk. Every instance starts on
// a 64-byte boundary (vectors of stalks allocate with that alignment too).
//
// `dimension` and `data` can be set separately (from Python, for instance), so
// they may disagree: the valid length of a stalk is `dimension` clamped to
// [0, data.size()], and every stalk operation reads only that many values.
struct alignas(64) StalkData {
    int stalk_id = 0;
    int dimension = 0;
    std::vector<float> data;

    StalkData() = default;
    // dimension = max(stalk_dim, 0), data = that many zeros.
    StalkData(int stalk_id, int stalk_dim);
};

std::size_t validLength(const StalkData& stalk);

}  // namespace trelk::sheaf::parallel
