/*
 * Implements a simplex as a sorted, duplicate-free vertex list, with its face and coface queries.
 * Every constructor canonicalizes, so each operation can rely on sorted unique vertices:
 * containment and intersection walk the lists with sorted-range algorithms, and faces come from
 * two detail helpers, one dropping a position and one enumerating fixed-size subsets through a
 * permutation mask. Coface, star and link queries scan a list the caller passes in. Each gated
 * overload asks the enforcer first, then returns either the plain result or an empty value.
 */
#include "core/algebra/simplex.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>

#include "core/determinism/determinism_enforcer.hpp"

namespace trelk::algebra {

namespace {

using core::DeterminismContract;
using core::DeterminismEnforcer;

// Walks two sorted lists: true when every vertex of `face` occurs in `of`.
bool containsAll(const std::vector<int>& of, const std::vector<int>& face) {
    // The size check returns early for a longer face; std::includes needs both ranges sorted,
    // which canonical vertex lists always are.
    if (face.size() > of.size()) return false;
    return std::includes(of.begin(), of.end(), face.begin(), face.end());
}

}  // namespace

Simplex::Simplex(const std::vector<int>& vertices) : vertices_(vertices) { canonicalize(); }

Simplex::Simplex(std::vector<int>&& vertices) : vertices_(std::move(vertices)) { canonicalize(); }

Simplex::Simplex(std::initializer_list<int> vertices) : vertices_(vertices) { canonicalize(); }

bool Simplex::contains(int vertex) const {
    return std::find(vertices_.begin(), vertices_.end(), vertex) != vertices_.end();
}

int Simplex::at(std::size_t i) const {
    if (i >= vertices_.size()) throw std::out_of_range("Simplex index out of range");
    return vertices_[i];
}

void Simplex::sortVertices() { std::sort(vertices_.begin(), vertices_.end()); }

// Sorting puts equal ids next to each other so std::unique can drop them; e.g. {3, 1, 3} becomes
// {1, 3}. Every constructor ends here, which makes equality and hashing independent of input
// order.
void Simplex::canonicalize() {
    std::sort(vertices_.begin(), vertices_.end());
    vertices_.erase(std::unique(vertices_.begin(), vertices_.end()), vertices_.end());
}

std::string Simplex::toString() const {
    std::string text = "[";
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(vertices_[i]);
    }
    text += "]";
    return text;
}

std::vector<int> Simplex::computeFaceIndices(std::size_t k) const {
    std::vector<int> face;
    face.reserve(vertices_.size() - 1);  // the empty simplex asks for SIZE_MAX: std::length_error
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        if (i != k) face.push_back(vertices_[i]);
    }
    return face;
}

// k is one-based: for {0, 1, 2}, k = 1 drops position 0 and gives {1, 2}, and k = 3 gives {0, 1};
// k = 0 or k above the vertex count yields the empty simplex.
Simplex Simplex::boundary(std::size_t k) const {
    if (k < 1 || k > vertices_.size()) return Simplex();
    return Simplex(detail::verticesWithoutIndex(*this, k - 1));
}

// With n vertices this asks for all subsets of size n - 1; for {0, 1, 2} the mask order yields {1,
// 2}, {0, 2}, {0, 1}.
std::vector<Simplex> Simplex::faces() const {
    if (vertices_.size() < 2) return {};
    return detail::kVertexSubsets(*this, vertices_.size() - 1);
}

// The empty simplex yields nothing even though it reports dimension 0; k = 0 gives each vertex as
// a one-vertex simplex, and k = dimension() gives the simplex itself.
std::vector<Simplex> Simplex::kFaces(std::size_t k) const {
    if (vertices_.empty() || k > dimension()) return {};
    return detail::kVertexSubsets(*this, k + 1);
}

// An absent vertex gives the empty simplex, and so does removing the only vertex of a one-vertex
// simplex.
Simplex Simplex::faceWithoutVertex(int vertex) const {
    const auto it = std::find(vertices_.begin(), vertices_.end(), vertex);
    if (it == vertices_.end()) return Simplex();
    return Simplex(detail::verticesWithoutIndex(*this, static_cast<std::size_t>(it - vertices_.begin())));
}

// Empty faces are dropped, so a one-vertex simplex yields nothing; a vertex listed twice yields
// its face twice.
std::vector<Simplex> Simplex::facesWithoutVertices(const std::vector<int>& vertices) const {
    std::vector<Simplex> result;
    for (int v : vertices) {
        if (!contains(v)) continue;
        Simplex face = faceWithoutVertex(v);
        if (!face.empty()) result.push_back(std::move(face));
    }
    return result;
}

// The constructor re-sorts the appended vertex into place, e.g. {0, 2} with {1, 2} gives only {0,
// 1, 2}; repeated input vertices give repeated cofaces.
std::vector<Simplex> Simplex::potentialCofaces(const std::vector<int>& vertices) const {
    std::vector<Simplex> result;
    for (int v : vertices) {
        if (contains(v)) continue;
        std::vector<int> extended = vertices_;
        extended.push_back(v);
        result.emplace_back(std::move(extended));
    }
    return result;
}

std::vector<Simplex> Simplex::cofaces(const std::vector<Simplex>& simplices) const {
    std::vector<Simplex> result;
    for (const Simplex& s : simplices) {
        if (isFaceOf(s)) result.push_back(s);
    }
    return result;
}

// Only members of exactly dimension k that contain this simplex qualify, so an equal simplex in
// the list appears when k is its own dimension.
std::vector<Simplex> Simplex::kCofaces(std::size_t k, const std::vector<Simplex>& simplices) const {
    std::vector<Simplex> result;
    for (const Simplex& s : simplices) {
        if (s.dimension() == k && isFaceOf(s)) result.push_back(s);
    }
    return result;
}

