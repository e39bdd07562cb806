#pragma once

#include <cstddef>
#include <vector>

#include "core/pair.hpp"
#include "persistence/cohomology/radius_graph.hpp"
#include "persistence/records/exact_persistence_result.hpp"

namespace trelk::persistence::cohomology {

// How the engine holds the graph and its keys; automatic picks by density
// (dense when the edges are a large fraction of all pairs) and by bit lengths
// (64-bit keys when rank and index fit). The other choices exist for tests,
// as does a working-column budget other than the default (0): the keys a
// column under reduction holds before it forgets its latest ones.
enum class Representation { Automatic, Dense, Sparse };
enum class KeyWidth { Automatic, Wide };

// Cohomology of the Vietoris-Rips complex of a radius graph up to dimension
// maxDim: the raw intervals (see PairCollector) in emission order, dimension 0
// finite, dimension 0 essential, then dimension by dimension. Throws
// std::overflow_error when a simplex index could exceed 64 bits.
std::vector<Pair> reduceRadiusGraph(RadiusGraph graph, int maxDim,
                                    Representation representation = Representation::Automatic,
                                    KeyWidth keyWidth = KeyWidth::Automatic, std::size_t columnBudget = 0);

// reduceRadiusGraph with the output conventions and Betti numbers of
// computeExactCohomologyZ2Fast.
ExactPersistenceResult computeOnGraph(RadiusGraph graph, int maxDim,
                                      Representation representation = Representation::Automatic,
                                      KeyWidth keyWidth = KeyWidth::Automatic, std::size_t columnBudget = 0);

}  // namespace trelk::persistence::cohomology
