#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "persistence/cohomology/filtration_key.hpp"

namespace trelk::persistence::cohomology {

// The distances of n points within the radius, as ranks among the distinct
// edge lengths (kNoEdge beyond the radius), in one of two representations
// behind one interface: size() and operator()(i, j) for i != j.

// Dense: the full symmetric n x n matrix of ranks (kNoEdge on the diagonal),
// so that the distances from one vertex to all others are contiguous.
class DenseDistanceMatrix {
public:
    explicit DenseDistanceMatrix(int n)
        : n_(n), ranks_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), kNoEdge) {}

    int size() const noexcept { return n_; }
    Rank operator()(int i, int j) const noexcept { return row(i)[j]; }
    const Rank* row(int i) const noexcept { return ranks_.data() + static_cast<std::size_t>(i) * n_; }

    void set(int i, int j, Rank r) noexcept {
        ranks_[static_cast<std::size_t>(i) * n_ + j] = r;
        ranks_[static_cast<std::size_t>(j) * n_ + i] = r;
    }

    // Once every edge is set: records for each vertex the ranks of its
    // `depth` nearest neighbours, so that nearestRank can answer.
    void rankNearest(int depth) {
        depth_ = std::max(depth, 0);
        nearest_.assign(static_cast<std::size_t>(n_) * static_cast<std::size_t>(depth_), kNoEdge);
        for (int v = 0; v < n_ && depth_ > 0; ++v) {
            Rank* smallest = nearest_.data() + static_cast<std::size_t>(v) * depth_;  // ascending
            const Rank* r = row(v);
            for (int u = 0; u < n_; ++u) {
                if (r[u] >= smallest[depth_ - 1]) continue;
                int at = depth_ - 1;
                for (; at > 0 && smallest[at - 1] > r[u]; --at) smallest[at] = smallest[at - 1];
                smallest[at] = r[u];
            }
        }
    }

    // The rank of the k-th nearest neighbour of v (k = 1: the nearest), kNoEdge
    // when v has fewer than k neighbours; k <= the depth given to rankNearest.
    Rank nearestRank(int v, int k) const noexcept {
        return nearest_[static_cast<std::size_t>(v) * depth_ + static_cast<std::size_t>(k - 1)];
    }
    int nearestDepth() const noexcept { return depth_; }

private:
    int n_;
    std::vector<Rank> ranks_;
    int depth_ = 0;
    std::vector<Rank> nearest_;
};

// Sparse: compressed neighbour rows, ascending, with the rank of each edge.
class SparseDistanceMatrix {
public:
    // degree[v]: the number of neighbours of v (n entries).
    explicit SparseDistanceMatrix(const std::vector<std::int64_t>& degree)
        : n_(static_cast<int>(degree.size())), offsets_(degree.size() + 1, 0) {
        for (std::size_t v = 0; v < degree.size(); ++v) offsets_[v + 1] = offsets_[v] + degree[v];
        neighbours_.resize(static_cast<std::size_t>(offsets_.back()));
        ranks_.resize(neighbours_.size());
        fill_.assign(offsets_.begin(), offsets_.end() - 1);
    }

    // Appends j to the row of i; rows become ascending when the edges {i, j}
    // arrive by ascending smaller endpoint, each with ascending larger endpoint.
    void append(int i, int j, Rank r) noexcept {
        const std::int64_t p = fill_[static_cast<std::size_t>(i)]++;
        neighbours_[static_cast<std::size_t>(p)] = j;
        ranks_[static_cast<std::size_t>(p)] = r;
    }
    // Sorts every row by neighbour (needed unless edges arrived in row order).
    void finish() {
        std::vector<std::int64_t>().swap(fill_);
        std::vector<std::pair<std::int32_t, Rank>> row;
        for (int v = 0; v < n_; ++v) {
            const std::int64_t first = offsets_[v];
            const std::int64_t last = offsets_[v + 1];
            if (std::is_sorted(neighbours_.begin() + first, neighbours_.begin() + last)) continue;
            row.clear();
            for (std::int64_t p = first; p < last; ++p) row.emplace_back(neighbours_[p], ranks_[p]);
            std::sort(row.begin(), row.end());
            for (std::int64_t p = first; p < last; ++p) {
                neighbours_[p] = row[p - first].first;
                ranks_[p] = row[p - first].second;
            }
        }
    }

    int size() const noexcept { return n_; }
    Rank operator()(int i, int j) const noexcept {
        const auto first = neighbours_.begin() + offsets_[i];
        const auto last = neighbours_.begin() + offsets_[i + 1];
        const auto it = std::lower_bound(first, last, j);
        return it == last || *it != j ? kNoEdge : ranks_[static_cast<std::size_t>(it - neighbours_.begin())];
    }

    std::int64_t begin(int v) const noexcept { return offsets_[v]; }
    std::int64_t end(int v) const noexcept { return offsets_[v + 1]; }
    const std::int32_t* neighbours() const noexcept { return neighbours_.data(); }
    const Rank* ranks() const noexcept { return ranks_.data(); }

private:
    int n_;
    std::vector<std::int64_t> offsets_;
    std::vector<std::int32_t> neighbours_;
    std::vector<Rank> ranks_;
    std::vector<std::int64_t> fill_;
};

}  // namespace trelk::persistence::cohomology
