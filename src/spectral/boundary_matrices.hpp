#pragma once

// The signed boundary matrix of a complex over all of its simplices (or
// cells) at once, its transpose and the dimension of each index: what the
// Laplacian and the Dirac operator are built from.

#include <cstddef>
#include <vector>

#include "core/algebra/cellular_complex.hpp"
#include "core/algebra/simplicial_complex.hpp"
#include "spectral/dense_matrix.hpp"

namespace trelk::spectral {

struct BoundaryMatrices {
    // n x n: entry [f][s] is the coefficient of f in the boundary of s.
    DenseMatrix boundary;
    // The transpose.
    DenseMatrix coboundary;
    // Dimension of each index.
    std::vector<int> dimensions;
    std::size_t size = 0;
    // Largest dimension; -1 for an empty complex.
    int max_dim = -1;
};

// Which operator builds the matrices (it names itself in the build errors).
enum class BoundaryOwner { Laplacian, Dirac };

// Simplices indexed in the simplex order: dimension ascending, then vertex
// lists compared lexicographically, so each dimension is one contiguous index
// range. Column s holds +1 for the face of s without its vertex at an even
// position, -1 for an odd position; faces the complex lacks leave no entry.
// Throws std::length_error ("<owner> simplex index reserve overflows",
// "<owner> simplex dimension exceeds int range").
BoundaryMatrices simplicialBoundaryMatrices(const algebra::SimplicialComplex& complex, BoundaryOwner owner);

// The complex's own boundary and coboundary matrices, indexed by cell
// insertion order, which need not group the dimensions.
BoundaryMatrices cellularBoundaryMatrices(const algebra::CellularComplex& complex);

}  // namespace trelk::spectral
