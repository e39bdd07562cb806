#include "spectral/eigen_decomposition.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace trelk::spectral {

namespace {

constexpr std::size_t kMinimumRotations = 128;
constexpr std::size_t kRotationsPerEntry = 64;
constexpr double kMachineEpsilon = 2.220446049250313e-16;  // 2^-52

// For each row i of a symmetric n x n matrix (row-major in `entries`), the
// largest |a_ij| over j > i and the first column holding it. Magnitudes are
// compared strictly, starting from 0.0, so zero and NaN entries never count;
// a row without a non-zero entry reports 0.0 at column i + 1. The pivot drawn
// from these maxima is the first largest entry of the upper triangle in
// row-major order, as a full scan would find it.
class RowMaxima {
public:
    RowMaxima(const std::vector<double>& entries, std::size_t n)
        : entries_(entries), n_(n), magnitude_(n, 0.0), column_(n, 0) {
        for (std::size_t i = 0; i < n; ++i) rescan(i);
    }

    // The largest magnitude and its position (p, q), p < q; (0, 1) when no
    // entry is non-zero.
    double pivot(std::size_t& p, std::size_t& q) const {
        double best = 0.0;
        p = 0;
        q = 1;
        for (std::size_t i = 0; i < n_; ++i) {
            if (magnitude_[i] > best) {
                best = magnitude_[i];
                p = i;
                q = column_[i];
            }
        }
        return best;
    }

    // After a rotation in the plane (p, q), p < q, which rewrote rows p and q
    // and columns p and q. Above the diagonal, row l < q changed only in
    // column q and, when l < p, in column p; rows below q did not change.
    void update(std::size_t p, std::size_t q) {
        rescan(p);
        rescan(q);
        for (std::size_t l = 0; l < q; ++l) {
            if (l == p) continue;
            if (column_[l] == p || column_[l] == q) {
                // The old maximum itself changed: it is known only when a
                // changed entry now exceeds it, which no other entry can match.
                double best = magnitude_[l];
                std::size_t column = n_;
                if (l < p) offer(l, p, best, column);
                offer(l, q, best, column);
                if (column == n_) {
                    rescan(l);
                } else {
                    magnitude_[l] = best;
                    column_[l] = column;
                }
            } else {
                // The old maximum stands; a changed entry replaces it when
                // larger, or equal and further left.
                if (l < p) challenge(l, p);
                challenge(l, q);
            }
        }
    }

private:
    double at(std::size_t i, std::size_t j) const { return std::fabs(entries_[i * n_ + j]); }

    void rescan(std::size_t i) {
        double best = 0.0;
        std::size_t column = i + 1;
        for (std::size_t j = i + 1; j < n_; ++j) {
            const double a = at(i, j);
            if (a > best) {
                best = a;
                column = j;
            }
        }
        magnitude_[i] = best;
        column_[i] = column;
    }

    void offer(std::size_t row, std::size_t j, double& best, std::size_t& column) const {
        const double a = at(row, j);
        if (a > best) {
            best = a;
            column = j;
        }
    }

    void challenge(std::size_t row, std::size_t j) {
        const double a = at(row, j);
        if (a > magnitude_[row] || (a == magnitude_[row] && j < column_[row])) {
            magnitude_[row] = a;
            column_[row] = j;
        }
    }

    const std::vector<double>& entries_;
    std::size_t n_;
    std::vector<double> magnitude_;
    std::vector<std::size_t> column_;
};

}  // namespace

std::size_t convergentRotationBudget(std::size_t n) {
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    if (n != 0 && n > max / kRotationsPerEntry / n) return max;
    return std::max(kMinimumRotations, kRotationsPerEntry * n * n);
}

EigenDecomposition jacobiEigendecomposition(const DenseMatrix& matrix, std::size_t max_rotations, double tolerance) {
    EigenDecomposition result;
    const std::size_t n = matrix.size();
    if (n == 0) return result;
    for (const auto& row : matrix) {
        if (row.size() != n) throw std::invalid_argument("eigendecomposition requires a square matrix");
    }

    // m is the working copy, row-major; vt holds the rotations accumulated in
    // V transposed, so that column updates of V run along rows of vt.
    std::vector<double> m(n * n);
    for (std::size_t i = 0; i < n; ++i) std::copy(matrix[i].begin(), matrix[i].end(), m.begin() + i * n);
    std::vector<double> vt(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) vt[i * n + i] = 1.0;
    const auto a = [&m, n](std::size_t i, std::size_t j) -> double& { return m[i * n + j]; };

    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double mean = 0.5 * (a(i, j) + a(j, i));
            a(i, j) = mean;
            a(j, i) = mean;
        }
    }
    const double threshold = tolerance < kMachineEpsilon ? kMachineEpsilon : tolerance;

    RowMaxima maxima(m, n);
    for (std::size_t rotation = 0; rotation < max_rotations; ++rotation) {
        std::size_t p = 0;
        std::size_t q = 1;
        if (maxima.pivot(p, q) <= threshold) break;

        const double app = a(p, p);
        const double aqq = a(q, q);
        const double apq = a(p, q);
        const double theta = 0.5 * std::atan2(2.0 * apq, aqq - app);
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        for (std::size_t l = 0; l < n; ++l) {
            if (l == p || l == q) continue;
            const double x = a(l, p);
            const double y = a(l, q);
            const double lp = c * x - s * y;
            const double lq = s * x + c * y;
            a(l, p) = lp;
            a(p, l) = lp;
            a(l, q) = lq;
            a(q, l) = lq;
        }
        a(p, p) = (c * c) * app - ((2.0 * s) * c) * apq + (s * s) * aqq;
        a(q, q) = (s * s) * app + ((2.0 * s) * c) * apq + (c * c) * aqq;
        a(p, q) = 0.0;
        a(q, p) = 0.0;
        double* vp = &vt[p * n];
        double* vq = &vt[q * n];
        for (std::size_t r = 0; r < n; ++r) {
            const double x = vp[r];
            const double y = vq[r];
            vp[r] = c * x - s * y;
            vq[r] = s * x + c * y;
        }
        maxima.update(p, q);
    }

    // Ascending by value, ties by position; NaNs after every number so that
    // the order stays total.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&a](std::size_t x, std::size_t y) {
        const double u = a(x, x);
        const double v = a(y, y);
        const bool u_nan = std::isnan(u);
        const bool v_nan = std::isnan(v);
        if (u_nan != v_nan) return v_nan;
        if (!u_nan && u != v) return u < v;
        return x < y;
    });
    result.eigenvalues.reserve(n);
    result.eigenvectors.reserve(n);
    for (std::size_t i : order) {
        result.eigenvalues.push_back(a(i, i));
        result.eigenvectors.emplace_back(vt.begin() + i * n, vt.begin() + (i + 1) * n);
    }
    return result;
}

DenseMatrix solveEigenpairs(const DenseMatrix& matrix, std::vector<double>& eigenvalues) {
    EigenDecomposition solved =
        jacobiEigendecomposition(matrix, convergentRotationBudget(matrix.size()), kEigenTolerance);
    eigenvalues = std::move(solved.eigenvalues);
    return std::move(solved.eigenvectors);
}

}  // namespace trelk::spectral
