// Times the point-cloud front end (trelk::persistence::compute: strategy
// selection, distances, radius graph, cohomology, filters) on one cloud,
// single-threaded. Prints one line of key=value figures (time in milliseconds,
// peak resident memory in MiB, pair counts per dimension).
//
// Built and run beside the engine driver and ripser.py by
// bench/vr_front_end_bench.py.
// Usage: vr_front_end_bench POINTS.bin MAX_DIM RADIUS
//   POINTS.bin: int64 n, int64 dim, then n*dim float64 (row-major, little-endian).
//   RADIUS: a number or "inf" (no threshold).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "persistence/vietoris_rips/front_end.hpp"

using trelk::bench::peakMiB;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s POINTS.bin MAX_DIM RADIUS\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::int64_t header[2];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const auto n = static_cast<std::size_t>(header[0]);
    const auto dim = static_cast<std::size_t>(header[1]);
    std::vector<double> points(n * dim);
    in.read(reinterpret_cast<char*>(points.data()), static_cast<std::streamsize>(points.size() * sizeof(double)));
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    trelk::persistence::PersistenceOptions options;
    options.max_dim = static_cast<std::size_t>(std::atoi(argv[2]));
    const std::string radiusText = argv[3];
    options.max_radius = radiusText == "inf" ? std::numeric_limits<double>::infinity() : std::atof(argv[3]);
    const double startMiB = peakMiB();

    const auto start = std::chrono::steady_clock::now();
    const auto result = trelk::persistence::compute({points.data(), points.size()}, dim, options);
    const auto end = std::chrono::steady_clock::now();
    if (!result.ok()) {
        std::fprintf(stderr, "compute failed: %s\n", result.errorText().c_str());
        return 1;
    }
    std::map<int, std::pair<int, int>> counts;  // dim -> (finite, essential)
    for (const auto& pair : result.getValue().pairs) {
        auto& c = counts[pair.dimension];
        if (std::isinf(pair.death)) ++c.second; else ++c.first;
    }
    std::printf("n=%zu dim=%zu max_dim=%zu radius=%s total_ms=%.1f peak_mib=%.1f start_mib=%.1f", n, dim,
                options.max_dim, radiusText.c_str(), std::chrono::duration<double, std::milli>(end - start).count(),
                peakMiB(), startMiB);
    for (const auto& [d, c] : counts) std::printf(" h%d=%d+%d", d, c.first, c.second);
    std::printf("\n");
    return 0;
}
