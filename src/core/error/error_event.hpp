#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/error_code.hpp"

namespace trelk::error {

// One failed call as the observability service counts it.
struct ErrorEvent {
    optimization::ErrorCode error_code = optimization::ErrorCode::SUCCESS;
    std::string operation_name;
    std::uint64_t params_hash = 0;
    std::int64_t window_start_ns = 0;
    std::int64_t window_end_ns = 0;
    double duration_ms = 0.0;
    std::string error_message;
    std::string recovery_reason;
    std::int64_t timestamp_ns = 0;  // steady clock, nanoseconds since its epoch
    std::unordered_map<std::string, std::string> metadata;

    // One JSON object on one line, no white space, no trailing line feed:
    // strings escaped, a non-finite duration written as null.
    std::string toJson() const;

    // One key=value line: error_code, operation (unquoted), duration_ms,
    // error_message (quoted), recovery_reason only when set, then metadata.
    // Strings are copied as they are.
    std::string toStructuredLog() const;
};

}  // namespace trelk::error
