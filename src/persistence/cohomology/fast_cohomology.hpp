#pragma once

#include <span>
#include <unordered_map>
#include <vector>

#include "persistence/cohomology/compressed_neighbour_lists.hpp"
#include "persistence/records/exact_persistence_result.hpp"

namespace trelk::persistence {

// Persistence pairs and Betti numbers over the two-element field of the
// Vietoris-Rips complex of a radius graph on the points 0 .. n-1: every simplex
// up to dimension maxDim + 1 whose edges are all at most `radius` (an edge
// equal to the radius is in), computed by reducing coboundaries (cohomology).
//
// `neighbours[v]` lists the neighbours of v, ascending, without v; an edge
// {a < b} is taken from a's list and its length from `edgeLengths` under the
// key (a << 32) | b (a missing key or a NaN length means no edge).
//
// Output conventions:
//  - dimension 0 from Kruskal over the edges sorted by (length, then larger
//    combinatorial index first): (0, L, 0) for each merge of length L > 0 in
//    that order, then one (0, +inf, 0) per component;
//  - dimensions 1 .. maxDim: deaths are rounded half up to millionths, and so
//    are births of dimension 2 and above (dimension 1 births are exact edge
//    lengths); classes alive at the radius are reported as (birth, +inf, d);
//  - a finite pair with |death - birth| < 1e-5 is dropped, except (0, 0), the
//    zero-length pair of coincident points, which stays (a positive dimension-1
//    birth under a death rounded to 0 is dropped, not reported reversed);
//  - betti_numbers: one counter of infinite pairs per dimension 0 .. maxDim
//    (empty for a negative maxDim; at most max(n, 1024) counters, the ones
//    beyond dimension n - 1 being zero anyway);
//  - column_additions is 0 and every simplex index is -1.
// The pairs come in emission order: dimension 0 finite, dimension 0 essential,
// then dimension by dimension; callers sort.
//
// Dimensions above n - 2, and above half the degeneracy of the radius graph
// (with no edge shorter than half a millionth; else from the degeneracy on),
// hold no pair; a huge maxDim allocates nothing.
// Memory: the engine keeps the edges within the radius as ranks among their
// distinct lengths, in a full n x n matrix (4 bytes per ordered pair) when the
// edges are a large fraction of all pairs, otherwise in neighbour rows (8 bytes
// per ordered edge), plus the columns under reduction; nothing grows with the
// number of simplices of the complex. Simplices are numbered in 64 bits, or in
// 128 when n and the dimension need them; beyond 128 bits the flag complex is
// listed and reduced explicitly, up to as many simplices as the physical
// memory holds.
//
// Throws std::overflow_error when indices need more than 64 bits and the
// complex shows 2^64 or more simplices up to dimension maxDim + 1,
// std::length_error when its explicit reduction would not fit the memory,
// std::bad_alloc when memory runs out.
ExactPersistenceResult computeExactCohomologyZ2Fast(int n, int maxDim, double radius,
                                                    const std::vector<std::vector<int>>& neighbours,
                                                    const std::unordered_map<unsigned long long, double>& edgeLengths);

// Faster entry points with identical output (same pairs in the same order),
// for callers that hold the distances already; they skip the hash map. A
// radius of +inf is allowed (no threshold).
//
// Condensed distance matrix of n points: d(i, j) for i < j at position
// i*n - i*(i+1)/2 + (j - i - 1) (row by row, columns ascending), n(n-1)/2
// entries; entries above the radius or NaN are not edges. The matrix is read
// in place, not copied. Throws std::invalid_argument when the size does not
// match n.
ExactPersistenceResult computeExactCohomologyZ2Fast(int n, int maxDim, double radius,
                                                    std::span<const double> condensed);

// Compressed neighbour rows (see CompressedNeighbourLists); an edge {a < b} is
// taken from a's row; entries above the radius or NaN are ignored. Throws
// std::invalid_argument when the rows are not well formed (offsets, vertex
// range, a vertex listing itself).
ExactPersistenceResult computeExactCohomologyZ2Fast(int maxDim, double radius,
                                                    const CompressedNeighbourLists& graph);

}  // namespace trelk::persistence
