#include "persistence/landmarks/landmark_selector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include "persistence/geometry/guarded_distance.hpp"
#include "persistence/landmarks/landmark_draws.hpp"

namespace trelk::persistence {

namespace landmarks {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kSeed = 42;

// One maxmin round: lowers every nearest[j] to the squared distance between
// point j and the newest landmark p when that is smaller, and returns the
// largest entry. Landmarks hold -inf, which no distance lowers, so every entry
// can be updated without a membership test. The largest entry is tracked in
// four independent chains to keep the loop free of one long dependency.
// kDim > 0 fixes the dimension at compile time (dim must equal it).
template <std::uint64_t kDim>
double updateNearestFor(const double* p, const double* base, std::uint64_t dim, std::uint64_t n, double* nearest) {
    if constexpr (kDim > 0) dim = kDim;
    double largest[4] = {-kInf, -kInf, -kInf, -kInf};
    const auto update = [&](std::uint64_t j, int lane) {
        const double s = geometry::guardedSquaredDistance(p, base + j * dim, dim);
        const double entry = s < nearest[j] ? s : nearest[j];
        nearest[j] = entry;
        largest[lane] = entry > largest[lane] ? entry : largest[lane];
    };
    std::uint64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        update(j, 0);
        update(j + 1, 1);
        update(j + 2, 2);
        update(j + 3, 3);
    }
    for (; j < n; ++j) update(j, static_cast<int>(j % 4));
    return std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
}

double updateNearest(const double* p, const double* base, std::uint64_t dim, std::uint64_t n, double* nearest) {
    switch (dim) {
        case 1:
            return updateNearestFor<1>(p, base, dim, n, nearest);
        case 2:
            return updateNearestFor<2>(p, base, dim, n, nearest);
        case 3:
            return updateNearestFor<3>(p, base, dim, n, nearest);
        case 4:
            return updateNearestFor<4>(p, base, dim, n, nearest);
        default:
            return updateNearestFor<0>(p, base, dim, n, nearest);
    }
}

// Truncation toward zero into 64 bits: negative values (and NaN) give 0,
// values beyond the range the largest value.
std::uint64_t truncateToIndex(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Appends indices from `order` that are not yet held until `out` has `target` entries.
void topUp(std::vector<std::uint64_t>& out, std::vector<char>& held, const std::vector<std::uint64_t>& order,
           std::uint64_t target) {
    for (const std::uint64_t idx : order) {
        if (out.size() >= target) break;
        if (held[idx]) continue;
        held[idx] = 1;
        out.push_back(idx);
    }
}

// The smallest (up to) ten squared distances seen for one point, ascending.
struct NearestTen {
    std::array<double, 10> s;
    unsigned count = 0;

    void offer(double value) {
        if (count == s.size() && !(value < s[count - 1])) return;
        unsigned pos = count < s.size() ? count++ : count - 1;
        while (pos > 0 && s[pos - 1] > value) {
            s[pos] = s[pos - 1];
            --pos;
        }
        s[pos] = value;
    }
};

}  // namespace

std::vector<std::uint64_t> selectMaxmin(const double* points, std::uint64_t dim, std::uint64_t n, std::uint64_t k) {
    std::mt19937 gen(kSeed);
    std::vector<std::uint64_t> out;
    out.reserve(k);
    out.push_back(drawUniformInteger(gen, 0, n - 1));
    if (k < 2) return out;

    // nearest[j] holds the squared distance s whose root is j's minimum
    // distance to the landmarks (-inf for landmarks). Comparing squares decides
    // every update as comparing roots would: root(s) < root(e) implies s < e,
    // and when s < e but the roots are equal the stored root is unchanged.
    // Roots are taken only to pick the next landmark.
    const double* base = points;
    std::vector<double> nearest(n, kInf);
    for (std::uint64_t round = 1; round < k; ++round) {
        const std::uint64_t last = out.back();
        nearest[last] = -kInf;
        const double* p = base + last * dim;
        const double top = updateNearest(p, base, dim, n, nearest.data());

        // The next landmark is the lowest index whose distance equals the
        // largest distance sqrt(top): the first entry at or above the smallest
        // square with that root (several squares can share one root).
        const double root = std::sqrt(top);
        double threshold = top;
        for (;;) {
            const double below = std::nextafter(threshold, -kInf);
            if (!(below >= 0.0) || std::sqrt(below) != root) break;
            threshold = below;
        }
        std::uint64_t next = 0;
        while (!(nearest[next] >= threshold)) ++next;
        out.push_back(next);
    }
    return out;
}

std::vector<std::uint64_t> selectRandom(std::uint64_t n, std::uint64_t k) {
    std::vector<std::uint64_t> order(n);
    for (std::uint64_t i = 0; i < n; ++i) order[i] = i;
    std::mt19937 gen(kSeed);
    shuffleIndices(gen, order);
    order.resize(std::min(n, k));
    return order;
}

std::vector<std::uint64_t> selectGrid(const double* points, std::uint64_t dim, std::uint64_t n, std::uint64_t k) {
    std::vector<double> lo(dim, kInf), hi(dim, -kInf);
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t c = 0; c < dim; ++c) {
            const double x = points[i * dim + c];
            lo[c] = std::min(lo[c], x);
            hi[c] = std::max(hi[c], x);
        }
    }
    const double cells_per_axis = std::sqrt(static_cast<double>(k));
    std::vector<double> width(dim);
    for (std::uint64_t c = 0; c < dim; ++c) {
        width[c] = (hi[c] - lo[c]) / cells_per_axis;
        if (width[c] == 0.0) width[c] = 1.0;
    }

    // Cells are numbered in the order of their first member, which fixes the
    // visiting order for a given input on every platform. Colliding keys share
    // one cell.
    std::unordered_map<std::uint64_t, std::uint64_t> cell_of_key;
    cell_of_key.reserve(2 * k);
    std::vector<std::uint64_t> cell_of_point(n);
    std::vector<std::uint64_t> cell_size;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t key = 0;
        for (std::uint64_t c = 0; c < dim; ++c) {
            const std::uint64_t q = truncateToIndex((points[i * dim + c] - lo[c]) / width[c]);
            key = key * 73856093u + q * 19349663u;
        }
        const auto [it, inserted] = cell_of_key.try_emplace(key, cell_size.size());
        if (inserted) cell_size.push_back(0);
        cell_of_point[i] = it->second;
        ++cell_size[it->second];
    }

    // Middle member (position floor(m/2) of the ascending member list) of every cell.
    const std::uint64_t cells = cell_size.size();
    std::vector<std::uint64_t> middle(cells), seen(cells, 0);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t cell = cell_of_point[i];
        if (seen[cell]++ == cell_size[cell] / 2) middle[cell] = i;
    }

    std::vector<std::uint64_t> out;
    out.reserve(k);
    std::vector<char> held(n, 0);
    for (std::uint64_t cell = 0; cell < cells && out.size() < k; ++cell) {
        out.push_back(middle[cell]);
        held[middle[cell]] = 1;
    }
    if (out.size() < k) {
        std::vector<std::uint64_t> rest;
        rest.reserve(n - out.size());
        for (std::uint64_t i = 0; i < n; ++i) {
            if (!held[i]) rest.push_back(i);
        }
        const std::uint32_t seed = static_cast<std::uint32_t>(n * 2654435761u) ^
                                   static_cast<std::uint32_t>(k * 2135587861u);
        std::mt19937 gen(seed);
        shuffleIndices(gen, rest);
        topUp(out, held, rest, k);
    }
    return out;
}

