/*
 * Builds dense boundary and coboundary matrices for a simplicial or a cellular complex, together
 * with each index's dimension and the largest dimension. For a simplicial complex it sorts the
 * simplices, numbers them, fills signed face entries and transposes. For a cellular complex it
 * takes the complex's own boundary matrix and cell dimensions. The owner argument only selects the
 * wording of the length errors.
 */
#include "spectral/boundary_matrices.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "core/determinism/determinism_contract.hpp"

namespace trelk::spectral {

using algebra::Simplex;

BoundaryMatrices simplicialBoundaryMatrices(const algebra::SimplicialComplex& complex, BoundaryOwner owner) {
    const bool laplacian = owner == BoundaryOwner::Laplacian;
    std::vector<Simplex> simplices = complex.getSimplices(core::DeterminismContract());
    // Sorting by dimension and then by vertex list fixes each simplex's index independently of the
    // order the complex returns, with vertices first, then edges, and so on.
    std::sort(simplices.begin(), simplices.end(), [](const Simplex& a, const Simplex& b) {
        if (a.dimension() != b.dimension()) return a.dimension() < b.dimension();
        return a.vertices() < b.vertices();
    });

    const std::size_t n = simplices.size();
    // This guard keeps 2 * n in the reserve below from overflowing.
    if (n > std::numeric_limits<std::size_t>::max() / 2) {
        throw std::length_error(laplacian ? "Laplacian simplex index reserve overflows"
                                          : "Dirac simplex index reserve overflows");
    }
    BoundaryMatrices out;
    out.size = n;
    // An n by n zero matrix, so n simplices cost n * n doubles even though few entries are set.
    out.boundary = zeroMatrix(n, n);
    out.dimensions.assign(n, 0);

    std::unordered_map<Simplex, std::size_t, Simplex::Hash> index;
    index.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        index.emplace(simplices[i], i);
        const std::size_t d = simplices[i].dimension();
        // Dimensions must fit int because they are stored in dimensions and max_dim.
        if (d > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            throw std::length_error(laplacian ? "Laplacian simplex dimension exceeds int range"
                                              : "Dirac simplex dimension exceeds int range");
        }
        out.dimensions[i] = static_cast<int>(d);
        out.max_dim = std::max(out.max_dim, static_cast<int>(d));
    }

    for (std::size_t i = 0; i < n; ++i) {
        const Simplex& simplex = simplices[i];
        // Vertices have no faces, so their columns stay zero.
        if (simplex.dimension() == 0) continue;
        for (std::size_t k = 0; k < simplex.numVertices(); ++k) {
            const auto face = index.find(Simplex(simplex.computeFaceIndices(k)));
            // Row is the face's index and column the simplex's. The face from
            // computeFaceIndices(k) gets +1 for even k and -1 for odd k, so an edge's two faces
            // get +1 and -1. A face absent from the complex leaves its entry zero.
            if (face != index.end()) out.boundary[face->second][i] = k % 2 == 0 ? 1.0 : -1.0;
        }
    }
    // Entry [simplex][face] of the coboundary repeats the signed entry [face][simplex].
    out.coboundary = transposeMatrix(out.boundary);
    return out;
}

BoundaryMatrices cellularBoundaryMatrices(const algebra::CellularComplex& complex) {
    BoundaryMatrices out;
    out.boundary = complex.computeBoundaryMatrix();
    // The complex's coboundary matrix is this transpose, but it would build
    // the boundary matrix a second time.
    out.coboundary = transposeMatrix(out.boundary);
    out.size = complex.numCells();
    out.max_dim = complex.maxDimension();
    out.dimensions.assign(out.size, 0);
    // Dimensions are read cell by cell for ids 0 to numCells() - 1.
    for (std::size_t i = 0; i < out.size; ++i) out.dimensions[i] = complex.getCell(static_cast<int>(i)).dimension;
    return out;
}

}  // namespace trelk::spectral
