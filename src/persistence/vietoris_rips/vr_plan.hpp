#pragma once

#include <cstddef>
#include <cstdint>

#include "persistence/finishing/finishing.hpp"

namespace trelk::common {

// Which Vietoris-Rips strategy a computation asks for. Any value outside 0 .. 5
// acts as STANDARD.
enum class VRAlgorithm : std::int32_t {
    AUTO = 0,           // small-input path for small clouds, else standard
    SMALL_SIMD = 1,     // small-input path up to 1024 points of 16 coordinates
    MEDIUM_HYBRID = 2,  // explicit flag complex for 512 .. 10000 points
    LARGE_WITNESS = 3,  // landmark complex from 5000 points on
    STANDARD = 4,       // radius graph and fast cohomology
    DISPATCH = 5,       // optional edge collapse before the selector
};

}  // namespace trelk::common

namespace trelk::persistence::vietoris_rips {

// What runs on the points before the radius graph is built.
enum class PreStep {
    None,
    Landmarks,     // the farthest-point landmarks (MAXMIN) stand for the cloud
    EdgeCollapse,  // the vertices that survive the edge collapse at the radius
};

// How the radius graph is measured.
enum class GraphBuilder {
    // Lengths with a fused multiply-add per coordinate, for at most
    // small_input_limit points of at most kSmallInputMaxDimension coordinates
    // with at most 64 neighbours each (geometry::smallInputRadiusGraph);
    // beyond any of these the exact builder and the standard plan's order.
    SmallInput,
    // Product-then-sum lengths (geometry::radiusGraph), by grid or scan.
    Exact,
};

// What turns the radius graph into intervals.
enum class Reducer {
    Cohomology,  // the implicit engine (cohomology/) over the distinct points
    Explicit,    // the flag complex reduced in one batch (exact/)
};

// The settings of the edge-collapse pre-step.
struct EdgeCollapsePlan {
    std::uint64_t min_points = 100;     // fewer points are not collapsed
    double min_vertex_reduction = 0.15; // a smaller reduction keeps every point
    bool operator==(const EdgeCollapsePlan&) const = default;
};

// A strategy: a pre-step, a graph builder, a reducer and the order its pairs
// are reported in.
struct VrPlan {
    PreStep pre_step = PreStep::None;
    std::uint64_t landmark_count = 0;  // Landmarks: 0 = floor(0.05 n) clamped to [100, 5000]; lowered to n
    EdgeCollapsePlan collapse;         // EdgeCollapse
    GraphBuilder graph = GraphBuilder::Exact;
    std::size_t small_input_limit = 0;  // SmallInput: most points
    Reducer reducer = Reducer::Cohomology;
    finishing::PairOrder order = finishing::PairOrder::ByDimension;

    bool operator==(const VrPlan&) const = default;

    // Fused lengths and the cohomology, pairs by (dimension, birth, death).
    static VrPlan smallInput(std::size_t limit);
    // Exact lengths and the cohomology, pairs by dimension.
    static VrPlan standard();
    // The explicit flag complex of every point, pairs by (dimension, birth,
    // death) with their simplex indices.
    static VrPlan explicitComplex();
    // The explicit flag complex of `count` landmarks (vertex ids are point
    // numbers), pairs by dimension.
    static VrPlan landmarkComplex(std::uint64_t count);
    // The collapse, then the small-input plan of up to 200 points (the standard
    // plan beyond).
    static VrPlan collapsed(const EdgeCollapsePlan& collapse);
};

inline constexpr std::size_t kSmallInputMaxDimension = 16;
inline constexpr std::size_t kAutoSmallInputLimit = 200;
inline constexpr std::size_t kSmallInputLimit = 1024;
// The clouds the strategies hand to the explicit flag complex: from 1024 to
// 10000 points.
inline constexpr std::size_t kSmallestExplicitCloud = 1024;
inline constexpr std::size_t kLargestExplicitCloud = 10000;

// The plan of a computation of n points of `dimension` coordinates, made once:
//   AUTO           small input (limit 200) when dimension <= 16 and n <= 200,
//                  else standard
//   SMALL_SIMD     small input (limit 1024) when dimension <= 16 and n <= 1024,
//                  else standard
//   MEDIUM_HYBRID  for 512 <= n <= 10000: the explicit complex from 1024
//                  points on, below that small input (limit 1024) when
//                  dimension <= 16; standard otherwise
//   LARGE_WITNESS  from 5000 points on: the explicit complex up to 10000
//                  points, the landmark complex (landmark count 0) beyond;
//                  standard below 5000
//   DISPATCH       the AUTO plan (the selector's dispatching configuration
//                  collapses nothing)
// and standard for STANDARD and any value outside 0 .. 5.
VrPlan selectVrPath(std::size_t n, std::size_t dimension, common::VRAlgorithm algorithm) noexcept;

}  // namespace trelk::persistence::vietoris_rips