std::vector<std::uint64_t> selectDensityWeighted(const double* points, std::uint64_t dim, std::uint64_t n,
                                                 std::uint64_t k) {
    if (n < 2) return selectRandom(n, k);

    // Ten nearest squared distances per point; each pair is measured once and
    // offered to both ends (the guarded distance is symmetric).
    std::vector<NearestTen> nearest(n);
    const double* base = points;
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t j = i + 1; j < n; ++j) {
            const double s = geometry::guardedSquaredDistance(base + i * dim, base + j * dim, dim);
            if (!std::isfinite(s)) continue;
            nearest[i].offer(s);
            nearest[j].offer(s);
        }
    }
    std::vector<double> weight(n, 0.0);
    double total = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (nearest[i].count > 0) weight[i] = 1.0 / (std::sqrt(nearest[i].s[nearest[i].count - 1]) + 1e-10);
        total += weight[i];
    }

    const std::uint64_t target = std::min(n, k);
    std::vector<std::uint64_t> out;
    out.reserve(target);
    std::vector<char> held(n, 0);
    if (total > 0.0) {
        std::vector<double> cumulative(n - 1);
        double running = 0.0;
        for (std::uint64_t i = 0; i + 1 < n; ++i) {
            running += weight[i] / total;
            cumulative[i] = running;
        }
        // Drawing stops once every index that can be drawn (positive weight
        // and a non-empty slot of the table) is held, so that it ends when
        // fewer points than landmarks have positive weight; the rest is then
        // filled in the order of the random strategy.
        std::vector<char> drawable(n, 0);
        std::uint64_t drawable_count = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double before = i == 0 ? 0.0 : cumulative[i - 1];
            const bool slot = i + 1 < n ? cumulative[i] > before : before < 1.0;
            drawable[i] = weight[i] > 0.0 && slot;
            drawable_count += drawable[i];
        }
        std::mt19937 gen(kSeed);
        std::uint64_t drawable_held = 0;
        do {
            const double u = drawUniformReal(gen);
            const std::uint64_t idx =
                static_cast<std::uint64_t>(std::upper_bound(cumulative.begin(), cumulative.end(), u) -
                                           cumulative.begin());
            if (!held[idx]) {
                held[idx] = 1;
                out.push_back(idx);
                drawable_held += drawable[idx];
            }
        } while (out.size() < target && drawable_held < drawable_count);
    }
    if (out.size() < target) topUp(out, held, selectRandom(n, n), target);
    return out;
}

}  // namespace landmarks

