#include "algorithms/betti_curve.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "algorithms/diagram_rows.hpp"

namespace trelk::algorithms {

namespace {

// An unsigned key whose order is the order of the doubles (NaN excluded):
// negative values have every bit flipped, the others only the sign bit.
std::uint64_t orderKey(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

double fromOrderKey(std::uint64_t key) {
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    return std::bit_cast<double>((key & kSign) != 0 ? key & ~kSign : ~key);
}

// Sorts doubles without NaN in ascending order. Longer lists go through a
// least-significant-digit radix sort of their order keys (six passes of 11
// bits, a pass skipped when every key has the same digit), several times
// faster than comparison sorting for the few thousand positions of a diagram.
void sortPositions(std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n < 512) {
        std::sort(values.begin(), values.end());
        return;
    }
    constexpr unsigned kBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    constexpr unsigned kPasses = 6;
    std::vector<std::uint64_t> keys(n);
    std::vector<std::uint64_t> spare(n);
    std::vector<std::size_t> counts(kPasses * kBuckets, 0);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = orderKey(values[i]);
        for (unsigned p = 0; p < kPasses; ++p) ++counts[p * kBuckets + ((keys[i] >> (p * kBits)) & (kBuckets - 1))];
    }
    for (unsigned p = 0; p < kPasses; ++p) {
        std::size_t* offset = counts.data() + p * kBuckets;
        const unsigned shift = p * kBits;
        if (offset[(keys[0] >> shift) & (kBuckets - 1)] == n) continue;
        for (std::size_t b = 0, total = 0; b < kBuckets; ++b) total += std::exchange(offset[b], total);
        for (const std::uint64_t key : keys) spare[offset[(key >> shift) & (kBuckets - 1)]++] = key;
        keys.swap(spare);
    }
    for (std::size_t i = 0; i < n; ++i) values[i] = fromOrderKey(keys[i]);
}

}  // namespace

template <typename T>
std::vector<std::pair<double, int>> compute_betti_curve(std::span<const T> diagram, std::size_t n, int) {
    detail::check_diagram_span(diagram.size(), n);
    const T* rows = diagram.data();
    std::vector<double> births;
    std::vector<double> deaths;
    births.reserve(n);
    deaths.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const T birth = rows[2 * i];
        const T death = rows[2 * i + 1];
        if (std::isnan(birth)) continue;
        births.push_back(birth);
        if (std::isfinite(death)) deaths.push_back(death);
    }
    std::vector<std::pair<double, int>> curve;
    if (births.empty()) return curve;
    curve.reserve(births.size() + deaths.size());
    // The events in order of position, -1 before +1 at one position: the two
    // sorted lists merged, a death going first when it is not after the next
    // birth.
    sortPositions(births);
    sortPositions(deaths);
    double position = std::min(births.front(), deaths.empty() ? births.front() : deaths.front());
    int betti = 0;
    for (std::size_t b = 0, d = 0; b < births.size() || d < deaths.size();) {
        const bool death = d < deaths.size() && (b == births.size() || deaths[d] <= births[b]);
        const double at = death ? deaths[d++] : births[b++];
        if (at > position + 1e-10) curve.emplace_back(position, betti);
        position = at;
        betti += death ? -1 : +1;
    }
    curve.emplace_back(position, betti);
    return curve;
}

template std::vector<std::pair<double, int>> compute_betti_curve<float>(std::span<const float>, std::size_t, int);
template std::vector<std::pair<double, int>> compute_betti_curve<double>(std::span<const double>, std::size_t, int);

}  // namespace trelk::algorithms
