#include "algorithms/knn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "algorithms/checks.hpp"
#include "algorithms/pair_distance.hpp"
#include "core/distances/point_columns.hpp"

namespace trelk::algorithms {

namespace {

// The distance of the neighbour search under a metric byte.
template <typename T>
T knn_pair_distance(const T* a, const T* b, std::size_t dim, MetricType metric) {
    switch (metric) {
        case MetricType::MANHATTAN:
            return plain_manhattan_distance(a, b, dim);
        case MetricType::COSINE:
            return scalar_cosine_distance(a, b, dim);
        default:
            return plain_euclidean_distance(a, b, dim);
    }
}

// The k smallest (distance, index) candidates offered so far, as a max-heap on
// the lexicographic pair order. Storage is reserved once and never grows.
template <typename T>
class NearestSet {
public:
    explicit NearestSet(std::size_t k) : k_(k) { heap_.reserve(k); }

    bool full() const { return heap_.size() == k_; }
    // The largest distance kept; meaningful once full.
    T farthest() const { return heap_.front().first; }

    // Keeps the candidate if it is among the k smallest so far; true when kept.
    bool offer(T distance, std::size_t index) {
        const Candidate candidate(distance, index);
        if (heap_.size() < k_) {
            heap_.push_back(candidate);
            std::push_heap(heap_.begin(), heap_.end());
            return true;
        }
        if (!(candidate < heap_.front())) return false;
        std::pop_heap(heap_.begin(), heap_.end());
        heap_.back() = candidate;
        std::push_heap(heap_.begin(), heap_.end());
        return true;
    }

