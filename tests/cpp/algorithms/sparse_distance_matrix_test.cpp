/*
 * Checks the sparse distance matrix computer, which builds compressed-row distance graphs in
 * epsilon or k-nearest-neighbour mode and converts them to and from dense matrices.
 * expectWellFormed checks every built matrix against the row_ptr, col_indices, values and nnz
 * layout. Each matrix is then compared with scikit-learn graphs read from a tagged fixture, or
 * with hand-traced cases on the points 0, 1, 3. from_dense keeps values up to its bound inclusive,
 * while the epsilon graph keeps only distances strictly below it. Refused input is checked by
 * exact invalid_argument messages, with one failing check per case.
 */
#include "algorithms/sparse_distance_matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/algorithms_support.hpp"
#include "core/test_support.hpp"

namespace {

namespace ta = trelk::algorithms;
using trelk::testing::errorText;

template <typename T>
using Sparse = ta::SparseDistanceMatrixComputer<T>;

// Sets only epsilon, k and mode; callers building epsilon graphs leave k at 0.
template <typename T>
Sparse<T> computer(typename Sparse<T>::Mode mode, T epsilon, std::size_t k = 0) {
    typename Sparse<T>::Config config;
    config.epsilon = epsilon;
    config.k = k;
    config.mode = mode;
    return Sparse<T>(config);
}

// One graph of the scikit-learn fixture (gen_sparse_distance_graphs.py).
struct SklearnGraph {
    std::string kind;  // "epsilon" or "knn"
    std::size_t n = 0, dim = 0, k = 0;
    // Read only for epsilon graphs, just as k is read only for knn graphs.
    double epsilon = 0;
    std::vector<double> points;
    std::vector<std::size_t> row_ptr, columns;
    std::vector<double> values;
};

// Reads lines in file order. A header tagged epsilon or knn starts a graph with n, dim and either
// k or epsilon. The row_ptr, columns and values lines that follow fill in the most recent graph,
// so each must come after a header.
std::vector<SklearnGraph> sklearnGraphs() {
    std::vector<SklearnGraph> graphs;
    for (const auto& line : trelk::testing::readTaggedFixture("sparse_distance_graphs_sklearn.txt")) {
        if (line.tag() == "epsilon" || line.tag() == "knn") {
            SklearnGraph g;
            g.kind = line.tag();
            g.n = line.arg(0);
            g.dim = line.arg(1);
            if (g.kind == "knn") g.k = line.arg(2);
            else g.epsilon = std::stod(line.head.at(3));
            g.points = line.reals();
            graphs.push_back(std::move(g));
        } else if (line.tag() == "row_ptr") {
            for (auto v : line.indices()) graphs.back().row_ptr.push_back(v);
        } else if (line.tag() == "columns") {
            for (auto v : line.indices()) graphs.back().columns.push_back(v);
        } else if (line.tag() == "values") {
            graphs.back().values = line.reals();
        }
    }
    // Guards against a fixture that parses into fewer graphs than expected, which would let the
    // comparison loop pass with little checked.
    EXPECT_GE(graphs.size(), 8u);
    return graphs;
}

// The layout every built matrix keeps.
template <typename T>
void expectWellFormed(const typename Sparse<T>::SparseMatrix& m, const std::string& where) {
    // ASSERT leaves this helper early, so front and back are never read from a row_ptr of the
    // wrong size.
    ASSERT_EQ(m.row_ptr.size(), m.n_rows + 1) << where;
    EXPECT_EQ(m.row_ptr.front(), 0u) << where;
    EXPECT_EQ(m.row_ptr.back(), m.nnz) << where;
    EXPECT_EQ(m.values.size(), m.nnz) << where;
    EXPECT_EQ(m.col_indices.size(), m.nnz) << where;
    // Non-decreasing row_ptr, together with the front and back checks, keeps every row's range
    // within 0..nnz.
    for (std::size_t r = 0; r < m.n_rows; ++r) EXPECT_LE(m.row_ptr[r], m.row_ptr[r + 1]) << where;
    for (const std::size_t c : m.col_indices) EXPECT_LT(c, m.n_cols) << where;
}

template <typename T>
class SparseDistances : public ::testing::Test {};
TYPED_TEST_SUITE(SparseDistances, trelk::testing::DistanceTypes);

TYPED_TEST(SparseDistances, GraphsMatchScikitLearn) {
    using T = TypeParam;
    using Mode = typename Sparse<T>::Mode;
    for (const auto& g : sklearnGraphs()) {
        const std::string where = g.kind + " " + std::to_string(g.n) + "x" + std::to_string(g.dim);
        const auto points = trelk::testing::asElements<T>(g.points);
        const auto c = computer<T>(g.kind == "knn" ? Mode::KNN : Mode::EPSILON, static_cast<T>(g.epsilon), g.k);
        // compute() dispatches on the mode; the named builders ignore it.
        const auto m = c.compute(points, g.n, g.dim);
        // The named builder is called directly to check that it agrees with the dispatched one.
        const auto direct = g.kind == "knn" ? c.compute_knn(points, g.n, g.dim) : c.compute_epsilon(points, g.n, g.dim);
        expectWellFormed<T>(m, where);
        EXPECT_EQ(m.n_rows, g.n) << where;
        EXPECT_EQ(m.n_cols, g.n) << where;
        EXPECT_EQ(m.row_ptr, g.row_ptr) << where;
        EXPECT_EQ(m.col_indices, g.columns) << where;
        ASSERT_EQ(m.values.size(), g.values.size()) << where;
        for (std::size_t p = 0; p < g.values.size(); ++p) {
            // Structure must match exactly; only the distance values get a tolerance.
            trelk::testing::expectNear(m.values[p], g.values[p], where + " entry " + std::to_string(p));
        }
        EXPECT_EQ(direct.values, m.values) << where;
        EXPECT_EQ(direct.col_indices, m.col_indices) << where;
    }
}

// One-dimensional points 0, 1, 3: distances 1, 3 and 2.
TYPED_TEST(SparseDistances, EpsilonGraphIsStrict) {
    using T = TypeParam;
    using Mode = typename Sparse<T>::Mode;
    const T inf = std::numeric_limits<T>::infinity();
    const std::vector<T> line{0, 1, 3};
    // With bound 2.5, pairs (0, 1) at 1 and (1, 2) at 2 are kept, so row 1 holds columns 0 and 2
    // and row_ptr is 0, 1, 3, 4. Bounds 0 and -1 keep nothing, infinity keeps every off-diagonal
    // pair in ascending column order, and NaN keeps nothing because no comparison with NaN holds.
    // The diagonal is never stored.
    const struct {
        T epsilon;
        std::vector<std::size_t> row_ptr, columns;
        std::vector<T> values;
    } cases[] = {
        {2, {0, 1, 2, 2}, {1, 0}, {1, 1}},  // the pair at exactly 2 is left out
        {T(2.5), {0, 1, 3, 4}, {1, 0, 2, 1}, {1, 1, 2, 2}},
        {0, {0, 0, 0, 0}, {}, {}},
        {-1, {0, 0, 0, 0}, {}, {}},
        {inf, {0, 2, 4, 6}, {1, 2, 0, 2, 0, 1}, {1, 3, 1, 2, 3, 2}},
        {std::numeric_limits<T>::quiet_NaN(), {0, 0, 0, 0}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto m = computer<T>(Mode::EPSILON, c.epsilon).compute_epsilon(line, 3, 1);
        const std::string where = "epsilon " + std::to_string(static_cast<double>(c.epsilon));
        expectWellFormed<T>(m, where);
        EXPECT_EQ(m.row_ptr, c.row_ptr) << where;
        EXPECT_EQ(m.col_indices, c.columns) << where;
        EXPECT_EQ(m.values, c.values) << where;
    }
    // Identical points are at distance 0, which is not below 0.
    const std::vector<T> twins{5, 5, 5, 5};
    EXPECT_EQ(computer<T>(Mode::EPSILON, 0).compute_epsilon(twins, 2, 2).nnz, 0u);
    // A bound of 1e-30 keeps the twins, and their 0 distances are stored as real entries in both
    // directions.
    EXPECT_EQ(computer<T>(Mode::EPSILON, T(1e-30)).compute_epsilon(twins, 2, 2).values, (std::vector<T>{0, 0}));
    // No points, one point, points without coordinates (all at distance 0).
    EXPECT_EQ(computer<T>(Mode::EPSILON, 1).compute_epsilon({}, 0, 3).row_ptr, (std::vector<std::size_t>{0}));
    // One point has no other point, so its single row is empty.
    EXPECT_EQ(computer<T>(Mode::EPSILON, 1).compute_epsilon(line, 1, 1).row_ptr, (std::vector<std::size_t>{0, 0}));
    // With no coordinates every pair is at distance 0, below the bound 1, so all six off-diagonal
    // entries are kept.
    EXPECT_EQ(computer<T>(Mode::EPSILON, 1).compute_epsilon({}, 3, 0).col_indices,
              (std::vector<std::size_t>{1, 2, 0, 2, 0, 1}));
}

TYPED_TEST(SparseDistances, NeighbourGraphRowsAreInNeighbourOrder) {
    using T = TypeParam;
    using Mode = typename Sparse<T>::Mode;
    const std::vector<T> line{0, 1, 3};
    // k = 1 through compute in KNN mode: point 3 takes point 1 at distance 2 as its nearest, not
    // point 0 at 3.
    const auto one = computer<T>(Mode::KNN, 0, 1).compute(line, 3, 1);
    EXPECT_EQ(one.values, (std::vector<T>{1, 1, 2}));
    EXPECT_EQ(one.col_indices, (std::vector<std::size_t>{1, 0, 1}));
    EXPECT_EQ(one.row_ptr, (std::vector<std::size_t>{0, 1, 2, 3}));
    // k beyond the other points: each row holds all of them, nearest first.
    const auto five = computer<T>(Mode::KNN, 0, 5).compute_knn(line, 3, 1);
    EXPECT_EQ(five.values, (std::vector<T>{1, 3, 1, 2, 2, 3}));
    // Row 2 lists column 1 before column 0, so columns follow distance, not ascending index.
    EXPECT_EQ(five.col_indices, (std::vector<std::size_t>{1, 2, 0, 2, 1, 0}));
    EXPECT_EQ(five.row_ptr, (std::vector<std::size_t>{0, 2, 4, 6}));
    // No points give the one-entry row_ptr {0}.
    const auto none = computer<T>(Mode::KNN, 0, 4).compute_knn({}, 0, 2);
    EXPECT_EQ(none.row_ptr, (std::vector<std::size_t>{0}));
    EXPECT_EQ(none.nnz, 0u);
}

TYPED_TEST(SparseDistances, DenseConversions) {
    using T = TypeParam;
    using S = Sparse<T>;
    const T inf = std::numeric_limits<T>::infinity();
    const std::vector<T> square{0, 5, 5, 0};
    // Bound 1 keeps only the diagonal zeros and drops the 5s; the stored zeros still count as
    // entries.
    const auto kept = S::from_dense(square, 2, 2, 1);
    EXPECT_EQ(kept.values, (std::vector<T>{0, 0}));
    EXPECT_EQ(kept.col_indices, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(kept.row_ptr, (std::vector<std::size_t>{0, 1, 2}));
    const auto all = S::from_dense(square, 2, 2, 5);  // inclusive
    EXPECT_EQ(all.values, square);
    // to_dense turns a fully stored matrix back into the same values.
    EXPECT_EQ(S::to_dense(all), square);
    // A NaN bound keeps nothing, as no comparison with NaN holds.
    EXPECT_EQ(S::from_dense(square, 2, 2, std::numeric_limits<T>::quiet_NaN()).nnz, 0u);
    // Three rows without columns give three empty rows.
    EXPECT_EQ(S::from_dense({}, 3, 0, 1).row_ptr, (std::vector<std::size_t>{0, 0, 0, 0}));

    // The epsilon graph of 0, 1, 3 with bound 2 as a dense matrix.
    const std::vector<T> line{0, 1, 3};
    const auto graph = computer<T>(S::Mode::EPSILON, 2).compute_epsilon(line, 3, 1);
    // Pairs absent from the graph come back as infinity, and the diagonal as 0 although it was
    // never stored.
    EXPECT_EQ(S::to_dense(graph), (std::vector<T>{0, 1, inf, 1, 0, inf, inf, inf, 0}));

    // A 2 x 3 matrix without entries: zeros on the diagonal only.
    typename S::SparseMatrix empty;
    empty.n_rows = 2;
    empty.n_cols = 3;
    empty.row_ptr = {0, 0, 0};
    // Diagonal zeros go only where the row and column index match, here (0, 0) and (1, 1).
    EXPECT_EQ(S::to_dense(empty), (std::vector<T>{0, inf, inf, inf, 0, inf}));

    // A stored diagonal entry replaces the 0; a repeated column keeps the later
    // value; positions outside row_ptr[0] .. row_ptr[n_rows] are not read.
    typename S::SparseMatrix odd;
    odd.n_rows = 2;
    odd.n_cols = 2;
    odd.values = {9, 7, 4, 6, 8};
    odd.col_indices = {5, 0, 1, 1, 5};
    odd.nnz = 5;
    odd.row_ptr = {1, 2, 4};
    // Row 0 reads position 1 only, giving (0, 0) = 7. Row 1 reads positions 2 and 3, both column
    // 1, so 6 overwrites 4. Positions 0 and 4, which hold column 5, lie outside and raise no
    // bounds error.
    EXPECT_EQ(S::to_dense(odd), (std::vector<T>{7, inf, inf, 6}));

    typename S::SparseMatrix nothing;
    nothing.row_ptr = {0};
    // A default matrix with n_rows 0 and row_ptr {0} converts to an empty vector.
    EXPECT_TRUE(S::to_dense(nothing).empty());
}

TYPED_TEST(SparseDistances, RefusedInput) {
    using T = TypeParam;
    using S = Sparse<T>;
    using Mode = typename S::Mode;
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const auto error = [](auto&& f) { return errorText<std::invalid_argument>(f); };
    // A mode value the computer refuses, per the expected message; only compute, which dispatches
    // on the mode, reaches that check.
    const auto bad = computer<T>(static_cast<Mode>(2), 1);
    EXPECT_EQ(error([&] { bad.compute(std::vector<T>{0, 1}, 2, 1); }), "unsupported sparse distance matrix mode");
    // Points are validated before the mode, so NaN input reports the finiteness error despite the
    // bad mode.
    EXPECT_EQ(error([&] { bad.compute(std::vector<T>{0, nan}, 2, 1); }), "points values must be finite");
    // compute_knn does not look at the mode and fails on the span instead: 2 rows of dimension 1
    // need 2 values.
    EXPECT_EQ(error([&] { bad.compute_knn(std::vector<T>{0}, 2, 1); }), "points span is smaller than rows * dim");
    // 2^32 points without coordinates pass the span check and reach the epsilon size check.
    EXPECT_EQ(error([&] { computer<T>(Mode::EPSILON, 1).compute({}, std::size_t{1} << 32, 0); }),
              "sparse epsilon traversal size overflows size_t");
    // kMax rows need kMax + 1 row_ptr entries, which wraps in size_t; from_dense hits the same
    // limit.
    EXPECT_EQ(error([&] { computer<T>(Mode::KNN, 1, 0).compute({}, kMax, 0); }), "sparse row_ptr size overflows size_t");
    EXPECT_EQ(error([&] { S::from_dense({}, kMax, 0, 1); }), "sparse row_ptr size overflows size_t");
    EXPECT_EQ(error([&] { S::from_dense(std::vector<T>{0, nan, 1, 0}, 2, 2, 1); }), "dense values must be finite");
    EXPECT_EQ(error([&] { S::from_dense(std::vector<T>{0, 1, 1}, 2, 2, 1); }), "dense span is smaller than rows * dim");

    // to_dense: each check in its turn.
    const auto matrix = [](std::size_t rows, std::size_t cols, std::vector<std::size_t> row_ptr,
                           std::vector<std::size_t> columns, std::size_t extraNnz = 0) {
        // Every value is 1, one per column index; a nonzero extraNnz makes nnz disagree with them.
        typename S::SparseMatrix m;
        m.n_rows = rows;
        m.n_cols = cols;
        m.row_ptr = std::move(row_ptr);
        m.col_indices = std::move(columns);
        m.values.assign(m.col_indices.size(), T(1));
        m.nnz = m.values.size() + extraNnz;
        return m;
    };
    // Each case breaks a single rule: nnz of 3 against 2 values, 2 row_ptr entries for 2 rows,
    // n_rows + 1 wrapping, a decreasing row_ptr, a last row_ptr of 3 past nnz 2, and column 2 in a
    // 2-column matrix.
    const struct {
        typename S::SparseMatrix m;
        const char* message;
    } cases[] = {
        {matrix(2, 2, {0, 1, 2}, {0, 1}, 1), "sparse values, columns, and nnz must agree"},
        {matrix(2, 2, {0, 2}, {0, 1}), "sparse row_ptr must have n_rows + 1 entries"},
        {matrix(kMax, 0, {}, {}), "sparse row_ptr size overflows size_t"},
        {matrix(2, 2, {0, 2, 1}, {0, 1}), "sparse row_ptr entries are inconsistent with values"},
        {matrix(2, 2, {0, 1, 3}, {0, 1}), "sparse row_ptr entries are inconsistent with values"},
        {matrix(2, 2, {0, 1, 2}, {0, 2}), "sparse column index is out of bounds"},
    };
    for (const auto& c : cases) EXPECT_EQ(error([&] { S::to_dense(c.m); }), c.message);
    // The sparse parts are valid, but 2 rows of 2^63 columns need 2^64 dense entries, past a
    // 64-bit size_t.
    typename S::SparseMatrix wide = matrix(2, std::size_t{1} << 63, {0, 0, 0}, {});
    EXPECT_EQ(error([&] { S::to_dense(wide); }), "dense sparse matrix size overflows size_t");
}

}  // namespace
