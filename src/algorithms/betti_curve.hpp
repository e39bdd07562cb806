#pragma once

// The Betti curve of a diagram as a step function, for float and double
// diagrams: a span of 2n values read as n rows (birth, death).

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace trelk::algorithms {

// Events +1 at every birth and -1 at every finite death (values widened to
// double), sorted by position, -1 before +1 at equal positions. A sweep then
// emits one (position, Betti number) point per step: an event more than 1e-10
// beyond the current position closes the step there with the running sum up
// to it, so events closer than 1e-10 to their predecessor merge into one step
// at the last of them (a chain may spread wider than 1e-10 in total); the last
// step closes after the last event. Each point gives the Betti number from its
// position up to the next point. A row whose birth is NaN has no events at all
// (its death included), so the sort sees an ordered set of positions; rows are
// not filtered otherwise (an infinite death only adds no -1, and a birth of
// -inf counts from the start). Empty for a diagram without rows. max_dim is
// accepted and not used.
//
// Refuses a span shorter than 2n (diagram_rows.hpp).
template <typename T>
std::vector<std::pair<double, int>> compute_betti_curve(std::span<const T> diagram, std::size_t n, int max_dim);

extern template std::vector<std::pair<double, int>> compute_betti_curve<float>(std::span<const float>, std::size_t,
                                                                               int);
extern template std::vector<std::pair<double, int>> compute_betti_curve<double>(std::span<const double>,
                                                                                std::size_t, int);

}  // namespace trelk::algorithms
