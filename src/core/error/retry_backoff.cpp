/*
 * Computes retry waits from a fixed schedule and keeps retry counters. calculateBackoff picks the
 * schedule entry for the attempt, optionally doubles it per attempt and adds jitter. It then
 * stretches the result by one percent per retry already recorded for the operation through
 * updateRetryStats. toCount turns each floating-point step back into a saturated integer. Counters
 * are atomics, the per-operation map sits behind a shared mutex, and the configuration is copied
 * at construction and only read.
 */
#include "core/error/retry_backoff.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

namespace trelk::error {

namespace {

// Truncates toward zero into an unsigned count: NaN and negatives give 0,
// values at or above 2^64 (infinity included) give the largest value.
std::uint64_t toCount(double x) {
    // Written as !(x > 0.0) so that NaN, which fails every comparison, lands here as well.
    if (!(x > 0.0)) return 0;
    // 2^64 is exactly representable, and converting a double at or above it to uint64 is
    // undefined, hence the explicit clamp.
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// A fresh uniform fraction in [0, 1); one generator per thread, so draws on
// several threads never share state.
double uniformFraction() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // The top 53 bits of the draw, scaled by 2^-53, give a value on a 2^-53 grid that is never
    // 1.0.
    return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

}  // namespace

RetryBackoffManager::RetryBackoffManager(const RetryConfig& config) : config_(config) {}

std::uint64_t RetryBackoffManager::calculateBackoff(unsigned long retry_attempt, const std::string& operation) {
    // Returning early for attempt 0 also keeps retry_attempt - 1 from wrapping around.
    if (retry_attempt == 0 || config_.backoff_ms.empty()) return 0;
    // Attempts past the end of the schedule reuse its last entry: with {50, 200}, attempt 1 uses
    // 50 and attempts 2 and later use 200.
    const std::size_t index = std::min<std::uint64_t>(retry_attempt - 1, config_.backoff_ms.size() - 1);
    std::uint64_t base = config_.backoff_ms[index];
    if (config_.enable_exponential_backoff) {
        // 2^(attempt-1) is infinite in double precision well before the exponent
        // stops fitting an int; clamp it so ldexp never sees an overflowed int.
        const int exponent = static_cast<int>(std::min<std::uint64_t>(retry_attempt - 1, 4096));
        // With the defaults and jitter off, attempt 1 gives 50·1 = 50, attempt 2 gives 200·2 = 400
        // and attempt 3 gives 200·4 = 800.
        base = toCount(static_cast<double>(base) * std::ldexp(1.0, exponent));
    }
    // Jitter is added after the exponential growth, so it scales with the grown value: with factor
    // 0.1, 400 becomes a value from 400 to 439.
    if (config_.enable_jitter) base = addJitter(base);
    std::uint64_t count = 0;
    {
        std::shared_lock lock(mutex_);
        const auto it = operation_retry_counts_.find(operation);
        if (it != operation_retry_counts_.end()) count = it->second;
    }
    if (count != 0) {
        // Each recorded retry for the operation adds 1%, counted up to 100 retries, so a count of
        // 100 or more doubles the wait: 400 becomes 800.
        const double stretch = 1.0 + static_cast<double>(std::min<std::uint64_t>(count, 100)) * 0.01;
        base = toCount(static_cast<double>(base) * stretch);
    }
    return base;
}

std::uint64_t RetryBackoffManager::addJitter(unsigned long long value) {
    const double v = static_cast<double>(value);
    // jitter_factor is used as given; a negative factor shrinks the value, and toCount turns any
    // result below zero into 0.
    return toCount(v + uniformFraction() * (v * config_.jitter_factor));
}

bool RetryBackoffManager::isTransientError(optimization::ErrorCode code) const {
    return std::find(config_.transient_errors.begin(), config_.transient_errors.end(), code) !=
           config_.transient_errors.end();
}

bool RetryBackoffManager::isPermanentError(optimization::ErrorCode code) const {
    // SUCCESS is never permanent; any other code missing from transient_errors is permanent, such
    // as GPU_KERNEL_ERROR with the defaults.
    return code != optimization::ErrorCode::SUCCESS && !isTransientError(code);
}

void RetryBackoffManager::updateRetryStats(const std::string& operation, optimization::ErrorCode /*code*/,
                                           bool success) {
    // Every call counts as one retry whatever the outcome, and the code argument is ignored.
    total_retries_.fetch_add(1);
    (success ? successful_retries_ : failed_retries_).fetch_add(1);
    std::unique_lock lock(mutex_);
    ++operation_retry_counts_[operation];
}

RetryBackoffManager::RetryStats RetryBackoffManager::getStats() const {
    RetryStats stats;
    stats.total_retries = total_retries_.load();
    stats.successful_retries = successful_retries_.load();
    stats.failed_retries = failed_retries_.load();
    {
        std::shared_lock lock(mutex_);
        stats.operation_retry_counts = operation_retry_counts_;
    }
    // The average is taken over the configured schedule, not over waits actually computed: {50,
    // 200} reports 125 once any retry is recorded.
    if (stats.total_retries != 0 && !config_.backoff_ms.empty()) {
        double sum = 0.0;
        for (auto b : config_.backoff_ms) sum += static_cast<double>(b);
        stats.average_backoff_ms = sum / static_cast<double>(config_.backoff_ms.size());
    }
    return stats;
}

void RetryBackoffManager::resetStats() {
    total_retries_.store(0);
    successful_retries_.store(0);
    failed_retries_.store(0);
    std::unique_lock lock(mutex_);
    operation_retry_counts_.clear();
}

}  // namespace trelk::error
