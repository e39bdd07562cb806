/*
 * Turns raw 32-bit outputs of a Mersenne Twister into integer, shuffle and real draws by fixed bit
 * rules, so a seed yields the same sequence everywhere. shuffleIndices draws one integer per
 * position through drawUniformInteger, which rejects out-of-range candidates.
 */
#include "persistence/landmarks/landmark_draws.hpp"

#include <bit>
#include <utility>

namespace trelk::persistence::landmarks {

namespace {

// The guard avoids shifting by 64, which is undefined.
std::uint64_t lowBits(std::uint64_t x, unsigned bits) {
    return bits >= 64 ? x : x & ((std::uint64_t{1} << bits) - 1);
}

}  // namespace

std::uint64_t drawUniformInteger(std::mt19937& gen, std::uint64_t lo, std::uint64_t hi) {
    if (lo == hi) return lo;
    const std::uint64_t range = hi - lo + 1;  // 0 stands for the whole 64-bit range
    // For lo = 0, hi = 9: range 10, bits = bit_width(9) = 4, so candidates span 0..15 and 10..15
    // are rejected.
    const unsigned bits = range == 0 ? 64u : static_cast<unsigned>(std::bit_width(range - 1));
    for (;;) {
        std::uint64_t candidate;
        if (bits <= 32) {
            candidate = lowBits(gen(), bits);
        } else {
            // For 40 bits, each output supplies 20 bits, which fits its 32.
            const unsigned high_bits = bits / 2;
            const unsigned low_bits = bits - high_bits;
            const std::uint64_t high = lowBits(gen(), high_bits);
            const std::uint64_t low = lowBits(gen(), low_bits);
            candidate = (high << low_bits) + low;
        }
        if (range == 0 || candidate < range) return lo + candidate;
    }
}

void shuffleIndices(std::mt19937& gen, std::vector<std::uint64_t>& v) {
    const std::size_t m = v.size();
    if (m < 2) return;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        // j ranges over i .. m - 1, so position i may keep its own value.
        const std::size_t j = i + drawUniformInteger(gen, 0, m - 1 - i);
        if (j != i) std::swap(v[i], v[j]);
    }
}

double drawUniformReal(std::mt19937& gen) {
    const double x1 = static_cast<double>(gen());
    const double x2 = static_cast<double>(gen());
    return (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
}

}  // namespace trelk::persistence::landmarks
