#include "persistence/cohomology/binomial_table.hpp"

#include <limits>
#include <stdexcept>

namespace trelk::persistence::cohomology {

int BinomialTable::maxIndexableVertices(int n) noexcept {
    constexpr unsigned __int128 kLimit = std::numeric_limits<std::uint64_t>::max();
    unsigned __int128 binom = 1;  // binom(n, k)
    for (int k = 1; k <= n; ++k) {
        binom = binom * static_cast<unsigned>(n - k + 1) / static_cast<unsigned>(k);
        if (binom >= kLimit) return k - 1;
    }
    return n;
}

BinomialTable::BinomialTable(int n, int maxK)
    : stride_(static_cast<std::size_t>(n) + 1), maxK_(maxK),
      table_(stride_ * (static_cast<std::size_t>(maxK) + 1), 0) {
    constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
    for (int v = 0; v <= n; ++v) {
        table_[static_cast<std::size_t>(v)] = 1;
        for (int k = 1; k <= maxK && k <= v; ++k) {
            const std::uint64_t a = (*this)(v - 1, k - 1);
            const std::uint64_t b = (*this)(v - 1, k);
            std::uint64_t sum;
            if (__builtin_add_overflow(a, b, &sum)) sum = kSaturated;
            table_[static_cast<std::size_t>(k) * stride_ + static_cast<std::size_t>(v)] = sum;
        }
    }
    // The largest index of a simplex with k vertices is binom(n, k) - 1; the
    // all-ones pattern stays free as the empty marker of the pivot map.
    for (int k = 0; k <= maxK; ++k) {
        if ((*this)(n, k) >= kSaturated) {
            throw std::overflow_error(
                "simplex index exceeds 64 bits: too many points for the maximum dimension");
        }
    }
}

}  // namespace trelk::persistence::cohomology
