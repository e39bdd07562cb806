/*
 * Exercises ErrorHandlingManager, a process-wide singleton that owns a circuit breaker, a retry
 * manager and an observability component, and hands each one out as a shared pointer. Replacing
 * one component's configuration builds a new instance of that component only. Pointers that
 * callers already hold stay usable, and the other components are left as they are. Health checks
 * look at whether the breaker is tripped and at the retry failure rate. The aggregated stats come
 * from whichever components are current, and logging must stay consistent while a separate thread
 * keeps replacing components.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/error/error_handling_manager.hpp"

namespace {

using trelk::error::CircuitBreaker;
using trelk::error::ErrorHandlingManager;
using trelk::error::ErrorObservability;
using trelk::error::RetryBackoffManager;
using trelk::optimization::CallContract;
using trelk::optimization::CircuitBreakerConfig;
using trelk::optimization::ErrorCode;

// The manager is process-wide: every test starts by replacing the components
// it looks at, so the order of the tests does not matter.
ErrorHandlingManager& freshManager() {
    // Each setter builds a new component from the given configuration, so this discards any state
    // left over from earlier tests.
    auto& m = ErrorHandlingManager::instance();
    m.setCircuitBreakerConfig(CircuitBreakerConfig{});
    m.setRetryConfig(RetryBackoffManager::RetryConfig{});
    m.setObservabilityConfig(ErrorObservability::ObservabilityConfig{});
    return m;
}

TEST(ErrorHandlingManager, OneInstance) {
    EXPECT_EQ(&ErrorHandlingManager::instance(), &ErrorHandlingManager::instance());
}

// A tripped breaker makes the manager unhealthy and adds an issue. resetStats closes the breaker
// again.
TEST(ErrorHandlingManager, HealthIssues) {
    auto& m = freshManager();
    EXPECT_TRUE(m.isHealthy());
    EXPECT_TRUE(m.getHealthIssues().empty());

    m.getCircuitBreaker()->forceOpen();
    EXPECT_FALSE(m.isHealthy());
    EXPECT_EQ(m.getHealthIssues(), std::vector<std::string>{"Circuit breaker is tripped"});
    m.resetStats();
    EXPECT_TRUE(m.isHealthy());
    EXPECT_EQ(m.getCircuitBreaker()->getState(), CircuitBreaker::State::CLOSED);

    const struct {
        int successful, failed;
        bool issue;
    } cases[] = {{5, 6, true}, {0, 10, false}, {6, 6, false}, {6, 5, false}, {0, 11, true}};
    for (const auto& c : cases) {
        // A new retry manager for each case keeps the counts from adding up across cases.
        m.setRetryConfig(RetryBackoffManager::RetryConfig{});
        auto retry = m.getRetryManager();
        for (int i = 0; i < c.successful; ++i) retry->updateRetryStats("op", ErrorCode::GPU_OOM, true);
        for (int i = 0; i < c.failed; ++i) retry->updateRetryStats("op", ErrorCode::GPU_OOM, false);
        const auto issues = m.getHealthIssues();
        EXPECT_EQ(issues.size(), c.issue ? 1u : 0u) << c.successful << "/" << c.failed;
        if (c.issue) {
            EXPECT_EQ(issues[0], "High retry failure rate");
        }
        EXPECT_TRUE(m.isHealthy()) << "retry failures do not make it unhealthy";
    }

    m.getCircuitBreaker()->forceOpen();
    // When both issues are present, the breaker issue is listed before the retry issue.
    EXPECT_EQ(m.getHealthIssues(), (std::vector<std::string>{"Circuit breaker is tripped", "High retry failure rate"}));
    // resetStats also clears the retry statistics, since the retry issue disappears here as well.
    m.resetStats();
    EXPECT_TRUE(m.getHealthIssues().empty());
}

TEST(ErrorHandlingManager, ReplacingAComponentKeepsTheOldOneAliveAndTheOthersUntouched) {
    auto& m = freshManager();
    // The manager hands out shared ownership, so the breaker held here stays alive after it is
    // replaced.
    auto old_breaker = m.getCircuitBreaker();
    auto retry = m.getRetryManager();
    auto obs = m.getObservability();
    old_breaker->forceOpen();
    retry->updateRetryStats("op", ErrorCode::GPU_OOM, false);
    // logError with an empty contract counts one event and records a duration of 0.0 for "op".
    m.logError("op", ErrorCode::GPU_OOM, CallContract{}, "");

    CircuitBreakerConfig c;
    c.max_consecutive_failures = 1;
    m.setCircuitBreakerConfig(c);
    auto new_breaker = m.getCircuitBreaker();
    EXPECT_NE(new_breaker, old_breaker);
    EXPECT_EQ(new_breaker->getState(), CircuitBreaker::State::CLOSED);
    EXPECT_TRUE(old_breaker->isTripped());
    old_breaker->recordFailure("still", ErrorCode::NUM_NAN);  // the old one still works
    EXPECT_EQ(old_breaker->getStats().total_operations, 1u);
    new_breaker->recordFailure("x", ErrorCode::NUM_NAN);
    EXPECT_TRUE(new_breaker->isTripped()) << "built from the new configuration";

    EXPECT_EQ(m.getRetryManager(), retry);
    EXPECT_EQ(m.getObservability(), obs);
    const auto stats = m.getStats();
    EXPECT_EQ(stats.retry_stats.total_retries, 1u);
    EXPECT_EQ(stats.observability_stats.total_error_events, 1u);
    EXPECT_EQ(stats.observability_stats.duration_histograms.at("op"), std::vector<double>{0.0});
    // The breaker stats come from the current breaker, which has recorded only the failure for
    // "x".
    EXPECT_EQ(stats.circuit_breaker_stats.total_operations, 1u);
}

// updateErrorStats counts an event that carries only the code and the operation name.
TEST(ErrorHandlingManager, UpdateErrorStatsLogsAnEmptyEvent) {
    auto& m = freshManager();
    m.updateErrorStats(ErrorCode::CPU_OVERLOAD, "sched");
    const auto s = m.getStats().observability_stats;
    EXPECT_EQ(s.total_error_events, 1u);
    EXPECT_EQ(s.error_code_counts.at(ErrorCode::CPU_OVERLOAD), 1u);
    EXPECT_EQ(s.operation_error_counts.at("sched"), 1u);
}

// The replacer keeps swapping the breaker and the retry manager. Observability is never replaced,
// so the total must be exactly 4 × 1000 events.
TEST(ErrorHandlingManager, ConcurrentUseWhileComponentsAreReplaced) {
    auto& m = freshManager();
    constexpr int kLoggers = 4, kRounds = 1000;
    std::atomic<bool> stop{false};
    std::thread replacer([&] {
        CircuitBreakerConfig c;
        c.cooldown_ms = 0;
        while (!stop.load()) {
            m.setCircuitBreakerConfig(c);
            m.setRetryConfig(RetryBackoffManager::RetryConfig{});
            (void)m.getStats();
            (void)m.getHealthIssues();
        }
    });
    std::vector<std::thread> loggers;
    for (int t = 0; t < kLoggers; ++t) {
        loggers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                m.logError("op", ErrorCode::IO_READ_ERROR, CallContract{}, "e");
                // Holding the returned pointer keeps this breaker alive for the call even if the
                // replacer swaps it out meanwhile. The check guards against a null pointer.
                if (auto b = m.getCircuitBreaker()) b->recordFailure("op", ErrorCode::IO_READ_ERROR);
                (void)m.isHealthy();
            }
        });
    }
    for (auto& t : loggers) t.join();
    stop = true;
    replacer.join();
    EXPECT_EQ(m.getStats().observability_stats.total_error_events, std::uint64_t{kLoggers} * kRounds);
}

}  // namespace
