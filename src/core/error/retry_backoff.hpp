#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error_code.hpp"

namespace trelk::error {

// Computes how long to wait before retrying a failed call, tells transient from
// permanent errors and keeps retry counts. It never sleeps or retries itself.
class RetryBackoffManager {
public:
    struct RetryConfig {
        std::uint64_t max_retries = 2;  // carried for callers, not consulted here
        std::vector<std::uint64_t> backoff_ms{50, 200};
        bool enable_exponential_backoff = true;
        bool enable_jitter = true;
        double jitter_factor = 0.1;
        std::vector<optimization::ErrorCode> transient_errors{
            optimization::ErrorCode::GPU_OOM, optimization::ErrorCode::GPU_TIMEOUT,
            optimization::ErrorCode::IO_TIMEOUT, optimization::ErrorCode::CPU_OVERLOAD};
    };

    struct RetryStats {
        std::uint64_t total_retries = 0;
        std::uint64_t successful_retries = 0;
        std::uint64_t failed_retries = 0;
        std::unordered_map<optimization::ErrorCode, std::uint64_t> error_counts;  // never filled
        std::unordered_map<std::string, std::uint64_t> operation_retry_counts;
        double average_backoff_ms = 0.0;
    };

    explicit RetryBackoffManager(const RetryConfig& config);

    // Wait in milliseconds before retry number retry_attempt (0 → 0). An empty
    // schedule gives 0; every step saturates at the largest unsigned value.
    std::uint64_t calculateBackoff(unsigned long retry_attempt, const std::string& operation);

    // value + u·(value·jitter_factor), u uniform in [0, 1), truncated.
    std::uint64_t addJitter(unsigned long long value);

    bool isTransientError(optimization::ErrorCode code) const;
    bool isPermanentError(optimization::ErrorCode code) const;

    void updateRetryStats(const std::string& operation, optimization::ErrorCode code, bool success);
    RetryStats getStats() const;
    void resetStats();

private:
    RetryConfig config_;
    std::unordered_map<std::string, std::uint64_t> operation_retry_counts_;
    mutable std::shared_mutex mutex_;
    std::atomic<std::uint64_t> total_retries_{0};
    std::atomic<std::uint64_t> successful_retries_{0};
    std::atomic<std::uint64_t> failed_retries_{0};
};

}  // namespace trelk::error
