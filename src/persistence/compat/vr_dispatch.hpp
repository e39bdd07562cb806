#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/buffer_view.hpp"
#include "core/pair.hpp"
#include "persistence/compat/vr_config.hpp"

namespace trelk::persistence {

// Configuration of the dispatching path. The four flags are carried; the
// third is copied into the Vietoris-Rips configuration.
struct VRDispatchConfig {
    std::uint64_t max_dim = 2;
    double max_radius = 1.0;  // radius of the collapse graph and of the computation; +inf: no threshold
    bool use_edge_collapse = false;
    bool use_adaptive_acceleration = true;
    bool use_simd = true;
    bool use_hybrid_scheduling = true;
    bool use_gpu = false;
    std::int32_t threads = 0;
    std::uint64_t collapse_min_points = 100;  // least point count for the collapse
    double min_vertex_reduction = 0.15;       // least vertex reduction for computing on the survivors
};

// Timings of the plain selector against the dispatching path on one input.
struct VRDispatchBenchmark {
    std::uint64_t num_points = 0;
    std::uint64_t dimension = 0;
    double standard_ms = 0.0;
    double dispatch_ms = 0.0;
    double speedup = 0.0;
    std::uint64_t standard_pairs = 0;
    std::uint64_t dispatch_pairs = 0;
    bool results_match = false;
};

// Vietoris-Rips persistence through computeVrPersistenceFast (algorithm AUTO),
// optionally after an edge collapse: with use_edge_collapse and at least
// collapse_min_points points, the plan vietoris_rips::VrPlan::collapsed: the
// radius graph is collapsed (collapseEdges), and when at least
// min_vertex_reduction of the vertices went the pairs are those of the
// surviving points, in ascending point order, by the AUTO plan of their
// number. The collapse keeps the homotopy type of the complex at the radius
// only, so the diagram is an approximation. A radius of +inf collapses the
// graph at the enclosing radius. Unusable input (see isUsableVrInput) gives an
// empty list, except that the collapse first throws std::invalid_argument
// "Maximum radius must be finite and greater than 0" for a radius of 0 or
// less (or NaN).
std::vector<Pair> computeVrPersistenceDispatch(core::BufferView<const double> points, std::size_t dimension,
                                               const VRDispatchConfig& dispatch);

// Defaults for n points (dimension ignored): max_dim 2, radius 1.0, collapse
// when n >= 100, flags true, true, true, false, threads 0, collapse from 100
// points, minimum vertex reduction 0.15.
VRDispatchConfig getVrDispatchConfig(std::size_t n, std::size_t dimension);

// Times computeVrPersistenceFast on getOptimalFastvrConfig (with the dispatching
// max_dim and max_radius) against computeVrPersistenceDispatch, and compares
// the two lists position by position (dimension, births and finite deaths
// within 1e-9, infinite deaths on both sides or neither).
VRDispatchBenchmark benchmarkVrDispatch(core::BufferView<const double> points, std::size_t dimension,
                                        const VRDispatchConfig& dispatch);

namespace detail {

// The Vietoris-Rips configuration the dispatching path computes with:
// getOptimalFastvrConfig(n, dimension) with max_dim, max_radius, num_threads
// (sign-extended) and collapse_min_points from `dispatch`, algorithm AUTO,
// dispatch_enabled, acceleration flags true, false, true, false,
// hybrid_scheduling from the third dispatching flag, prefer_edge_collapse and
// approximate off.
common::VRConfig dispatchVrConfig(std::size_t n, std::size_t dimension, const VRDispatchConfig& dispatch);

}  // namespace detail

}  // namespace trelk::persistence
