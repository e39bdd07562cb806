#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace trelk::persistence::cohomology {

// The two representations of the distances of n points behind one interface:
// size() and operator()(i, j) (i != j; +inf where there is no edge).

// Dense: a view of a condensed matrix, d(i, j) for i < j at position
// i*n - i*(i+1)/2 + (j - i - 1) (row by row, columns ascending).
class DenseDistanceMatrix {
public:
    DenseDistanceMatrix(const double* condensed, int n) : data_(condensed), n_(n), rowBase_(n > 0 ? n : 0) {
        for (int i = 0; i < n; ++i) {
            const std::int64_t ii = i;
            rowBase_[static_cast<std::size_t>(i)] = ii * n - ii * (ii + 1) / 2 - ii - 1;
        }
    }

    int size() const noexcept { return n_; }

    double operator()(int i, int j) const noexcept {
        if (i > j) std::swap(i, j);
        return row(i)[j];
    }

    // row(i)[j] = d(i, j) for j > i.
    const double* row(int i) const noexcept { return data_ + rowBase_[static_cast<std::size_t>(i)]; }

private:
    const double* data_;
    int n_;
    std::vector<std::int64_t> rowBase_;
};

// Sparse: a view of compressed neighbour rows (ascending, symmetric) whose
// lengths are all within the radius of the computation.
class SparseDistanceMatrix {
public:
    SparseDistanceMatrix(const std::int64_t* offsets, const std::int32_t* neighbours, const double* lengths, int n)
        : offsets_(offsets), neighbours_(neighbours), lengths_(lengths), n_(n) {}

    int size() const noexcept { return n_; }

    double operator()(int i, int j) const noexcept {
        const std::int32_t* first = neighbours_ + offsets_[i];
        const std::int32_t* last = neighbours_ + offsets_[i + 1];
        const std::int32_t* it = std::lower_bound(first, last, j);
        if (it == last || *it != j) return std::numeric_limits<double>::infinity();
        return lengths_[it - neighbours_];
    }

    std::int64_t begin(int v) const noexcept { return offsets_[v]; }
    std::int64_t end(int v) const noexcept { return offsets_[v + 1]; }
    std::int32_t neighbour(std::int64_t p) const noexcept { return neighbours_[p]; }
    double length(std::int64_t p) const noexcept { return lengths_[p]; }
    const std::int32_t* neighbours() const noexcept { return neighbours_; }
    const double* lengths() const noexcept { return lengths_; }

private:
    const std::int64_t* offsets_;
    const std::int32_t* neighbours_;
    const double* lengths_;
    int n_;
};

}  // namespace trelk::persistence::cohomology
