#pragma once

#include <cstdint>
#include <vector>

#include "core/pair.hpp"
#include "persistence/vietoris_rips/point_cloud.hpp"
#include "persistence/vietoris_rips/vr_plan.hpp"

namespace trelk::persistence::vietoris_rips {

// max_dim as the signed 32-bit dimension the engines take: values of 2^31 and
// more become 2^31 - 1. A cloud of at most kMaxVrPoints points has no simplex
// of that dimension, so the clamp leaves every diagram as it is.
int clampedMaxDim(std::uint64_t maxDim) noexcept;

// Vietoris-Rips persistence of a checked cloud by a plan, in four stages:
//  1. the pre-step (landmark subset or edge collapse; see PreStep);
//  2. the radius graph: the edges of length at most `radius` (an edge equal
//     to the radius is in) by the plan's builder, over the distinct points
//     for the cohomology (exact duplicates merged, which changes the diagram
//     only by zero-length pairs). A radius of +inf means no threshold: the
//     enclosing radius e is measured once and taken as the radius, for the
//     cohomology unless e rounds to 0 millionths (then every pair is an edge);
//     from e on the complex is a cone, so the diagram is unchanged;
//  3. the reducer, giving raw intervals up to dimension maxDim;
//  4. finishing: the cohomology's output conventions, then the plan's order.
// `radius` is >= 0 or +inf. Throws what the stages throw: std::overflow_error
// when the complex shows 2^64 or more simplices up to dimension maxDim + 1
// (see cohomology::reduceRadiusGraph), std::length_error when its explicit
// reduction would not fit the memory, std::invalid_argument from the edge
// collapse (a radius of 0), std::bad_alloc.
std::vector<Pair> runVrPipeline(const PointCloud& cloud, const VrPlan& plan, int maxDim, double radius);

}  // namespace trelk::persistence::vietoris_rips
