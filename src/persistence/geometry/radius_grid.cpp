#include "persistence/geometry/radius_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <tuple>
#include <utility>

namespace trelk::persistence::geometry {

namespace {

// The squared Euclidean distance of two row-major points: per coordinate in
// order, the difference, its square, added to the running sum (no fused
// multiply-add), as distances::PointColumns sums it.
double squaredSum(const double* x, const double* y, std::size_t dimension) noexcept {
    double sum = 0.0;
    for (std::size_t k = 0; k < dimension; ++k) {
        const double t = x[k] - y[k];
        sum = sum + t * t;
    }
    return sum;
}

// Cells are this much wider than the radius. A pair within the bound is at
// most radius * (1 + 1e-15) apart per coordinate; the cell coordinate
// (x - lo) / width is off by at most a few units in the last place of a value
// below kMaxCellsPerAxis, far less than the margin, so such a pair lands in
// the same or adjacent cells.
constexpr double kWidthMargin = 1.0 + 1.0 / (1 << 20);
constexpr double kMaxCellsPerAxis = double(1 << 26);
// Above this dimension the 3^d adjacent cells cost more than they save.
constexpr std::size_t kMaxGridDimension = 8;

struct Grid {
    std::size_t dimension = 0;
    std::vector<double> lo;
    double inverseWidth = 0.0;
    std::vector<std::int64_t> cellsPerAxis;
    std::vector<std::uint64_t> stride;  // key = sum of cell coordinate k * stride[k]
    // Points sorted by cell key (ties by point number); the distinct keys and
    // where their points start in that order.
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> starts;  // keys.size() + 1 entries
};

std::int64_t cellCoordinate(const Grid& grid, std::size_t k, double x) {
    return static_cast<std::int64_t>((x - grid.lo[k]) * grid.inverseWidth);
}

// Lays out the cells; false when the radius allows no grid.
bool layOut(const distances::PointColumns<double>& points, double radius, Grid& grid) {
    const std::size_t n = points.size();
    const std::size_t d = points.dimension();
    if (!(radius > 0.0) || !std::isfinite(radius) || n < 2 || d == 0) return false;
    grid.dimension = d;
    grid.lo.assign(d, 0.0);
    std::vector<double> hi(d, 0.0);
    for (std::size_t k = 0; k < d; ++k) {
        const double* column = points.column(k);
        const auto [lowest, highest] = std::minmax_element(column, column + n);
        grid.lo[k] = *lowest;
        hi[k] = *highest;
    }
    // Cells of the radius, widened until every axis has at most
    // kMaxCellsPerAxis cells and the keys fit 62 bits. The cell coordinate is
    // monotone in x, so the largest coordinate has the last cell of its axis.
    grid.cellsPerAxis.assign(d, 0);
    grid.stride.assign(d, 0);
    for (double width = radius * kWidthMargin;; width *= 2.0) {
        if (!std::isfinite(width)) return false;
        grid.inverseWidth = 1.0 / width;
        std::uint64_t stride = 1;
        bool fits = true;
        for (std::size_t k = d; k-- > 0 && fits;) {
            const double last = (hi[k] - grid.lo[k]) * grid.inverseWidth;
            fits = last < kMaxCellsPerAxis;
            if (!fits) break;
            grid.cellsPerAxis[k] = cellCoordinate(grid, k, hi[k]) + 1;
            grid.stride[k] = stride;
            fits = !__builtin_mul_overflow(stride, static_cast<std::uint64_t>(grid.cellsPerAxis[k]), &stride) &&
                   stride <= (std::uint64_t{1} << 62);
        }
        if (fits) break;
    }

    std::vector<std::uint64_t> pointKey(n, 0);
    for (std::size_t k = 0; k < d; ++k) {
        const double* column = points.column(k);
        for (std::size_t i = 0; i < n; ++i) {
            pointKey[i] += static_cast<std::uint64_t>(cellCoordinate(grid, k, column[i])) * grid.stride[k];
        }
    }
    grid.order.resize(n);
    std::iota(grid.order.begin(), grid.order.end(), 0u);
    std::stable_sort(grid.order.begin(), grid.order.end(),
                     [&pointKey](std::uint32_t a, std::uint32_t b) { return pointKey[a] < pointKey[b]; });
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint64_t key = pointKey[grid.order[p]];
        if (grid.keys.empty() || grid.keys.back() != key) {
            grid.keys.push_back(key);
            grid.starts.push_back(static_cast<std::uint32_t>(p));
        }
    }
    grid.starts.push_back(static_cast<std::uint32_t>(n));
    return true;
}

// Visits every occupied cell in key order with the ranges (in the sorted
// order) of the points of its occupied adjacent cells, itself included.
// One cursor per offset walks the keys once: for a fixed offset the
// neighbour's key grows with the cell's.
template <class Visit>
void forEachCellWithNeighbours(const Grid& grid, Visit&& visit) {
    const std::size_t d = grid.dimension;
    std::size_t offsets = 1;
    for (std::size_t k = 0; k < d; ++k) offsets *= 3;
    std::vector<std::size_t> cursor(offsets, 0);
    std::vector<std::int64_t> coordinate(d);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    ranges.reserve(offsets);
    for (std::size_t c = 0; c < grid.keys.size(); ++c) {
        std::uint64_t rest = grid.keys[c];
        for (std::size_t k = 0; k < d; ++k) {
            coordinate[k] = static_cast<std::int64_t>(rest / grid.stride[k]);
            rest %= grid.stride[k];
        }
        ranges.clear();
        for (std::size_t t = 0; t < offsets; ++t) {
            // Offset t in base 3: digit k is the step -1, 0 or +1 along axis k.
            std::uint64_t target = grid.keys[c];
            bool inside = true;
            std::size_t digits = t;
            for (std::size_t k = 0; k < d && inside; ++k, digits /= 3) {
                const std::int64_t step = static_cast<std::int64_t>(digits % 3) - 1;
                const std::int64_t to = coordinate[k] + step;
                if (to < 0 || to >= grid.cellsPerAxis[k]) inside = false;
                target += static_cast<std::uint64_t>(step) * grid.stride[k];  // wraps back for -1
            }
            if (!inside) continue;
            std::size_t& at = cursor[t];
            while (at < grid.keys.size() && grid.keys[at] < target) ++at;
            if (at < grid.keys.size() && grid.keys[at] == target) ranges.emplace_back(grid.starts[at], grid.starts[at + 1]);
        }
        visit(c, ranges);
    }
}

// Whether the grid is expected to beat the all-pairs scan, which sums
// n (n - 1) / 2 pairs of d coordinates four at a time. The grid compares every
// point with the points of its adjacent cells (the sum for half of them) and
// walks 3^d cursors per cell.
bool gridPays(const Grid& grid, std::size_t n) {
    const double d = static_cast<double>(grid.dimension);
    const double scan = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1) * d / 4.0;
    const double walks = static_cast<double>(grid.keys.size()) * std::pow(3.0, d) * 2.0;
    if (walks > scan) return false;
    double candidates = 0.0;
    forEachCellWithNeighbours(grid, [&](std::size_t c, const auto& ranges) {
        double around = 0.0;
        for (const auto& [first, last] : ranges) around += static_cast<double>(last - first);
        candidates += static_cast<double>(grid.starts[c + 1] - grid.starts[c]) * around;
    });
    const double gridWork = walks + candidates * (1.0 + d / 2.0) + static_cast<double>(n) * 20.0;
    return 2.0 * gridWork < scan;
}

}  // namespace

