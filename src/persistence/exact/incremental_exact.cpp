#include "persistence/exact/incremental_exact.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "persistence/finishing/betti_numbers.hpp"

namespace trelk::persistence {

namespace {

using algebra::Simplex;
using Entry = std::pair<Simplex, double>;

constexpr std::size_t kMaxSimplices = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
// Largest step back in filtration that addSimplex still accepts.
constexpr double kFiltrationSlack = 1e-12;
// Pairs dying above 0 with a shorter lifetime are dropped from snapshots.
constexpr double kMinLifetime = 1e-5;

// Indices are stored in signed 32-bit fields.
void checkIndexFits(std::size_t index) {
    if (index >= kMaxSimplices) {
        throw std::length_error("exact persistence engine holds at most 2147483647 simplices");
    }
}

// out = a + b over the two-element field (both strictly ascending).
void addColumns(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b, std::vector<std::size_t>& out) {
    out.clear();
    out.reserve(a.size() + b.size());
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            out.push_back(*i++);
        } else if (*j < *i) {
            out.push_back(*j++);
        } else {
            ++i;
            ++j;
        }
    }
    out.insert(out.end(), i, a.end());
    out.insert(out.end(), j, b.end());
}

// Reduces `column` against the stored columns whose pivots it meets until its
// pivot is free or it vanishes; returns the pivot or -1. `scratch` is reused.
std::int32_t reduceColumn(std::vector<std::size_t>& column, std::vector<std::size_t>& scratch,
                          const std::vector<std::vector<std::size_t>>& columns,
                          const std::vector<std::int32_t>& low_owner, std::uint64_t& additions) {
    while (!column.empty()) {
        const std::int32_t owner = low_owner[column.back()];
        if (owner < 0) return static_cast<std::int32_t>(column.back());
        addColumns(column, columns[static_cast<std::size_t>(owner)], scratch);
        column.swap(scratch);
        ++additions;
    }
    return -1;
}

std::int32_t dimensionOf(const Entry& entry) { return static_cast<std::int32_t>(entry.first.dimension()); }

// The snapshot of a reduced filtration: finite pairs in the order of their
// killing column, then the essential classes by index, grouped by dimension
// (stable, so that order holds inside each dimension), then the lifetime cut
// unless short pairs are kept. A reduced column is zero exactly when it has no
// pivot.
ExactPersistenceResult assembleSnapshot(const std::vector<Entry>& entries, const std::vector<std::int32_t>& column_low,
                                        const std::vector<std::int32_t>& low_owner, std::size_t max_dim,
                                        std::uint64_t additions, exact::ShortPairs shortPairs = exact::ShortPairs::Drop) {
    ExactPersistenceResult result;
    result.column_additions = additions;
    std::vector<Pair>& pairs = result.pairs;
    const auto reported = [max_dim](const Entry& entry) { return entry.first.dimension() <= max_dim; };
    const std::size_t n = entries.size();
    for (std::size_t j = 0; j < n; ++j) {
        if (column_low[j] < 0) continue;
        const auto b = static_cast<std::size_t>(column_low[j]);
        // A death below its birth (possible only within the filtration slack)
        // is reported neither as a pair nor, its row being a pivot, as essential.
        if (!reported(entries[b]) || entries[j].second < entries[b].second) continue;
        pairs.push_back(Pair{entries[b].second, entries[j].second, dimensionOf(entries[b]), column_low[j],
                             static_cast<std::int32_t>(j)});
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (column_low[j] >= 0 || low_owner[j] >= 0 || !reported(entries[j])) continue;
        pairs.push_back(Pair{entries[j].second, INFINITY, dimensionOf(entries[j]), static_cast<std::int32_t>(j), -1});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.dimension < b.dimension; });
    if (shortPairs == exact::ShortPairs::Drop) {
        std::erase_if(pairs, [](const Pair& p) {
            const double lifetime = p.death - p.birth;
            return p.death > 0.0 && lifetime > -kMinLifetime && lifetime < kMinLifetime;
        });
    }
    result.betti_numbers = bettiNumbersFromPairs(pairs);
    return result;
}

// The complex's members in filtration order.
std::vector<Entry> sortedMembers(const algebra::SimplicialComplex& complex) {
    // Members of a complex are distinct, so no two entries share a simplex.
    std::vector<Entry> entries = complex.getFilteredSimplices();
    std::sort(entries.begin(), entries.end(), detail::simplexFiltrationOrder);
    return entries;
}

