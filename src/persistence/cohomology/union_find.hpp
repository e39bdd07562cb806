#pragma once

#include <numeric>
#include <vector>

namespace trelk::persistence::cohomology {

// Components of the vertices; find with path halving. link() makes the larger
// root (the younger component) a child of the smaller one, so every root is
// the smallest vertex of its component.
class UnionFind {
public:
    explicit UnionFind(int n) : parent_(static_cast<std::size_t>(n > 0 ? n : 0)) {
        std::iota(parent_.begin(), parent_.end(), 0);
    }

    int find(int v) noexcept {
        while (parent_[v] != v) {
            parent_[v] = parent_[parent_[v]];
            v = parent_[v];
        }
        return v;
    }

    // Roots r1 != r2.
    void link(int r1, int r2) noexcept {
        if (r1 < r2) parent_[r2] = r1; else parent_[r1] = r2;
    }

    bool isRoot(int v) const noexcept { return parent_[v] == v; }

private:
    std::vector<int> parent_;
};

}  // namespace trelk::persistence::cohomology
