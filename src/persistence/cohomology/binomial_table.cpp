#include "persistence/cohomology/binomial_table.hpp"

#include <stdexcept>
#include <string>

namespace trelk::persistence::cohomology {

bool nextBinomial(WideIndex& b, int n, int k) noexcept {
    // b * m / k with m = n - k + 1 is exact; split b = q k + r so that no
    // intermediate exceeds the result by more than r * m < 2^62.
    const auto m = static_cast<std::uint64_t>(n - k + 1);
    const auto d = static_cast<std::uint64_t>(k);
    const WideIndex q = b / d;
    const auto r = static_cast<std::uint64_t>(b % d);
    WideIndex next;
    if (__builtin_mul_overflow(q, static_cast<WideIndex>(m), &next)) return false;
    if (__builtin_add_overflow(next, static_cast<WideIndex>(r * m / d), &next)) return false;
    b = next;
    return true;
}

template <class Index>
int BasicBinomialTable<Index>::maxIndexableVertices(int n) noexcept {
    constexpr Index kLimit = ~Index{0};
    WideIndex binom = 1;  // binom(n, k)
    for (int k = 1; k <= n; ++k) {
        if (!nextBinomial(binom, n, k) || binom >= kLimit) return k - 1;
    }
    return n;
}

template <class Index>
BasicBinomialTable<Index>::BasicBinomialTable(int n, int maxK)
    : stride_(static_cast<std::size_t>(n) + 1), maxK_(maxK),
      table_(stride_ * (static_cast<std::size_t>(maxK) + 1), 0) {
    constexpr Index kSaturated = ~Index{0};
    for (int v = 0; v <= n; ++v) {
        table_[static_cast<std::size_t>(v)] = 1;
        for (int k = 1; k <= maxK && k <= v; ++k) {
            const Index a = (*this)(v - 1, k - 1);
            const Index b = (*this)(v - 1, k);
            Index sum;
            if (__builtin_add_overflow(a, b, &sum)) sum = kSaturated;
            table_[static_cast<std::size_t>(k) * stride_ + static_cast<std::size_t>(v)] = sum;
        }
    }
    // The largest index of a simplex with k vertices is binom(n, k) - 1; the
    // all-ones pattern stays free as the empty marker of the pivot map.
    for (int k = 0; k <= maxK; ++k) {
        if ((*this)(n, k) >= kSaturated) {
            throw std::overflow_error("simplex index exceeds " + std::to_string(8 * sizeof(Index)) +
                                      " bits: too many points for the maximum dimension");
        }
    }
}

template class BasicBinomialTable<std::uint64_t>;
template class BasicBinomialTable<WideIndex>;

}  // namespace trelk::persistence::cohomology
