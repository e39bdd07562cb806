// Times the explicit-complex strategies beside the standard path on the same
// clouds, single-threaded: the medium-hybrid path (distance matrix, radius
// graph, clique expansion, exact reduction) and the large-witness path
// (landmarks, their flag complex, exact reduction, with the standard path run
// on the landmark subset for comparison). Prints one line per run: time in
// milliseconds, simplices per dimension where a complex is built, pair counts
// and whether the diagram agrees with the reference run (values within 1e-6,
// which covers the standard path's quantised deaths).
//
// Usage: bench/vr_strategies_bench.sh
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench_support.hpp"
#include "core/algebra/simplicial_complex.hpp"
#include "persistence/compat/vr_medium_hybrid.hpp"
#include "persistence/compat/vr_standard.hpp"
#include "persistence/compat/vr_witness.hpp"
#include "persistence/landmarks/landmark_selector.hpp"

namespace {

namespace tp = trelk::persistence;
using trelk::Pair;

// This local copy reads VmHWM (kB) from /proc/self/status and converts it to MiB. std::stod throws
// on text that does not start with a number. It returns 0 when the line is missing.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

// The cloud is uniform in [0,1)^dim. Seeding with n+dim hands both strategies and the complex
// count the same points.
std::vector<double> cube(std::size_t n, std::size_t dim, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> points(n * dim);
    for (double& x : points) x = unit(rng);
    return points;
}

// A single run, not best of three, so the figures include first-run allocation.
template <typename F>
double timeMs(F&& f) {
    return 1e3 * trelk::bench::seconds(std::forward<F>(f));
}

// Sorting by (dimension, birth, death) lines up two diagrams that were emitted in different
// orders, so they can be compared index by index.
std::vector<Pair> sorted(std::vector<Pair> pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
    });
    return pairs;
}

// Births and finite deaths must agree within 1e-6, and a death must be infinite in both diagrams
// or in neither. For example, births 0.1 and 0.1000005 agree.
bool agree(const std::vector<Pair>& a, const std::vector<Pair>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].dimension != b[i].dimension || std::fabs(a[i].birth - b[i].birth) > 1e-6) return false;
        if (std::isinf(a[i].death) != std::isinf(b[i].death)) return false;
        if (!std::isinf(a[i].death) && std::fabs(a[i].death - b[i].death) > 1e-6) return false;
    }
    return true;
}

// Only dimensions 0 to 3 are counted, and empty dimensions are left out of the string.
std::string counts(const std::vector<Pair>& pairs) {
    std::string out;
    for (int d = 0; d <= 3; ++d) {
        const auto c = std::count_if(pairs.begin(), pairs.end(), [d](const Pair& p) { return p.dimension == d; });
        if (c > 0) out += " h" + std::to_string(d) + "=" + std::to_string(c);
    }
    return out;
}

// Simplices per dimension of the medium path's complex for the same input.
std::string complexSize(const std::vector<double>& points, std::size_t dim, std::uint64_t maxDim, double radius) {
    // The medium path's complex is rebuilt here outside any timed region, so counting its
    // simplices does not change the printed times.
    const std::size_t n = points.size() / dim;
    std::vector<std::vector<double>> matrix;
    tp::buildDistanceMatrixOptimized(points, dim, n, matrix, tp::detail::planExecution(n, dim),
                                     tp::computeOptimalWorkDistribution(n, dim, 0.0));
    std::vector<std::vector<int>> graph;
    tp::buildRadiusGraph(matrix, radius, graph);
    trelk::algebra::SimplicialComplex complex;
    tp::CliqueKeySet visited;
    // Clique expansion fills complex directly; visited starts empty for this single build.
    tp::ParallelCliqueExpander{graph, matrix, maxDim, radius}.expand(n, complex, visited);
    std::string out;
    // This prints s0, s1 and so on up to the highest dimension that the expansion produced.
    for (int d = 0; d <= complex.maxDimension(); ++d) {
        out += " s" + std::to_string(d) + "=" + std::to_string(complex.simplicesOfDimension(d).size());
    }
    return out;
}