int largestDimension(const std::vector<Entry>& entries) {
    int top = -1;
    for (const Entry& entry : entries) top = std::max(top, dimensionOf(entry));
    return top;
}

}  // namespace

IncrementalExactZ2::IncrementalExactZ2(std::size_t max_dim)
    : max_dim_(max_dim), last_filtration_(-std::numeric_limits<double>::infinity()) {}

void IncrementalExactZ2::clear() {
    simplices_.clear();
    index_of_.clear();
    columns_.clear();
    column_low_.clear();
    low_owner_.clear();
    column_additions_ = 0;
    last_filtration_ = -std::numeric_limits<double>::infinity();
}

std::optional<std::size_t> IncrementalExactZ2::indexOf(const Simplex& simplex) const {
    const auto it = index_of_.find(simplex);
    if (it == index_of_.end()) return std::nullopt;
    return it->second;
}

bool IncrementalExactZ2::addSimplex(const Simplex& simplex, double filtration) {
    if (simplex.empty()) throw std::invalid_argument("exact persistence simplex must be non-empty");
    // Vertex lists are sorted: the first id is the smallest.
    if (simplex[0] < 0) throw std::invalid_argument("exact persistence simplex vertices must be non-negative");
    if (!std::isfinite(filtration)) throw std::invalid_argument("exact persistence filtration must be finite");
    if (filtration + kFiltrationSlack < last_filtration_) return false;
    if (index_of_.count(simplex) != 0) return true;
    const std::size_t index = simplices_.size();
    checkIndexFits(index);

    // Boundary: the accepted codimension-1 faces (all of them have smaller indices).
    std::vector<std::size_t> column;
    for (const Simplex& face : simplex.faces()) {
        const auto it = index_of_.find(face);
        if (it != index_of_.end()) column.push_back(it->second);
    }
    std::sort(column.begin(), column.end());
    column.erase(std::unique(column.begin(), column.end()), column.end());
    const std::int32_t low = reduceColumn(column, scratch_, columns_, low_owner_, column_additions_);

    index_of_.emplace(simplex, index);
    simplices_.emplace_back(simplex, filtration);
    columns_.push_back(std::move(column));
    column_low_.push_back(low);
    low_owner_.push_back(-1);
    if (low >= 0) low_owner_[static_cast<std::size_t>(low)] = static_cast<std::int32_t>(index);
    last_filtration_ = std::max(last_filtration_, filtration);
    return true;
}

void IncrementalExactZ2::rebuildFromComplex(const algebra::SimplicialComplex& complex) {
    clear();
    const std::vector<Entry> entries = sortedMembers(complex);
    simplices_.reserve(entries.size());
    index_of_.reserve(entries.size());
    columns_.reserve(entries.size());
    column_low_.reserve(entries.size());
    low_owner_.reserve(entries.size());
    // Values are non-decreasing and simplices distinct: nothing is refused.
    for (const Entry& entry : entries) addSimplex(entry.first, entry.second);
}

ExactPersistenceResult IncrementalExactZ2::snapshot() const {
    return assembleSnapshot(simplices_, column_low_, low_owner_, max_dim_, column_additions_);
}

ExactPersistenceResult computeExactPersistenceZ2(const algebra::SimplicialComplex& complex, std::size_t max_dim) {
    IncrementalExactZ2 engine(max_dim);
    engine.rebuildFromComplex(complex);
    return engine.snapshot();
}

ExactPersistenceResult computeExactPersistenceZ2Batch(const algebra::SimplicialComplex& complex,
                                                      std::size_t max_dim) {
    return exact::reduceBatch(complex.getFilteredSimplices(), max_dim);
}

