/*
 * Builds zero-filled stalks with a clamped dimension and computes how many values of a stalk may
 * be read.
 */
#include "sheaf/parallel/stalk_data.hpp"

#include <algorithm>

namespace trelk::sheaf::parallel {

StalkData::StalkData(int id, int stalk_dim)
    : stalk_id(id), dimension(std::max(stalk_dim, 0)), data(static_cast<std::size_t>(dimension), 0.0f) {}

// For example dimension 5 over 3 stored values gives 3, and dimension -2 gives 0.
std::size_t validLength(const StalkData& stalk) {
    if (stalk.dimension <= 0) return 0;
    return std::min(static_cast<std::size_t>(stalk.dimension), stalk.data.size());
}

}  // namespace trelk::sheaf::parallel
