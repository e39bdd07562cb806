#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/determinism/determinism_contract.hpp"

namespace trelk::algebra {

// An abstract simplex: a set of integer vertex ids, kept sorted ascending and
// without duplicates. The empty simplex is a valid value that operations return
// when they have no simplex to give; it reports dimension 0 like a vertex.
//
// Every face and coface operation except isFaceOf also has a form taking a
// determinism contract last: a contract the gate refuses (level STRICT) yields
// the empty simplex or an empty list, anything else gives the plain result.
class Simplex {
public:
    struct Hash {
        std::size_t operator()(const Simplex& simplex) const noexcept;
    };

    Simplex() = default;
    Simplex(const std::vector<int>& vertices);  // NOLINT: a vertex list is a simplex
    Simplex(std::vector<int>&& vertices);       // NOLINT
    Simplex(std::initializer_list<int> vertices);

    std::size_t dimension() const noexcept { return vertices_.empty() ? 0 : vertices_.size() - 1; }
    std::size_t numVertices() const noexcept { return vertices_.size(); }
    const std::vector<int>& vertices() const noexcept { return vertices_; }
    bool empty() const noexcept { return vertices_.empty(); }
    bool contains(int vertex) const;
    int operator[](std::size_t i) const { return vertices_[i]; }
    // Throws std::out_of_range "Simplex index out of range".
    int at(std::size_t i) const;

    // Sorts in place, keeping duplicates.
    void sortVertices();
    // Sorts and removes duplicates in place.
    void canonicalize();

    // "[0, 1, 2]"; "[]" for the empty simplex.
    std::string toString() const;
    // The vertex list without position k (the whole list when k is past the end).
    // Throws std::length_error on the empty simplex.
    std::vector<int> computeFaceIndices(std::size_t k) const;

    // Without the vertex at position k - 1, for 1 <= k <= n; else empty.
    Simplex boundary(std::size_t k) const;
    // Codimension-1 faces in subset order: without the first vertex, then without
    // the second, and so on. Empty for fewer than two vertices.
    std::vector<Simplex> faces() const;
    // Faces with k + 1 vertices in subset order (see detail::kVertexSubsets).
    std::vector<Simplex> kFaces(std::size_t k) const;
    Simplex faceWithoutVertex(int vertex) const;
    std::vector<Simplex> facesWithoutVertices(const std::vector<int>& vertices) const;
    std::vector<Simplex> potentialCofaces(const std::vector<int>& vertices) const;
    // Members of the list containing this simplex (an equal one included), in list order.
    std::vector<Simplex> cofaces(const std::vector<Simplex>& simplices) const;
    std::vector<Simplex> kCofaces(std::size_t k, const std::vector<Simplex>& simplices) const;
    bool isFaceOf(const Simplex& other) const;
    Simplex join(const Simplex& other) const;
    Simplex meet(const Simplex& other) const;
    // The first containing member of strictly greatest dimension.
    Simplex star(const std::vector<Simplex>& simplices) const;
    // meet(star, this without its first vertex) for two or more vertices, else the star.
    Simplex link(const std::vector<Simplex>& simplices) const;

    Simplex boundary(std::size_t k, const core::DeterminismContract& contract) const;
    std::vector<Simplex> faces(const core::DeterminismContract& contract) const;
    std::vector<Simplex> kFaces(std::size_t k, const core::DeterminismContract& contract) const;
    Simplex faceWithoutVertex(int vertex, const core::DeterminismContract& contract) const;
    std::vector<Simplex> facesWithoutVertices(const std::vector<int>& vertices,
                                              const core::DeterminismContract& contract) const;
    std::vector<Simplex> potentialCofaces(const std::vector<int>& vertices,
                                          const core::DeterminismContract& contract) const;
    std::vector<Simplex> cofaces(const std::vector<Simplex>& simplices,
                                 const core::DeterminismContract& contract) const;
    std::vector<Simplex> kCofaces(std::size_t k, const std::vector<Simplex>& simplices,
                                  const core::DeterminismContract& contract) const;
    Simplex join(const Simplex& other, const core::DeterminismContract& contract) const;
    Simplex meet(const Simplex& other, const core::DeterminismContract& contract) const;
    Simplex star(const std::vector<Simplex>& simplices, const core::DeterminismContract& contract) const;
    Simplex link(const std::vector<Simplex>& simplices, const core::DeterminismContract& contract) const;

    friend bool operator==(const Simplex& a, const Simplex& b) noexcept { return a.vertices_ == b.vertices_; }

private:
    std::vector<int> vertices_;
};

// The same list as s.faces().
std::vector<Simplex> generateAllFaces(const Simplex& s);
// a.join(b).
Simplex join(const Simplex& a, const Simplex& b);

namespace detail {

// The vertex list without position k; empty when k is not below the vertex count.
std::vector<int> verticesWithoutIndex(const Simplex& s, std::size_t k);
// Every m-vertex subset in subset order: a mask of n flags starting with the
// last m set is stepped through its lexicographic permutations, so the sets of
// left-out positions ascend. Empty when m is 0 or exceeds the vertex count.
std::vector<Simplex> kVertexSubsets(const Simplex& s, std::size_t m);

}  // namespace detail

}  // namespace trelk::algebra
