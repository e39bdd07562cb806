#pragma once

#include <cstdint>
#include <string>

namespace trelk::optimization {

// What a caller knew about a call when it started. The error services read
// only params_hash and the two window fields; the rest travels with the call.
struct CallContract {
    double time_budget_ms = 0.0;
    bool strict_time_enforcement = false;
    std::string operation_name;
    std::uint64_t params_hash = 0;
    std::int64_t window_start_ns = 0;
    std::int64_t window_end_ns = 0;
};

}  // namespace trelk::optimization