std::vector<std::uint64_t> LandmarkSelector::selectLandmarks(const std::vector<double>& points, std::uint64_t dim,
                                                             std::uint64_t n, std::uint64_t k, Strategy strategy) {
    if (dim == 0 || n == 0 || k == 0) return {};
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(n, dim, &total)) throw std::length_error("landmark point buffer size overflows");
    if (points.size() != total)
        throw std::invalid_argument("landmark point buffer size does not match point count");
    for (const double x : points) {
        if (!std::isfinite(x)) throw std::invalid_argument("landmark points must contain only finite coordinates");
    }
    k = std::min(k, n);
    switch (strategy) {
        case RANDOM:
            return landmarks::selectRandom(n, k);
        case GRID:
            return selectGrid(points, dim, n, k);
        case DENSITY_WEIGHTED:
            return selectDensityWeighted(points, dim, n, k);
        default:
            return selectMaxmin(points, dim, n, k);
    }
}

std::vector<std::uint64_t> LandmarkSelector::selectMaxmin(const std::vector<double>& points, std::uint64_t dim,
                                                          std::uint64_t n, std::uint64_t k) {
    return landmarks::selectMaxmin(points.data(), dim, n, k);
}

std::vector<std::uint64_t> LandmarkSelector::selectRandom(std::uint64_t n, std::uint64_t k) {
    return landmarks::selectRandom(n, k);
}

std::vector<std::uint64_t> LandmarkSelector::selectGrid(const std::vector<double>& points, std::uint64_t dim,
                                                        std::uint64_t n, std::uint64_t k) {
    return landmarks::selectGrid(points.data(), dim, n, k);
}

std::vector<std::uint64_t> LandmarkSelector::selectDensityWeighted(const std::vector<double>& points,
                                                                   std::uint64_t dim, std::uint64_t n,
                                                                   std::uint64_t k) {
    return landmarks::selectDensityWeighted(points.data(), dim, n, k);
}

}  // namespace trelk::persistence
