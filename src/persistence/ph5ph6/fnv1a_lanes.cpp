/*
 * Runs the FNV-1a byte loop on each of four lanes; since each lane keeps its state, successive
 * update calls hash the concatenation of their inputs.
 */
#include "persistence/ph5ph6/fnv1a_lanes.hpp"

namespace trelk::persistence {

void Fnv1aLanes::update(const unsigned char* bytes, std::size_t size) noexcept {
    for (std::uint64_t& lane : lanes_) {
        std::uint64_t h = lane;
        for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * kPrime;
        lane = h;
    }
}

std::array<std::uint64_t, 4> Fnv1aLanes::digest(const std::vector<unsigned char>& bytes) noexcept {
    Fnv1aLanes lanes;
    lanes.update(bytes);
    return lanes.lanes();
}

}  // namespace trelk::persistence
