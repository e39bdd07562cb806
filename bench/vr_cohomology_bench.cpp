// Times the Vietoris-Rips cohomology engine end to end on one point cloud:
// distances, then the engine, single-threaded. Prints one line of key=value
// figures (time in milliseconds, peak resident memory in MiB, pair counts).
//
// Built and run side by side with ripser.py by bench/vr_cohomology_bench.py.
// Usage: vr_cohomology_bench POINTS.bin MAX_DIM RADIUS [condensed|lists]
//   POINTS.bin: int64 n, int64 dim, then n*dim float64 (row-major, little-endian).
//   RADIUS: a number or "inf" (no threshold).
//   condensed (default): the condensed-matrix entry point; lists: neighbour
//   lists and an edge-length map, as the public entry point takes them.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_support.hpp"
#include "persistence/cohomology/fast_cohomology.hpp"

using trelk::bench::peakMiB;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s POINTS.bin MAX_DIM RADIUS [condensed|lists]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::int64_t header[2];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const int n = static_cast<int>(header[0]);
    const int dim = static_cast<int>(header[1]);
    std::vector<double> points(static_cast<std::size_t>(n) * dim);
    in.read(reinterpret_cast<char*>(points.data()), static_cast<std::streamsize>(points.size() * sizeof(double)));
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const int maxDim = std::atoi(argv[2]);
    const std::string radiusText = argv[3];
    const double radius = radiusText == "inf" ? std::numeric_limits<double>::infinity() : std::atof(argv[3]);
    const std::string mode = argc > 4 ? argv[4] : "condensed";
    const double startMiB = peakMiB();

    const auto start = std::chrono::steady_clock::now();
    trelk::persistence::ExactPersistenceResult result;
    std::vector<double> condensed;
    condensed.reserve(static_cast<std::size_t>(n) * (n - 1) / 2);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < dim; ++k) {
                const double t = points[static_cast<std::size_t>(i) * dim + k] - points[static_cast<std::size_t>(j) * dim + k];
                s += t * t;
            }
            condensed.push_back(std::sqrt(s));
        }
    }
    const auto distancesDone = std::chrono::steady_clock::now();
    if (mode == "lists") {
        std::vector<std::vector<int>> lists(static_cast<std::size_t>(n));
        std::unordered_map<unsigned long long, double> lengths;
        std::size_t p = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j, ++p) {
                if (condensed[p] <= radius) {
                    lists[i].push_back(j);
                    lists[j].push_back(i);
                    lengths[(static_cast<unsigned long long>(i) << 32) | static_cast<unsigned>(j)] = condensed[p];
                }
            }
        }
        std::vector<double>().swap(condensed);
        result = trelk::persistence::computeExactCohomologyZ2Fast(n, maxDim, radius, lists, lengths);
    } else {
        result = trelk::persistence::computeExactCohomologyZ2Fast(n, maxDim, radius, std::span<const double>(condensed));
    }
    const auto end = std::chrono::steady_clock::now();

    std::map<int, std::pair<int, int>> counts;  // dim -> (finite, essential)
    for (const auto& pair : result.pairs) {
        auto& c = counts[pair.dimension];
        if (std::isinf(pair.death)) ++c.second; else ++c.first;
    }
    const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("mode=%s n=%d max_dim=%d radius=%s total_ms=%.1f distances_ms=%.1f engine_ms=%.1f peak_mib=%.1f "
                "start_mib=%.1f",
                mode.c_str(), n, maxDim, radiusText.c_str(), ms(start, end), ms(start, distancesDone),
                ms(distancesDone, end), peakMiB(), startMiB);
    for (const auto& [d, c] : counts) std::printf(" h%d=%d+%d", d, c.first, c.second);
    std::printf("\n");
    return 0;
}
