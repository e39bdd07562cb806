#include "persistence/vietoris_rips/edge_collapse.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace trelk::persistence {

namespace {

constexpr std::size_t kVertexLimit = std::size_t{1} << 31;

// Membership in one neighbour list at a time: mark(list) makes has(x) true
// exactly for the entries of the list (and for those add()ed since).
class ListMarks {
public:
    explicit ListMarks(std::size_t n) : stamp_(n, 0) {}

    void mark(const std::vector<int>& list) {
        ++current_;
        for (const int x : list) stamp_[static_cast<std::size_t>(x)] = current_;
    }
    void add(int x) { stamp_[static_cast<std::size_t>(x)] = current_; }
    bool has(int x) const { return stamp_[static_cast<std::size_t>(x)] == current_; }

    // Every entry of `list` other than `except` is marked.
    bool holdsAllBut(const std::vector<int>& list, int except) const {
        return std::all_of(list.begin(), list.end(), [&](int x) { return x == except || has(x); });
    }

private:
    std::vector<std::uint64_t> stamp_;
    std::uint64_t current_ = 0;
};

}  // namespace

EdgeCollapseResult collapseEdges(const std::vector<std::vector<int>>& adjacency, const std::vector<double>& weights,
                                 double maxRadius) {
    if (!std::isfinite(maxRadius) || maxRadius <= 0.0) {
        throw std::invalid_argument("Maximum radius must be finite and greater than 0");
    }
    for (const double w : weights) {
        if (!std::isfinite(w) || w < 0.0) throw std::invalid_argument("Edge weights must be finite and non-negative");
    }
    EdgeCollapseResult result;
    const std::size_t n = adjacency.size();
    if (n >= kVertexLimit) return result;
    for (const std::vector<int>& list : adjacency) {
        for (const int x : list) {
            if (x < 0 || static_cast<std::size_t>(x) >= n) {
                throw std::out_of_range("Adjacency entries must be vertex indices");
            }
        }
    }

    // The working lists. A vertex's neighbour set is the set of the entries of
    // its working list (removal empties both, received edges join both), so
    // the lists stand for the sets, and at the start of a pass, while the
    // candidates are collected, they are also the pass's snapshot.
    std::vector<std::vector<int>> lists = adjacency;
    std::vector<bool> alive(n, true);
    std::vector<std::pair<std::int32_t, std::int32_t>> collapses;
    std::vector<std::pair<int, int>> candidates;
    ListMarks ofJ(n);
    ListMarks ofG(n);

    // At most n passes; a pass that applies nothing leaves the graph as it was,
    // so every later pass would find the same candidates and skip them all.
    for (std::size_t pass = 0; pass < n; ++pass) {
        candidates.clear();
        for (std::size_t vertex = 0; vertex < n; ++vertex) {
            const int j = static_cast<int>(vertex);
            const std::vector<int>& around = lists[vertex];
            if (around.empty()) continue;
            ofJ.mark(around);
            for (const int g : around) {
                if (g < j) continue;
                const std::vector<int>& aroundG = lists[static_cast<std::size_t>(g)];
                ofG.mark(aroundG);
                if (ofG.holdsAllBut(around, g)) {
                    candidates.emplace_back(j, g);
                } else if (ofJ.holdsAllBut(aroundG, j)) {
                    candidates.emplace_back(g, j);
                }
            }
        }
        if (candidates.empty()) break;

        bool applied = false;
        for (const auto& [u, w] : candidates) {
            const auto removed = static_cast<std::size_t>(u);
            const auto dominating = static_cast<std::size_t>(w);
            if (!alive[removed] || !alive[dominating]) continue;
            collapses.emplace_back(u, w);
            alive[removed] = false;
            applied = true;
            std::vector<int> handed;
            handed.swap(lists[removed]);
            ofG.mark(lists[dominating]);
            for (const int x : handed) {
                if (!alive[static_cast<std::size_t>(x)] || x == w || ofG.has(x)) continue;
                lists[dominating].push_back(x);
                lists[static_cast<std::size_t>(x)].push_back(w);
                ofG.add(x);
            }
            lists[removed].clear();  // also when it dominated itself (a self-loop)
        }
        if (!applied) break;
    }

    result.vertices_before = static_cast<std::int32_t>(n);
    result.edges_within_radius = static_cast<std::int32_t>(
        std::count_if(weights.begin(), weights.end(), [maxRadius](double w) { return w <= maxRadius; }));
    std::int32_t survivors = 0;
    std::int32_t edges = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!alive[i]) continue;
        ++survivors;
        for (const int x : lists[i]) {
            if (alive[static_cast<std::size_t>(x)] && static_cast<std::size_t>(x) > i) ++edges;
        }
    }
    result.vertices_after = survivors;
    result.edges_after = edges;
    result.collapses = std::move(collapses);
    result.alive = std::move(alive);
    result.adjacency = std::move(lists);
    return result;
}

EdgeCollapseResult collapseEdgesGPU(const std::vector<std::vector<int>>& adjacency,
                                    const std::vector<double>& weights, double maxRadius) {
    return collapseEdges(adjacency, weights, maxRadius);
}

CollapseAnalysis analyzeCollapse(const EdgeCollapseResult& result) {
    CollapseAnalysis analysis;
    if (result.vertices_before > 0) {
        const double kept = static_cast<double>(result.vertices_after) / static_cast<double>(result.vertices_before);
        analysis.vertex_reduction = std::clamp(1.0 - kept, 0.0, 1.0);
    }
    if (result.edges_within_radius >= 1) {
        const double kept = static_cast<double>(result.edges_after) / static_cast<double>(result.edges_within_radius);
        analysis.edge_reduction = std::clamp(1.0 - kept, 0.0, 1.0);
    }
    const double remaining = 1.0 - analysis.edge_reduction;
    analysis.cubic_edge_reduction = 1.0 - remaining * remaining * remaining;
    analysis.collapse_count = result.collapses.size();
    return analysis;
}

bool shouldUseEdgeCollapse(std::size_t points, std::size_t edges, double ratio) {
    if (points < 100 || edges < points) return false;
    if (!std::isfinite(ratio) || ratio < 0.0 || ratio > 1.0) return false;
    const double pairs = static_cast<double>(points) * static_cast<double>(points - 1) * 0.5;
    const double count = static_cast<double>(edges);
    if (pairs <= 0.0 || count > pairs) return false;
    return std::min(count / pairs, ratio) > 0.3;
}

}  // namespace trelk::persistence
