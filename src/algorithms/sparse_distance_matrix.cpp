#include "algorithms/sparse_distance_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "algorithms/checks.hpp"
#include "algorithms/knn.hpp"
#include "core/distances/point_columns.hpp"

namespace trelk::algorithms {

namespace {

// n + 1, the length of an offsets array of n rows.
std::size_t checked_increment(std::size_t n, const char* label) {
    if (n == std::numeric_limits<std::size_t>::max()) {
        throw std::invalid_argument(std::string(label) + " size overflows size_t");
    }
    return n + 1;
}

// Calls visit(i, j, d) for every ordered pair of distinct points whose
// Euclidean distance d is strictly below epsilon, each row i's columns j in
// ascending order. The squared sums come from PointColumns (the plain loop's
// values bit for bit), bounded so that only sums that may lie below epsilon
// have their root taken; queries go in groups that share every load of the
// columns, the last group padded with a query whose bound admits nothing.
template <typename T, typename Visit>
void forEachCloserPair(const T* points, std::size_t n, std::size_t dim, T epsilon, Visit&& visit) {
    // A distance is never negative: a bound of 0, below it or NaN admits none.
    if (n < 2 || !(epsilon > T(0))) return;
    const distances::PointColumns<T> columns(points, n, dim);
    distances::QueryGroup<T> group;
    for (std::size_t r0 = 0; r0 < n; r0 += distances::kQueryRows) {
        const std::size_t rows = group.start(points, n, r0, dim, distances::squared_bound(epsilon));
        for (std::size_t first = 0; first < n; first += distances::kRunLength) {
            group.collect(columns, first, std::min(first + distances::kRunLength, n));
            for (std::size_t g = 0; g < rows; ++g) {
                for (std::size_t c = 0; c < group.count(g); ++c) {
                    const std::size_t j = group.index(g, c);
                    if (j == r0 + g) continue;
                    const T d = std::sqrt(group.squared(g, c));
                    if (d < epsilon) visit(r0 + g, j, d);
                }
            }
        }
    }
}

}  // namespace

template <typename T>
typename SparseDistanceMatrixComputer<T>::SparseMatrix SparseDistanceMatrixComputer<T>::compute(
    std::span<const T> points, std::size_t n, std::size_t dim) const {
    // Each graph validates the points first.
    switch (config.mode) {
        case Mode::EPSILON:
            return compute_epsilon(points, n, dim);
        case Mode::KNN:
            return compute_knn(points, n, dim);
    }
    validate_shape(points.data(), points.size(), n, dim, "points");
    throw std::invalid_argument("unsupported sparse distance matrix mode");
}

template <typename T>
typename SparseDistanceMatrixComputer<T>::SparseMatrix SparseDistanceMatrixComputer<T>::compute_epsilon(
    std::span<const T> points, std::size_t n, std::size_t dim) const {
    validate_shape(points.data(), points.size(), n, dim, "points");
    checked_multiply(n, n, "sparse epsilon traversal");
    SparseMatrix m;
    m.n_rows = m.n_cols = n;
    // Counting pass: row i's count in row_ptr[i + 1], then the running sums.
    // The filling pass visits the same pairs again and writes each one at its
    // row's cursor, so values and col_indices are allocated once at their
    // final size.
    m.row_ptr.assign(checked_increment(n, "sparse row_ptr"), 0);
    forEachCloserPair(points.data(), n, dim, config.epsilon,
                      [&](std::size_t i, std::size_t, T) { ++m.row_ptr[i + 1]; });
    for (std::size_t i = 0; i < n; ++i) m.row_ptr[i + 1] += m.row_ptr[i];
    m.nnz = m.row_ptr[n];
    m.values.resize(m.nnz);
    m.col_indices.resize(m.nnz);
    std::vector<std::size_t> cursor(m.row_ptr.begin(), m.row_ptr.end() - 1);
    forEachCloserPair(points.data(), n, dim, config.epsilon, [&](std::size_t i, std::size_t j, T d) {
        m.values[cursor[i]] = d;
        m.col_indices[cursor[i]++] = j;
    });
    return m;
}

template <typename T>
typename SparseDistanceMatrixComputer<T>::SparseMatrix SparseDistanceMatrixComputer<T>::compute_knn(
    std::span<const T> points, std::size_t n, std::size_t dim) const {
    // The neighbour search validates the points.
    typename KNNComputer<T>::Config knnConfig;
    knnConfig.k = config.k;
    auto knn = KNNComputer<T>(knnConfig).compute_brute_force(points, n, dim);
    SparseMatrix m;
    m.n_rows = m.n_cols = n;
    m.row_ptr.assign(checked_increment(n, "sparse row_ptr"), 0);
    // The neighbour rows are already laid out row after row.
    m.values = std::move(knn.distances);
    m.col_indices = std::move(knn.indices);
    for (std::size_t i = 0; i <= n; ++i) m.row_ptr[i] = i * knn.k;
    m.nnz = m.values.size();
    return m;
}

template <typename T>
typename SparseDistanceMatrixComputer<T>::SparseMatrix SparseDistanceMatrixComputer<T>::from_dense(
    std::span<const T> dense, std::size_t n_rows, std::size_t n_cols, T threshold) {
    validate_shape(dense.data(), dense.size(), n_rows, n_cols, "dense");
    SparseMatrix m;
    m.n_rows = n_rows;
    m.n_cols = n_cols;
    m.row_ptr.assign(checked_increment(n_rows, "sparse row_ptr"), 0);
    for (std::size_t r = 0; r < n_rows; ++r) {
        m.row_ptr[r] = m.values.size();
        const T* row = dense.data() + r * n_cols;
        for (std::size_t c = 0; c < n_cols; ++c) {
            if (row[c] <= threshold) {
                m.values.push_back(row[c]);
                m.col_indices.push_back(c);
            }
        }
    }
    m.nnz = m.row_ptr[n_rows] = m.values.size();
    return m;
}

template <typename T>
std::vector<T> SparseDistanceMatrixComputer<T>::to_dense(const SparseMatrix& m) {
    if (m.values.size() != m.col_indices.size() || m.values.size() != m.nnz) {
        throw std::invalid_argument("sparse values, columns, and nnz must agree");
    }
    if (m.row_ptr.size() != checked_increment(m.n_rows, "sparse row_ptr")) {
        throw std::invalid_argument("sparse row_ptr must have n_rows + 1 entries");
    }
    std::vector<T> dense(checked_multiply(m.n_rows, m.n_cols, "dense sparse matrix"),
                         std::numeric_limits<T>::infinity());
    for (std::size_t i = 0; i < m.n_rows; ++i) {
        const std::size_t start = m.row_ptr[i];
        const std::size_t end = m.row_ptr[i + 1];
        if (end < start || end > m.values.size()) {
            throw std::invalid_argument("sparse row_ptr entries are inconsistent with values");
        }
        T* row = dense.data() + i * m.n_cols;
        if (i < m.n_cols) row[i] = T(0);
        for (std::size_t p = start; p < end; ++p) {
            const std::size_t c = m.col_indices[p];
            if (c >= m.n_cols) throw std::invalid_argument("sparse column index is out of bounds");
            row[c] = m.values[p];
        }
    }
    return dense;
}

template class SparseDistanceMatrixComputer<float>;
template class SparseDistanceMatrixComputer<double>;
template class SparseDistanceMatrixComputer<long double>;

}  // namespace trelk::algorithms
