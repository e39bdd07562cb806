#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/error_code.hpp"

namespace trelk::optimization {

struct CircuitBreakerConfig {
    std::uint64_t max_consecutive_failures = 5;  // one operation's streak that opens the breaker
    std::uint64_t cooldown_ms = 5000;            // age a failure must reach before recovery is tried
    bool enable_automatic_recovery = true;       // start the recovery thread
    double recovery_sample_ratio = 0.1;          // share of past attempts admitted while half-open
};

}  // namespace trelk::optimization

namespace trelk::error {

// Refuses operations after one of them failed too often in a row. Statistics are
// kept per operation name; a background thread (when automatic recovery is on)
// moves an open breaker to HALF_OPEN once a failure is older than the cooldown.
// Closing again is explicit: reset, forceClose or resetStats.
class CircuitBreaker {
public:
    enum class State : std::int32_t { CLOSED = 0, OPEN = 1, HALF_OPEN = 2 };

    struct CircuitBreakerStats {
        std::uint64_t total_operations = 0;
        std::uint64_t successful_operations = 0;
        std::uint64_t failed_operations = 0;
        std::uint64_t consecutive_failures = 0;  // largest streak of any operation
        State current_state = State::CLOSED;
        std::chrono::steady_clock::time_point last_failure_time{};
        std::chrono::steady_clock::time_point snapshot_time{};
        std::vector<std::string> failing_operations;
    };

    explicit CircuitBreaker(const optimization::CircuitBreakerConfig& config);
    ~CircuitBreaker();
    CircuitBreaker(const CircuitBreaker&) = delete;
    CircuitBreaker& operator=(const CircuitBreaker&) = delete;

    bool shouldAllowOperation(const std::string& operation);
    void recordSuccess(const std::string& operation);
    void recordFailure(const std::string& operation, optimization::ErrorCode code);

    State getState() const { return state_.load(std::memory_order_acquire); }
    bool isTripped() const { return getState() == State::OPEN; }

    void reset();
    void forceOpen();
    void forceClose();

    CircuitBreakerStats getStats() const;
    void resetStats();

private:
    struct OperationStats {
        std::atomic<std::uint64_t> consecutive_failures{0};
        std::atomic<std::uint64_t> total_operations{0};
        std::atomic<std::uint64_t> successful_operations{0};
        std::atomic<std::int64_t> last_failure_time{0};  // steady-clock ns; 0 = never
        std::atomic<std::int64_t> last_success_time{0};
    };

    OperationStats& recordFor(const std::string& operation);  // caller holds mutex_ exclusively
    bool shouldTripCircuit(const std::string& operation) const;
    void checkAndUpdateState(const std::string& operation);
    void attemptRecovery();
    void recoveryWorker();
    void setState(State s) { state_.store(s, std::memory_order_release); }

    optimization::CircuitBreakerConfig config_;
    std::atomic<State> state_{State::CLOSED};
    std::unordered_map<std::string, std::unique_ptr<OperationStats>> operation_stats_;
    mutable std::shared_mutex mutex_;

    // The recovery thread sleeps on wake_ so that destruction stops it at once.
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::atomic<bool> running_{false};
    std::thread recovery_thread_;
};

}  // namespace trelk::error