void mediumCase(std::size_t n, std::size_t dim, std::uint64_t maxDim, double radius) {
    const std::vector<double> points = cube(n, dim, static_cast<unsigned>(n + dim));
    trelk::common::VRConfig config;
    config.max_dim = maxDim;
    config.max_radius = radius;
    std::vector<Pair> medium;
    std::vector<Pair> standard;
    const double mediumMs =
        timeMs([&] { medium = tp::computeVrPersistenceMediumHybrid({points.data(), points.size()}, dim, config); });
    const double standardMs =
        timeMs([&] { standard = tp::computeVrPersistenceStandard({points.data(), points.size()}, dim, config); });
    std::printf("medium-hybrid n=%zu dim=%zu K=%llu r=%g: medium %.1f ms, standard %.1f ms,%s |%s | agree=%s\n", n,
                dim, static_cast<unsigned long long>(maxDim), radius, mediumMs, standardMs,
                complexSize(points, dim, maxDim, radius).c_str(), counts(medium).c_str(),
                agree(sorted(medium), sorted(standard)) ? "yes" : "no");
}

void witnessCase(std::size_t n, std::size_t dim, std::uint64_t maxDim, double radius) {
    const std::vector<double> points = cube(n, dim, static_cast<unsigned>(n + dim));
    trelk::common::VRConfig config;
    config.max_dim = maxDim;
    config.max_radius = radius;
    std::vector<Pair> witness;
    const double witnessMs =
        timeMs([&] { witness = tp::computeVrPersistenceLargeWitness({points.data(), points.size()}, dim, config, 0); });
    std::vector<std::uint64_t> landmarks;
    // The landmark count is n/20, clamped to [100, 5000]. For example, n=12000 gives 600.
    const std::size_t k = std::clamp<std::size_t>(n / 20, 100, 5000);
    const double selectMs = timeMs(
        [&] { landmarks = tp::LandmarkSelector::selectLandmarks(points, dim, n, k, tp::LandmarkSelector::MAXMIN); });
    std::vector<double> subset;
    // Landmark l's coordinates occupy points[l*dim, (l+1)*dim). They are copied in landmark order
    // into a smaller row-major cloud.
    for (const std::uint64_t l : landmarks) {
        subset.insert(subset.end(), points.begin() + l * dim, points.begin() + (l + 1) * dim);
    }
    std::vector<Pair> standard;
    const double standardMs =
        timeMs([&] { standard = tp::computeVrPersistenceStandard({subset.data(), subset.size()}, dim, config); });
    // The witness diagram is checked against the standard path on the landmark subset, not on the
    // full cloud.
    std::printf("large-witness n=%zu dim=%zu K=%llu r=%g: witness %.1f ms (of which landmark selection %.1f ms), "
                "standard on the %zu landmarks %.1f ms |%s | agree=%s\n",
                n, dim, static_cast<unsigned long long>(maxDim), radius, witnessMs, selectMs, landmarks.size(),
                standardMs, counts(witness).c_str(), agree(sorted(witness), sorted(standard)) ? "yes" : "no");
}

}  // namespace

int main() {
    mediumCase(2000, 3, 1, 0.12);
    mediumCase(2000, 3, 2, 0.12);
    mediumCase(3000, 3, 1, 0.1);
    mediumCase(3000, 3, 2, 0.1);
    mediumCase(3000, 3, 1, 0.15);
    witnessCase(12000, 3, 1, 0.15);
    witnessCase(12000, 3, 2, 0.15);
    witnessCase(12000, 2, 1, 0.08);
    // The high-water mark covers every case above, not just the last one.
    std::printf("peak resident memory %.1f MiB\n", peakMiB());
    return 0;
}
