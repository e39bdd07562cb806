#pragma once

namespace trelk::sheaf::parallel {

struct SheafParallelBenchmark {
    double sequential_time_ms = 0.0;
    double parallel_time_ms = 0.0;
    double simd_time_ms = 0.0;
    double speedup_parallel = 0.0;
    double speedup_simd = 0.0;
    int num_stalks = 0;
    int stalk_dim = 0;
    int num_threads = 0;
};

// Times, on the steady clock in milliseconds: allocating num_stalks zero-filled
// stalks (sequential), one ParallelSheafBuilder::build (parallel), and one
// addition of the first two of those stalks (simd; only when num_stalks >= 2
// and stalk_dim > 0, else 0). Each speedup is sequential / other, or 1.0 when
// sequential is not finite or negative, the other time is not finite or not
// positive, or the quotient is not a finite non-negative number.
// std::invalid_argument "<argument> must be non-negative" for the first
// negative of num_stalks, stalk_dim, num_threads.
SheafParallelBenchmark benchmarkParallelSheaf(int num_stalks, int stalk_dim, int num_threads);

}  // namespace trelk::sheaf::parallel
