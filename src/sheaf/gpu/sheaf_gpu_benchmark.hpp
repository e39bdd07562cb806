#pragma once

namespace trelk::sheaf::gpu {

// Figures of a processor/accelerator comparison. Nothing runs on an
// accelerator here and no operation fills the record; it is carried for
// callers that fill it themselves.
struct SheafGPUBenchmark {
    double cpu_time_ms = 0.0;
    double gpu_time_ms = 0.0;
    double speedup = 0.0;
    int num_stalks = 0;
    int stalk_dim = 0;
};

}  // namespace trelk::sheaf::gpu