namespace exact {

ExactPersistenceResult reduceBatch(std::vector<FilteredSimplex> simplices, std::size_t max_dim, ShortPairs shortPairs) {
    std::vector<Entry>& entries = simplices;
    std::sort(entries.begin(), entries.end(), detail::simplexFiltrationOrder);
    const std::size_t n = entries.size();
    checkIndexFits(n == 0 ? 0 : n - 1);

    // Pairs of reported dimensions are killed by simplices of dimension at
    // most max_dim + 1; higher ones take no part.
    const int complex_top = largestDimension(entries);
    const std::size_t reach = max_dim < std::numeric_limits<std::size_t>::max() ? max_dim + 1 : max_dim;
    const std::size_t top = complex_top < 1 ? 0 : std::min(static_cast<std::size_t>(complex_top), reach);

    std::vector<std::vector<std::size_t>> of_dimension(top + 1);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t d = entries[j].first.dimension();
        if (d <= top) of_dimension[d].push_back(j);
    }
    // Rows: the simplices of dimension below top.
    std::unordered_map<Simplex, std::size_t, Simplex::Hash> row_of;
    std::size_t row_count = 0;
    for (std::size_t d = 0; d < top; ++d) row_count += of_dimension[d].size();
    row_of.reserve(row_count);
    for (std::size_t d = 0; d < top; ++d) {
        for (std::size_t j : of_dimension[d]) row_of.emplace(entries[j].first, j);
    }
    // Calls take(face_index) for each face of simplex j that precedes it, as
    // the incremental engine sees them; false when a face is missing or late.
    const auto forEachFace = [&](std::size_t j, auto&& take) {
        bool all_precede = true;
        for (const Simplex& face : entries[j].first.faces()) {
            const auto it = row_of.find(face);
            if (it != row_of.end() && it->second < j) {
                take(it->second);
            } else {
                all_precede = false;
            }
        }
        return all_precede;
    };

    // (b, j) pairs b with its killer j: column_low[j] = b, low_owner[b] = j.
    std::vector<std::int32_t> column_low(n, -1);
    std::vector<std::int32_t> low_owner(n, -1);
    std::vector<std::vector<std::size_t>> columns(n);
    std::vector<std::size_t> scratch;
    std::uint64_t additions = 0;
    if (top == 0) return assembleSnapshot(entries, column_low, low_owner, max_dim, additions, shortPairs);

    // Dimension 0: the edge boundary columns, reduced left to right.
    bool faces_precede = true;  // so far, for the dimension just reduced
    for (std::size_t j : of_dimension[1]) {
        std::vector<std::size_t>& column = columns[j];
        faces_precede &= forEachFace(j, [&](std::size_t f) { column.push_back(f); });
        std::sort(column.begin(), column.end());
        const std::int32_t low = reduceColumn(column, scratch, columns, low_owner, additions);
        column_low[j] = low;
        if (low >= 0) low_owner[static_cast<std::size_t>(low)] = static_cast<std::int32_t>(j);
    }
    for (std::size_t j : of_dimension[1]) std::vector<std::size_t>().swap(columns[j]);

    // Dimensions d >= 1: the transposed block, reduced from the last d-simplex
    // back to the first with the smallest coface index as pivot. Lower-left
    // ranks are the same for a matrix and its transpose read backwards, so the
    // pairs are those of the boundary reduction. When faces precede their
    // cofaces in both blocks, a d-simplex that killed a class would reduce to
    // zero here: it is skipped.
    for (std::size_t d = 1; d < top; ++d) {
        bool cofaces_precede = true;
        for (std::size_t t : of_dimension[d + 1]) {
            cofaces_precede &= forEachFace(t, [&](std::size_t f) { columns[f].push_back(t); });
        }
        const bool clear = faces_precede && cofaces_precede;
        for (auto it = of_dimension[d].rbegin(); it != of_dimension[d].rend(); ++it) {
            const std::size_t s = *it;
            std::vector<std::size_t>& column = columns[s];
            if (clear && column_low[s] >= 0) continue;
            while (!column.empty()) {
                const std::int32_t owner = column_low[column.front()];
                if (owner < 0) {
                    column_low[column.front()] = static_cast<std::int32_t>(s);
                    low_owner[s] = static_cast<std::int32_t>(column.front());
                    break;
                }
                addColumns(column, columns[static_cast<std::size_t>(owner)], scratch);
                column.swap(scratch);
                ++additions;
            }
        }
        for (std::size_t s : of_dimension[d]) std::vector<std::size_t>().swap(columns[s]);
        faces_precede = cofaces_precede;
    }
    return assembleSnapshot(entries, column_low, low_owner, max_dim, additions, shortPairs);
}

}  // namespace exact

namespace detail {

std::vector<std::size_t> symmetricDifferenceSorted(const std::vector<std::size_t>& a,
                                                   const std::vector<std::size_t>& b) {
    std::vector<std::size_t> sum;
    addColumns(a, b, sum);
    return sum;
}

bool simplexFiltrationOrder(const std::pair<algebra::Simplex, double>& a,
                            const std::pair<algebra::Simplex, double>& b) {
    if (a.second != b.second) return a.second < b.second;
    const std::size_t da = a.first.dimension();
    const std::size_t db = b.first.dimension();
    if (da != db) return da < db;
    return a.first.vertices() < b.first.vertices();
}

}  // namespace detail

}  // namespace trelk::persistence
