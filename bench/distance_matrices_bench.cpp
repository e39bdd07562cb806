// Times the cache-aware distance matrices (tiled, NUMA-split, hierarchical,
// float32) against a plain double loop over all pairs, checks that every
// double variant equals that loop bit for bit, and times maxmin landmark
// selection. Best of three runs, milliseconds.
//
//   bench/distance_matrices_bench.sh

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "persistence/geometry/distance_matrices.hpp"
#include "persistence/landmarks/landmark_selector.hpp"

namespace tp = trelk::persistence;

using trelk::bench::bestOf3Ms;

// Builds the reference the bit-for-bit check compares against: points are row-major (point i at
// p[i*dim..]), squares are summed in order k = 0..dim-1, and each result is written into both
// triangles, while the diagonal stays 0 from value-initialisation. Example: n=2, dim=1, p={0,3}
// gives {0,3,3,0}.
static std::vector<double> plainLoop(const std::vector<double>& p, std::size_t dim, std::size_t n) {
    std::vector<double> out(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < dim; ++k) {
                const double d = p[i * dim + k] - p[j * dim + k];
                s += d * d;
            }
            out[i * n + j] = out[j * n + i] = std::sqrt(s);
        }
    }
    return out;
}

int main() {
    std::printf("%6s %4s %10s %10s %10s %10s %10s  %s\n", "n", "dim", "tiled", "numa(2)", "hier", "f32", "plain",
                "identical");
    for (const std::size_t n : {1000, 4000, 8000}) {
        for (const std::size_t dim : {3, 16, 64}) {
            // Seeding with n+dim gives each (n, dim) case its own cloud and the same cloud on
            // every run; the nine sums are all distinct.
            std::mt19937_64 gen(n + dim);
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            std::vector<double> p(n * dim);
            for (auto& x : p) x = u(gen);
            // The float copy feeds only the F32 variant, which is timed but left out of the
            // identity check below.
            const std::vector<float> pf(p.begin(), p.end());
            std::vector<double> a, b, c, ref;
            std::vector<float> f;
            const double t_tiled = bestOf3Ms([&] { a = tp::computeDistanceMatrixTiled(p, dim, n, 0); });
            const double t_numa = bestOf3Ms([&] { b = tp::computeDistanceMatrixNumaAware(p, dim, n, 2); });
            const double t_hier = bestOf3Ms([&] { c = tp::computeDistanceMatrixHierarchical(p, dim, n); });
            const double t_f32 = bestOf3Ms([&] { f = tp::computeDistanceMatrixTiledF32(pf, dim, n); });
            const double t_plain = bestOf3Ms([&] { ref = plainLoop(p, dim, n); });
            // Exact vector equality, so any change in summation order or rounding in a double
            // variant prints NO.
            const bool same = a == ref && b == ref && c == ref;
            std::printf("%6zu %4zu %10.1f %10.1f %10.1f %10.1f %10.1f  %s\n", n, dim, t_tiled, t_numa, t_hier, t_f32,
                        t_plain, same ? "yes" : "NO");
        }
    }
    std::printf("\n%8s %4s %6s %10s\n", "n", "dim", "k", "maxmin");
    for (const std::size_t dim : {3, 16}) {
        // Landmark selection uses its own fixed cloud of 100000 points; the selected indices are
        // discarded, since only the time matters.
        const std::size_t n = 100000, k = 1000;
        std::mt19937_64 gen(dim);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<double> p(n * dim);
        for (auto& x : p) x = u(gen);
        const double t = bestOf3Ms([&] { (void)tp::LandmarkSelector::selectMaxmin(p, dim, n, k); });
        std::printf("%8zu %4zu %6zu %10.1f\n", n, dim, k, t);
    }
    return 0;
}