std::optional<UpperNeighbourRows> gridNeighbourRows(const distances::PointColumns<double>& points, double radius, double bound,
                                                    bool always) {
    const std::size_t n = points.size();
    const std::size_t d = points.dimension();
    if (d > kMaxGridDimension) return std::nullopt;
    Grid grid;
    if (!layOut(points, radius, grid)) return std::nullopt;
    if (!always && !gridPays(grid, n)) return std::nullopt;

    // The coordinates in cell order, point by point, so that a cell's points
    // are contiguous.
    std::vector<double> sorted(n * d);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t k = 0; k < d; ++k) sorted[p * d + k] = points.column(k)[grid.order[p]];
    }
    // Pairs (i < j) within the bound, found cell by cell, then placed in rows.
    struct Found {
        std::uint32_t i;
        std::uint32_t j;
        double squared;
    };
    std::vector<Found> found;
    forEachCellWithNeighbours(grid, [&](std::size_t c, const auto& ranges) {
        for (std::uint32_t p = grid.starts[c]; p < grid.starts[c + 1]; ++p) {
            const std::uint32_t i = grid.order[p];
            const double* x = sorted.data() + static_cast<std::size_t>(p) * d;
            for (const auto& [first, last] : ranges) {
                for (std::uint32_t q = first; q < last; ++q) {
                    const std::uint32_t j = grid.order[q];
                    if (j <= i) continue;
                    const double sum = squaredSum(x, sorted.data() + static_cast<std::size_t>(q) * d, d);
                    if (sum <= bound) found.push_back(Found{i, j, sum});
                }
            }
        }
    });
    UpperNeighbourRows rows;
    rows.offsets.assign(n + 1, 0);
    for (const Found& f : found) ++rows.offsets[f.i + 1];
    std::partial_sum(rows.offsets.begin(), rows.offsets.end(), rows.offsets.begin());
    rows.index.resize(found.size());
    rows.squared.resize(found.size());
    std::vector<std::int64_t> fill(rows.offsets.begin(), rows.offsets.end() - 1);
    for (const Found& f : found) {
        const std::int64_t at = fill[f.i]++;
        rows.index[at] = f.j;
        rows.squared[at] = f.squared;
    }
    std::vector<Found>().swap(found);
    // Rows ascending by neighbour. A row is made of ascending runs, one per
    // adjacent cell; short rows are sorted by insertion.
    std::vector<std::pair<std::uint32_t, double>> row;
    for (std::size_t i = 0; i < n; ++i) {
        if (rows.offsets[i + 1] - rows.offsets[i] > 64) {
            row.clear();
            for (std::int64_t a = rows.offsets[i]; a < rows.offsets[i + 1]; ++a) {
                row.emplace_back(rows.index[a], rows.squared[a]);
            }
            std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::int64_t a = rows.offsets[i]; a < rows.offsets[i + 1]; ++a) {
                std::tie(rows.index[a], rows.squared[a]) = row[static_cast<std::size_t>(a - rows.offsets[i])];
            }
            continue;
        }
        for (std::int64_t a = rows.offsets[i] + 1; a < rows.offsets[i + 1]; ++a) {
            const std::uint32_t j = rows.index[a];
            const double s = rows.squared[a];
            std::int64_t b = a;
            for (; b > rows.offsets[i] && rows.index[b - 1] > j; --b) {
                rows.index[b] = rows.index[b - 1];
                rows.squared[b] = rows.squared[b - 1];
            }
            rows.index[b] = j;
            rows.squared[b] = s;
        }
    }
    return rows;
}

}  // namespace trelk::persistence::geometry
