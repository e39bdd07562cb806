#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "persistence/cohomology/filtration_key.hpp"

namespace trelk::persistence::cohomology {

// binom(v, k) for 0 <= v <= n and 0 <= k <= maxK (0 when v < k), stored by k so
// that the searches of vertex decoding run over contiguous memory; entries of
// the index type (64 or 128 bits).
template <class Index>
class BasicBinomialTable {
public:
    // Throws std::overflow_error when binom(n, k) does not fit the index type
    // for some k <= maxK, i.e. when a simplex with up to maxK vertices among n
    // points could have an index beyond it.
    BasicBinomialTable(int n, int maxK);

    // The largest k such that binom(n, j) is below the index type's all-ones
    // pattern for every j <= k (n when all are): simplices with at most that
    // many vertices have indices of the type.
    static int maxIndexableVertices(int n) noexcept;

    Index operator()(int v, int k) const noexcept {
        return table_[static_cast<std::size_t>(k) * stride_ + static_cast<std::size_t>(v)];
    }

    // binom(., k) as an array over v.
    const Index* column(int k) const noexcept { return table_.data() + static_cast<std::size_t>(k) * stride_; }

    // The largest v < top with binom(v, k) <= index (k >= 1; binom(k - 1, k) = 0,
    // so the answer is at least k - 1). For k = 2 and 3 the inverse of
    // binom(v, k) ~ (v - (k - 1) / 2)^k / k! in floating point lands within a
    // step or two of the answer, and the table settles it; otherwise a binary
    // search.
    int maxVertexBelow(Index index, int k, int top) const noexcept {
        const Index* column = this->column(k);
        if (k == 2 || k == 3) {
            const double x = static_cast<double>(index);
            const double guess = k == 2 ? 0.5 * (1.0 + std::sqrt(1.0 + 8.0 * x)) : std::cbrt(6.0 * x) + 1.0;
            int v = guess < static_cast<double>(top) ? static_cast<int>(guess) : top - 1;
            v = v < k - 1 ? k - 1 : v;
            while (column[v] > index) --v;
            while (v + 1 < top && column[v + 1] <= index) ++v;
            return v;
        }
        int lo = k - 1;  // column[lo] <= index holds
        int hi = top;    // column[hi] > index, or hi is the exclusive bound
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            if (column[mid] <= index) lo = mid; else hi = mid;
        }
        return lo;
    }

    // Vertices of the simplex with the given index and `count` vertices, written
    // in descending order to out[0 .. count - 1]; vertices are below n. The last
    // vertex is what remains of the index (binom(v, 1) = v).
    void decode(Index index, int count, int n, int* out) const noexcept {
        int top = n;
        for (int k = count; k >= 2; --k) {
            top = maxVertexBelow(index, k, top);
            out[count - k] = top;
            index -= (*this)(top, k);
        }
        if (count >= 1) out[count - 1] = static_cast<int>(index);
    }

    int maxK() const noexcept { return maxK_; }

private:
    std::size_t stride_;
    int maxK_;
    std::vector<Index> table_;
};

using BinomialTable = BasicBinomialTable<std::uint64_t>;
using WideBinomialTable = BasicBinomialTable<WideIndex>;

extern template class BasicBinomialTable<std::uint64_t>;
extern template class BasicBinomialTable<WideIndex>;

// binom(n, k) from b = binom(n, k - 1), for 1 <= k <= n, exactly; false (b
// unchanged) when it reaches 2^128.
bool nextBinomial(WideIndex& b, int n, int k) noexcept;

}  // namespace trelk::persistence::cohomology