    // Writes the kept candidates nearest first and empties the set.
    void drain(T* distances, std::size_t* indices) {
        std::sort_heap(heap_.begin(), heap_.end());
        for (std::size_t c = 0; c < heap_.size(); ++c) {
            distances[c] = heap_[c].first;
            indices[c] = heap_[c].second;
        }
        heap_.clear();
    }

private:
    using Candidate = std::pair<T, std::size_t>;
    std::size_t k_;
    std::vector<Candidate> heap_;
};

// Row r of the output gets the `k` nearest reference points of query r. With
// `skipSelf` the queries are the reference points themselves and query r never
// lists point r. All working storage is allocated before the first row is
// written.
template <typename T>
void nearestRows(const T* reference, std::size_t n_reference, const T* queries, std::size_t n_queries,
                 std::size_t dim, std::size_t k, MetricType metric, bool skipSelf, T* distances,
                 std::size_t* indices) {
    if (k == 0) return;
    if (metric == MetricType::MANHATTAN || metric == MetricType::COSINE) {
        NearestSet<T> nearest(k);
        for (std::size_t r = 0; r < n_queries; ++r) {
            const T* query = queries + r * dim;
            for (std::size_t j = 0; j < n_reference; ++j) {
                if (skipSelf && j == r) continue;
                nearest.offer(knn_pair_distance(query, reference + j * dim, dim, metric), j);
            }
            nearest.drain(distances + r * k, indices + r * k);
        }
        return;
    }
    // Euclidean: squared sums of a whole run of reference points at once, of
    // which only those that may still enter a set have their root taken.
    // A row's first run is just long enough to fill the set and each further
    // run doubles, so that every run is checked against a bound drawn from
    // about as many points as it holds itself: few candidates get through.
    // Queries go in groups that share every load of the reference columns; the
    // last group is padded with copies of the last query whose bound admits
    // nothing.
    constexpr std::size_t kRun = distances::kRunLength;
    constexpr std::size_t kGroup = distances::kQueryRows;
    const std::size_t firstRun = std::min(k + 1, kRun);
    const distances::PointColumns<T> columns(reference, n_reference, dim);
    std::vector<NearestSet<T>> sets;
    sets.reserve(kGroup);
    for (std::size_t g = 0; g < kGroup; ++g) sets.emplace_back(k);
    distances::QueryGroup<T> group;
    for (std::size_t r0 = 0; r0 < n_queries; r0 += kGroup) {
        const std::size_t rows = group.start(queries, n_queries, r0, dim, std::numeric_limits<T>::infinity());
        for (std::size_t first = 0, run = firstRun; first < n_reference; run = std::min(2 * run, kRun)) {
            const std::size_t last = first + std::min(run, n_reference - first);
            group.collect(columns, first, last);
            for (std::size_t g = 0; g < rows; ++g) {
                for (std::size_t c = 0; c < group.count(g); ++c) {
                    const std::size_t j = group.index(g, c);
                    if (skipSelf && j == r0 + g) continue;
                    const T d = check_finite_result("euclidean distance", std::sqrt(group.squared(g, c)));
                    if (sets[g].offer(d, j) && sets[g].full()) {
                        group.bound[g] = distances::squared_bound(sets[g].farthest());
                    }
                }
            }
            first = last;
        }
        for (std::size_t g = 0; g < rows; ++g) sets[g].drain(distances + (r0 + g) * k, indices + (r0 + g) * k);
    }
}

std::size_t rowLength(std::size_t k, std::size_t n) { return n == 0 ? 0 : std::min(k, n - 1); }

template <typename T>
typename KNNComputer<T>::Result emptyResult(std::size_t rows, std::size_t k, const char* label) {
    typename KNNComputer<T>::Result result;
    result.n_points = rows;
    result.k = k;
    const std::size_t size = checked_multiply(rows, k, label);
    result.distances.resize(size);
    result.indices.resize(size);
    return result;
}

}  // namespace

template <typename T>
typename KNNComputer<T>::Result KNNComputer<T>::compute(std::span<const T> points, std::size_t n,
                                                        std::size_t dim) const {
    return compute_brute_force(points, n, dim);
}

template <typename T>
typename KNNComputer<T>::Result KNNComputer<T>::compute_brute_force(std::span<const T> points, std::size_t n,
                                                                    std::size_t dim) const {
    validate_shape(points.data(), points.size(), n, dim, "points");
    Result result = emptyResult<T>(n, rowLength(config.k, n), "KNN result");
    nearestRows(points.data(), n, points.data(), n, dim, result.k, config.metric, true, result.distances.data(),
                result.indices.data());
    return result;
}

template <typename T>
typename KNNComputer<T>::Result KNNComputer<T>::compute_query(std::span<const T> reference, std::size_t n_reference,
                                                              std::span<const T> queries, std::size_t n_queries,
                                                              std::size_t dim) const {
    validate_shape(reference.data(), reference.size(), n_reference, dim, "reference");
    validate_shape(queries.data(), queries.size(), n_queries, dim, "queries");
    Result result = emptyResult<T>(n_queries, std::min(config.k, n_reference), "KNN query result");
    nearestRows(reference.data(), n_reference, queries.data(), n_queries, dim, result.k, config.metric, false,
                result.distances.data(), result.indices.data());
    return result;
}

template <typename T>
void KNNComputer<T>::find_k_smallest(std::span<T> values, std::span<std::size_t> out, std::size_t k) {
    const std::size_t m = std::min({k, values.size(), out.size()});
    if (m == 0) return;
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Ascending value, NaN last, equal values by index: a strict order even
    // when the values hold NaN.
    const auto before = [&](std::size_t a, std::size_t b) {
        const bool nanA = std::isnan(values[a]);
        const bool nanB = std::isnan(values[b]);
        if (nanA != nanB) return nanB;
        if (!nanA && values[a] != values[b]) return values[a] < values[b];
        return a < b;
    };
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(m), order.end(), before);
    std::copy_n(order.begin(), m, out.begin());
}

namespace detail {

template <typename T>
void knn_brute_force_into(const T* points, std::size_t n, std::size_t dim, std::size_t k, MetricType metric,
                          T* distances, std::size_t* indices) {
    nearestRows(points, n, points, n, dim, rowLength(k, n), metric, true, distances, indices);
}

template void knn_brute_force_into<float>(const float*, std::size_t, std::size_t, std::size_t, MetricType, float*,
                                          std::size_t*);
template void knn_brute_force_into<double>(const double*, std::size_t, std::size_t, std::size_t, MetricType,
                                           double*, std::size_t*);
template void knn_brute_force_into<long double>(const long double*, std::size_t, std::size_t, std::size_t,
                                                MetricType, long double*, std::size_t*);

}  // namespace detail

template class KNNComputer<float>;
template class KNNComputer<double>;
template class KNNComputer<long double>;

}  // namespace trelk::algorithms
