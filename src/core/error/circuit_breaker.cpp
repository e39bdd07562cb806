/*
 * Implements the breaker over per-operation counters held in a map guarded by a shared mutex,
 * while the state sits in an atomic read without that lock. recordFailure lengthens one
 * operation's streak and opens the breaker when that streak reaches max_consecutive_failures.
 * While open, every operation is refused; while half-open, each operation is admitted up to a
 * quota drawn from its own counts. The optional recovery thread polls periodically and half-opens
 * an open breaker once any operation's latest failure is at least cooldown_ms old.
 */
#include "core/error/circuit_breaker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/steady_clock.hpp"

namespace trelk::error {

namespace {

using Clock = std::chrono::steady_clock;

// ceil(x) as an unsigned count: NaN and negatives give 0, too large saturates.
std::uint64_t ceilToCount(double x) {
    const double c = std::ceil(x);
    // Written as !(c > 0.0) so that NaN lands here along with zero and negatives, because every
    // comparison with NaN is false. For example, 0.2 rounds up to 1, but -0.5 rounds to -0 and
    // gives 0.
    if (!(c > 0.0)) return 0;
    if (c >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(c);
}

// The point max(100, cooldown/10) ms after now, saturated at the clock's end.
Clock::time_point nextWake(std::uint64_t cooldown_ms) {
    // Poll period: a cooldown of 5000 ms gives 500 ms, and any cooldown below 1000 ms gives the
    // 100 ms floor.
    const std::uint64_t interval_ms = std::max<std::uint64_t>(100, cooldown_ms / 10);
    const Clock::time_point now = Clock::now();
    // now + interval could overflow the clock. Comparing against the remaining headroom, truncated
    // to whole milliseconds, keeps the sum at or below time_point::max().
    const auto headroom = Clock::time_point::max() - now;
    const auto headroom_ms = std::chrono::duration_cast<std::chrono::milliseconds>(headroom).count();
    if (interval_ms >= static_cast<std::uint64_t>(headroom_ms)) return Clock::time_point::max();
    return now + std::chrono::milliseconds(static_cast<std::int64_t>(interval_ms));
}

}  // namespace

CircuitBreaker::CircuitBreaker(const optimization::CircuitBreakerConfig& config) : config_(config) {
    if (!config_.enable_automatic_recovery) return;
    running_.store(true, std::memory_order_release);
    try {
        recovery_thread_ = std::thread(&CircuitBreaker::recoveryWorker, this);
    } catch (const std::system_error& e) {
        // No thread runs, so the flag goes back to false before the same error code is rethrown.
        running_.store(false, std::memory_order_release);
        throw std::system_error(e.code(), "thread constructor failed");
    }
}

CircuitBreaker::~CircuitBreaker() {
    if (!recovery_thread_.joinable()) return;
    {
        // The flag changes under wake_mutex_ so that the worker cannot test its predicate, find it
        // still running, and then miss the notification before it starts waiting.
        std::lock_guard<std::mutex> lock(wake_mutex_);
        running_.store(false, std::memory_order_release);
    }
    wake_.notify_all();
    recovery_thread_.join();
}

bool CircuitBreaker::shouldAllowOperation(const std::string& operation) {
    switch (getState()) {
        case State::OPEN: return false;
        case State::CLOSED: return true;
        case State::HALF_OPEN: break;
    }
    std::shared_lock lock(mutex_);
    const auto it = operation_stats_.find(operation);
    if (it == operation_stats_.end()) return true;
    const OperationStats& s = *it->second;
    const auto total = s.total_operations.load();
    // The quota comes from lifetime counts. With 37 attempts at ratio 0.1, ceil(3.7) = 4, so the
    // operation is admitted only while successful_operations plus the current streak stays below
    // 4. A zero quota, from no attempts or a ratio of zero or less, is raised to 1.
    std::uint64_t limit = ceilToCount(static_cast<double>(total) * config_.recovery_sample_ratio);
    if (limit == 0) limit = 1;
    return s.successful_operations.load() + s.consecutive_failures.load() < limit;
}

// Each record lives on the heap, so the returned reference stays valid across later insertions
// until resetStats clears the map.
CircuitBreaker::OperationStats& CircuitBreaker::recordFor(const std::string& operation) {
    auto it = operation_stats_.find(operation);
    if (it == operation_stats_.end())
        it = operation_stats_.emplace(operation, std::make_unique<OperationStats>()).first;
    return *it->second;
}

void CircuitBreaker::recordSuccess(const std::string& operation) {
    std::unique_lock lock(mutex_);
    OperationStats& s = recordFor(operation);
    s.total_operations.fetch_add(1);
    s.successful_operations.fetch_add(1);
    // A success clears only this operation's streak and leaves the breaker's state alone.
    s.consecutive_failures.store(0);
    s.last_success_time.store(core::steadyNowNs());
}

void CircuitBreaker::recordFailure(const std::string& operation, optimization::ErrorCode /*code*/) {
    std::unique_lock lock(mutex_);
    OperationStats& s = recordFor(operation);
    s.total_operations.fetch_add(1);
    s.consecutive_failures.fetch_add(1);
    s.last_failure_time.store(core::steadyNowNs());
    checkAndUpdateState(operation);
}

bool CircuitBreaker::shouldTripCircuit(const std::string& operation) const {
    // Streaks of different operations never add up: only this one's counts.
    const auto it = operation_stats_.find(operation);
    // With max_consecutive_failures at 5, the fifth failure in a row opens the breaker. With 0,
    // the first failure opens it.
    return it != operation_stats_.end() &&
           it->second->consecutive_failures.load() >= config_.max_consecutive_failures;
}

void CircuitBreaker::checkAndUpdateState(const std::string& operation) {
    if (shouldTripCircuit(operation)) setState(State::OPEN);
}

void CircuitBreaker::reset() {
    // Totals and failure times survive; only the streaks return to zero.
    setState(State::CLOSED);
    std::unique_lock lock(mutex_);
    for (auto& entry : operation_stats_) entry.second->consecutive_failures.store(0);
}

void CircuitBreaker::forceOpen() { setState(State::OPEN); }

void CircuitBreaker::forceClose() { reset(); }

CircuitBreaker::CircuitBreakerStats CircuitBreaker::getStats() const {
    CircuitBreakerStats stats;
    stats.current_state = getState();
    std::int64_t last_failure = 0;
    {
        std::shared_lock lock(mutex_);
        for (const auto& [name, record] : operation_stats_) {
            const auto total = record->total_operations.load();
            const auto successes = record->successful_operations.load();
            const auto failed_at = record->last_failure_time.load();
            stats.total_operations += total;
            stats.successful_operations += successes;
            stats.failed_operations += total - successes;
            stats.consecutive_failures = std::max(stats.consecutive_failures, record->consecutive_failures.load());
            last_failure = std::max(last_failure, failed_at);
            // An operation is listed once it has ever failed, even if its latest attempt
            // succeeded.
            if (failed_at != 0) stats.failing_operations.push_back(name);
        }
    }
    stats.last_failure_time = Clock::time_point(std::chrono::nanoseconds(last_failure));
    stats.snapshot_time = Clock::now();
    return stats;
}

void CircuitBreaker::resetStats() {
    {
        std::unique_lock lock(mutex_);
        operation_stats_.clear();
    }
    setState(State::CLOSED);
}

void CircuitBreaker::attemptRecovery() {
    const std::int64_t now = core::steadyNowNs();
    std::shared_lock lock(mutex_);
    for (const auto& entry : operation_stats_) {
        const auto failed_at = entry.second->last_failure_time.load();
        if (failed_at == 0) continue;
        // Integer division truncates, so a failure 4.9999 s old counts as 4999 ms and does not yet
        // reach a 5000 ms cooldown.
        const std::int64_t age_ms = (now - failed_at) / 1'000'000;
        // Ages compare signed; a cooldown beyond the signed range is never reached.
        if (age_ms >= 0 && static_cast<std::uint64_t>(age_ms) >= config_.cooldown_ms) {
            setState(State::HALF_OPEN);
            return;
        }
    }
}

void CircuitBreaker::recoveryWorker() {
    while (running_.load(std::memory_order_acquire)) {
        {
            std::unique_lock<std::mutex> lock(wake_mutex_);
            // The predicate ends the wait early only when the destructor clears running_, and it
            // also absorbs spurious wakeups.
            wake_.wait_until(lock, nextWake(config_.cooldown_ms),
                             [this] { return !running_.load(std::memory_order_acquire); });
        }
        if (!running_.load(std::memory_order_acquire)) break;
        if (getState() == State::OPEN) attemptRecovery();
    }
}

}  // namespace trelk::error
