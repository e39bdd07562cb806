#pragma once

// The process-wide host GPU record. The first Laplacian built with a
// configuration whose threshold its complex reaches creates it; nothing reads
// it afterwards and no result depends on it. The record and its
// initialisation guard are exported data symbols of the module, for native
// code that inspects them.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace trelk::gpu::detail {

struct HostGpuState {
    bool available = true;
    std::size_t min_problem_size = 1000;
    bool tiled_kernels = true;
    bool pinned_host_memory = true;
    std::size_t tile_size = 4096;
    std::unordered_map<int, bool> dimension_enabled;
    std::unordered_map<int, std::size_t> dimension_threshold;
    std::size_t bytes_in_use = 0;
    std::size_t stream_count = 4;
    bool async_copies = true;
    bool initialised = false;
    bool failed = false;
    std::uint64_t launches = 0;
    std::uint64_t transfers = 0;
    double speedup_estimate = 1.0;
    std::uint64_t last_error = 0;
    std::uint64_t device_id = 0;
    bool profiling = false;
    bool verbose = false;
    std::uint64_t reserved = 0;
    bool fallback_used = false;
    bool shutdown = false;

    HostGpuState() {
        for (int d = 0; d <= 8; ++d) {
            dimension_enabled.emplace(d, true);
            dimension_threshold.emplace(d, min_problem_size);
        }
    }
};

// Created on the first call (thread-safe; a throwing construction is retried
// by the next call), destroyed at process exit.
inline HostGpuState& hostGpuState() {
    static HostGpuState state;
    return state;
}

}  // namespace trelk::gpu::detail