bool Simplex::isFaceOf(const Simplex& other) const { return containsAll(other.vertices_, vertices_); }

// The appended vertices are unsorted until the constructor restores order: {0, 2} join {1, 2}
// appends 1 and yields {0, 1, 2}.
Simplex Simplex::join(const Simplex& other) const {
    std::vector<int> united = vertices_;
    for (int v : other.vertices_) {
        if (!contains(v)) united.push_back(v);
    }
    return Simplex(std::move(united));
}

// Disjoint simplices meet in the empty simplex.
Simplex Simplex::meet(const Simplex& other) const {
    std::vector<int> common;
    std::set_intersection(vertices_.begin(), vertices_.end(), other.vertices_.begin(), other.vertices_.end(),
                          std::back_inserter(common));
    return Simplex(std::move(common));
}

// The strict comparison keeps the earliest member among those of greatest dimension; when no
// member contains this simplex, the result is the empty simplex.
Simplex Simplex::star(const std::vector<Simplex>& simplices) const {
    const Simplex* best = nullptr;
    for (const Simplex& s : simplices) {
        if (isFaceOf(s) && (best == nullptr || s.dimension() > best->dimension())) best = &s;
    }
    return best ? *best : Simplex();
}

// Worked case: for {0, 1} with star {0, 1, 2}, dropping vertex 0 gives {1} and the meet is {1}.
Simplex Simplex::link(const std::vector<Simplex>& simplices) const {
    Simplex s = star(simplices);
    if (vertices_.size() < 2) return s;
    return s.meet(Simplex(detail::verticesWithoutIndex(*this, 0)));
}

// Gated forms: the plain operation unless the contract gate refuses.

Simplex Simplex::boundary(std::size_t k, const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? boundary(k) : Simplex();
}

std::vector<Simplex> Simplex::faces(const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? faces() : std::vector<Simplex>();
}

std::vector<Simplex> Simplex::kFaces(std::size_t k, const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? kFaces(k) : std::vector<Simplex>();
}

Simplex Simplex::faceWithoutVertex(int vertex, const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? faceWithoutVertex(vertex) : Simplex();
}

std::vector<Simplex> Simplex::facesWithoutVertices(const std::vector<int>& vertices,
                                                   const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? facesWithoutVertices(vertices) : std::vector<Simplex>();
}

std::vector<Simplex> Simplex::potentialCofaces(const std::vector<int>& vertices,
                                               const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? potentialCofaces(vertices) : std::vector<Simplex>();
}

std::vector<Simplex> Simplex::cofaces(const std::vector<Simplex>& simplices,
                                      const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? cofaces(simplices) : std::vector<Simplex>();
}

std::vector<Simplex> Simplex::kCofaces(std::size_t k, const std::vector<Simplex>& simplices,
                                       const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? kCofaces(k, simplices) : std::vector<Simplex>();
}

Simplex Simplex::join(const Simplex& other, const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? join(other) : Simplex();
}

Simplex Simplex::meet(const Simplex& other, const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? meet(other) : Simplex();
}

Simplex Simplex::star(const std::vector<Simplex>& simplices, const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? star(simplices) : Simplex();
}

Simplex Simplex::link(const std::vector<Simplex>& simplices, const DeterminismContract& contract) const {
    return DeterminismEnforcer::passesGate(contract) ? link(simplices) : Simplex();
}

// Vertices are sign-extended through int64, so negative ids mix in as distinct 64-bit values. Each
// step folds in the previous state, so the hash depends on vertex order, which canonical sorting
// fixes; the empty simplex hashes to 0.
std::size_t Simplex::Hash::operator()(const Simplex& simplex) const noexcept {
    std::uint64_t h = 0;
    for (int v : simplex.vertices_) {
        const auto widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
        h ^= (h << 6) + (h >> 2) + widened + 0x9e3779b9u;
    }
    return static_cast<std::size_t>(h);
}

std::vector<Simplex> generateAllFaces(const Simplex& s) { return s.faces(); }

Simplex join(const Simplex& a, const Simplex& b) { return a.join(b); }

namespace detail {

// Copies the range before position k and the range after it; e.g. {4, 7, 9} with k = 1 gives {4,
// 9}.
std::vector<int> verticesWithoutIndex(const Simplex& s, std::size_t k) {
    const std::vector<int>& vertices = s.vertices();
    if (k >= vertices.size()) return {};
    std::vector<int> rest;
    rest.reserve(vertices.size() - 1);
    rest.insert(rest.end(), vertices.begin(), vertices.begin() + static_cast<std::ptrdiff_t>(k));
    rest.insert(rest.end(), vertices.begin() + static_cast<std::ptrdiff_t>(k) + 1, vertices.end());
    return rest;
}

// With n vertices this yields C(n, m) results, each read in mask position order and therefore
// already sorted.
std::vector<Simplex> kVertexSubsets(const Simplex& s, std::size_t m) {
    const std::vector<int>& vertices = s.vertices();
    const std::size_t n = vertices.size();
    if (m == 0 || m > n) return {};
    // The mask starts at its lexicographically smallest arrangement, zeros then m ones, e.g. 0 1 1
    // for n = 3 and m = 2.
    std::vector<char> mask(n, 0);
    std::fill(mask.end() - static_cast<std::ptrdiff_t>(m), mask.end(), 1);
    std::vector<Simplex> subsets;
    do {
        std::vector<int> subset;
        subset.reserve(m);
        for (std::size_t i = 0; i < n; ++i) {
            if (mask[i]) subset.push_back(vertices[i]);
        }
        subsets.emplace_back(std::move(subset));
    } while (std::next_permutation(mask.begin(), mask.end()));
    return subsets;
}

}  // namespace detail

}  // namespace trelk::algebra
