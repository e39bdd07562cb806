#pragma once

// Sparse distance matrices of point sets (row-major spans with a point count
// and a dimension, as in metrics.hpp) in compressed-row form, for float,
// double and long double: the epsilon-neighbourhood graph and the
// k-nearest-neighbour graph of the points, and the conversions between dense
// row-major matrices and the compressed form.
//
// Every matrix built here has row_ptr[0] = 0, non-decreasing offsets,
// row_ptr[n_rows] = nnz = values.size() = col_indices.size(), and every column
// below n_cols. A stored entry is a known distance; an absent entry is the
// absence of an edge, which to_dense renders as +infinity.
//
// Spans are validated first (checks.hpp: label "points", or "dense" for
// from_dense). Offsets arrays of n + 1 entries are sized with the label
// "sparse row_ptr" (" size overflows size_t" when n is the largest size_t).
// Distances are plain loops accumulated in T, never the kernel table.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trelk::algorithms {

template <typename T>
class SparseDistanceMatrixComputer {
public:
    // Which graph compute() builds; no other value is valid.
    enum class Mode : std::uint8_t {
        EPSILON = 0,
        KNN = 1,
    };

    struct Config {
        // Bound of the epsilon graph: a pair is stored when its distance is
        // strictly below it (a NaN bound stores nothing).
        T epsilon = 0;
        // Neighbours per point of the k-nearest-neighbour graph.
        std::size_t k = 0;
        Mode mode = Mode::EPSILON;
    };

    // Compressed rows: the entries of row r are positions row_ptr[r] to
    // row_ptr[r + 1] - 1 of values and col_indices.
    struct SparseMatrix {
        std::vector<T> values;
        std::vector<std::size_t> col_indices;
        std::vector<std::size_t> row_ptr;
        std::size_t n_rows = 0;
        std::size_t n_cols = 0;
        std::size_t nnz = 0;
    };

    explicit SparseDistanceMatrixComputer(Config config) : config(config) {}

    // Validates the points, then builds the graph that mode selects;
    // std::invalid_argument "unsupported sparse distance matrix mode" for any
    // other mode value.
    SparseMatrix compute(std::span<const T> points, std::size_t n, std::size_t dim) const;

    // The epsilon graph whatever mode says: n x n, row i holds, in ascending
    // column order, every other point j whose Euclidean distance from i is
    // strictly below epsilon; the diagonal is never stored and the pattern is
    // symmetric. n * n must fit in size_t ("sparse epsilon traversal").
    SparseMatrix compute_epsilon(std::span<const T> points, std::size_t n, std::size_t dim) const;

    // The k-nearest-neighbour graph whatever mode says: row i holds the
    // min(k, n - 1) nearest other points of i (KNNComputer<T> with the
    // Euclidean metric) in neighbour order (ascending distance, equal
    // distances by ascending index), not in column order; the pattern need not
    // be symmetric.
    SparseMatrix compute_knn(std::span<const T> points, std::size_t n, std::size_t dim) const;

    // The entries of a dense row-major n_rows x n_cols matrix that are at most
    // threshold (inclusive, diagonal included), row by row in column order. The
    // values must be finite and within the safe range for dimension n_cols.
    static SparseMatrix from_dense(std::span<const T> dense, std::size_t n_rows, std::size_t n_cols, T threshold);

    // The dense row-major n_rows x n_cols matrix of m: +infinity where nothing
    // is stored, 0 on the diagonal unless stored, stored values elsewhere (the
    // later of two entries of one row and column wins). Positions before
    // row_ptr[0] and after row_ptr[n_rows] are never read. Refuses, in this
    // order, with std::invalid_argument: "sparse values, columns, and nnz must
    // agree", "sparse row_ptr must have n_rows + 1 entries", "dense sparse
    // matrix size overflows size_t", "sparse row_ptr entries are inconsistent
    // with values", "sparse column index is out of bounds".
    static std::vector<T> to_dense(const SparseMatrix& m);

    Config config;
};

extern template class SparseDistanceMatrixComputer<float>;
extern template class SparseDistanceMatrixComputer<double>;
extern template class SparseDistanceMatrixComputer<long double>;

}  // namespace trelk::algorithms
