#pragma once

#include <cstddef>
#include <vector>

#include "core/pair.hpp"
#include "persistence/cohomology/radius_graph.hpp"
#include "persistence/records/exact_persistence_result.hpp"

namespace trelk::persistence::cohomology {

// How the engine holds the graph and numbers its simplices; automatic picks by
// density (dense when the edges are a large fraction of all pairs) and by bit
// lengths: 64-bit indices when the simplices handled fit them, with 64-bit
// keys when rank and index fit those (else Wide: 128-bit keys); else 128-bit
// indices (WideIndex) when they fit; else no indices at all (Explicit: the
// flag complex is listed and reduced explicitly). The other choices exist for
// tests, as does a working-column budget other than the default (0): the keys
// a column under reduction holds before it forgets its latest ones.
enum class Representation { Automatic, Dense, Sparse };
enum class KeyWidth { Automatic, Wide, WideIndex, Explicit };

// Cohomology of the Vietoris-Rips complex of a radius graph up to dimension
// maxDim: the raw intervals (see PairCollector) in emission order, dimension 0
// finite, dimension 0 essential, then dimension by dimension (the explicit
// reduction emits by dimension in an order of its own).
//
// Only the dimensions that can hold a pair the output conventions keep are
// reduced: below the degeneracy d of the graph, and up to d / 2 when no edge
// is shorter than half a millionth (pairs of positive persistence live only
// there; see the proof in the source), so the raw intervals may lack pairs of
// equal diameters that the conventions drop. The simplices up to one
// dimension above the highest one reduced are numbered in 64 bits when they
// fit, else in 128; beyond that the flag complex is reduced explicitly, up to
// as many simplices as the physical memory holds (std::length_error beyond).
// Throws std::overflow_error when the indices need more than 64 bits and a
// clique of the graph shows 2^64 or more simplices up to that dimension, a
// complex no memory holds and no enumeration finishes.
std::vector<Pair> reduceRadiusGraph(RadiusGraph graph, int maxDim,
                                    Representation representation = Representation::Automatic,
                                    KeyWidth keyWidth = KeyWidth::Automatic, std::size_t columnBudget = 0);

// reduceRadiusGraph with the output conventions and Betti numbers of
// computeExactCohomologyZ2Fast.
ExactPersistenceResult computeOnGraph(RadiusGraph graph, int maxDim,
                                      Representation representation = Representation::Automatic,
                                      KeyWidth keyWidth = KeyWidth::Automatic, std::size_t columnBudget = 0);

}  // namespace trelk::persistence::cohomology
