#pragma once

#include <cstdint>

namespace trelk::batching {

// Batching settings for callers; no operation of the system reads them (the
// micro-batch processor takes its batch size directly).
struct BatchConfig {
    std::uint64_t max_batch_size = 32;
    std::uint64_t max_wait_time_ms = 10;
    std::uint64_t min_batch_size = 1;
    std::uint64_t num_batch_threads = 4;
    std::uint64_t max_queue_size = 1000;
    bool enable_zero_copy = true;
};

}  // namespace trelk::batching
