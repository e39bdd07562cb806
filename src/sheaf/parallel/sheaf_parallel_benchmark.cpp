/*
 * Times three separate workloads: allocating zero-filled stalks, one builder run, and one addition
 * of two stalks. It then turns each pair of times into a guarded ratio. Arguments are checked
 * before any timing, and the builder is constructed outside its timed span.
 */
#include "sheaf/parallel/sheaf_parallel_benchmark.hpp"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/steady_clock.hpp"
#include "sheaf/parallel/parallel_sheaf_builder.hpp"
#include "sheaf/parallel/stalk_operations.hpp"

namespace trelk::sheaf::parallel {

namespace {

using Clock = std::chrono::steady_clock;

// For example sequential 4.0 and other 2.0 give 2.0, while other 0.0 (a step that was never timed)
// gives 1.0.
double speedup(double sequential, double other) {
    if (!(std::isfinite(sequential) && sequential >= 0.0 && std::isfinite(other) && other > 0.0)) return 1.0;
    const double quotient = sequential / other;
    // The quotient is checked again because two finite inputs can still divide to infinity when
    // other is tiny.
    return std::isfinite(quotient) && quotient >= 0.0 ? quotient : 1.0;
}

}  // namespace

SheafParallelBenchmark benchmarkParallelSheaf(int num_stalks, int stalk_dim, int num_threads) {
    if (num_stalks < 0) throw std::invalid_argument("num_stalks must be non-negative");
    if (stalk_dim < 0) throw std::invalid_argument("stalk_dim must be non-negative");
    if (num_threads < 0) throw std::invalid_argument("num_threads must be non-negative");

    SheafParallelBenchmark result;
    result.num_stalks = num_stalks;
    result.stalk_dim = stalk_dim;
    result.num_threads = num_threads;

    auto start = Clock::now();
    std::vector<StalkData> stalks;
    stalks.reserve(static_cast<std::size_t>(num_stalks));
    // Each stalk gets id i and stalk_dim zeros; the reserve keeps the loop free of reallocation.
    for (int i = 0; i < num_stalks; ++i) stalks.emplace_back(i, stalk_dim);
    result.sequential_time_ms = core::millisecondsSince(start);

    ParallelSheafBuilder builder({num_stalks, stalk_dim, true, num_threads});
    start = Clock::now();
    builder.build();
    result.parallel_time_ms = core::millisecondsSince(start);

    // The guard keeps stalks[0] and stalks[1] in range; when it is skipped, simd_time_ms stays 0
    // and speedup_simd becomes 1.0.
    if (num_stalks >= 2 && stalk_dim > 0) {
        StalkData sum;
        start = Clock::now();
        SIMDStalkOperations::addStalks(stalks[0], stalks[1], sum);
        result.simd_time_ms = core::millisecondsSince(start);
    }

    result.speedup_parallel = speedup(result.sequential_time_ms, result.parallel_time_ms);
    result.speedup_simd = speedup(result.sequential_time_ms, result.simd_time_ms);
    return result;
}

}  // namespace trelk::sheaf::parallel
