/*
 * Drives CircuitBreaker through its states, CLOSED, OPEN and HALF_OPEN, by recording successes and
 * failures per operation name. One operation's consecutive failures trip the breaker when the
 * streak reaches max_consecutive_failures. Once OPEN, the breaker refuses every operation until
 * reset, forceClose or resetStats is called, or until the recovery thread moves it to HALF_OPEN
 * after the cooldown. In HALF_OPEN, each operation is admitted or refused from its own history.
 * Other tests check the statistics snapshot, how fast destruction is for any cooldown, and that
 * counting is exact when several threads record outcomes at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/error/circuit_breaker.hpp"

namespace {

using trelk::error::CircuitBreaker;
using trelk::optimization::CircuitBreakerConfig;
using trelk::optimization::ErrorCode;
using State = CircuitBreaker::State;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Turning off automatic recovery means the state only changes through the calls a test makes; no
// background thread can move it to HALF_OPEN.
CircuitBreakerConfig manualConfig(std::uint64_t max_failures = 5) {
    CircuitBreakerConfig c;
    c.max_consecutive_failures = max_failures;
    c.enable_automatic_recovery = false;
    return c;
}

// The error code does not matter to these tests. Each call adds one failure to the named
// operation's streak.
void fail(CircuitBreaker& b, const std::string& op, int times) {
    for (int i = 0; i < times; ++i) b.recordFailure(op, ErrorCode::GPU_OOM);
}

// Polls until the breaker reaches the state or the deadline passes.
bool waitForState(const CircuitBreaker& b, State s, std::chrono::milliseconds limit) {
    // Polls every 5 ms. The last check after the deadline still counts a state that was reached
    // during the final sleep.
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (b.getState() == s) return true;
        std::this_thread::sleep_for(5ms);
    }
    return b.getState() == s;
}

TEST(CircuitBreaker, DefaultsAndTripRule) {
    const CircuitBreakerConfig d;
    EXPECT_EQ(d.max_consecutive_failures, 5u);
    EXPECT_EQ(d.cooldown_ms, 5000u);
    EXPECT_TRUE(d.enable_automatic_recovery);
    EXPECT_EQ(d.recovery_sample_ratio, 0.1);

    CircuitBreaker b(manualConfig());
    // Four failures each for two different operations: no single streak reaches the threshold of
    // 5.
    fail(b, "a", 4);
    fail(b, "b", 4);
    EXPECT_EQ(b.getState(), State::CLOSED) << "streaks of different operations never add up";
    b.recordSuccess("a");
    fail(b, "a", 4);
    EXPECT_EQ(b.getState(), State::CLOSED) << "a success restarts the streak";
    // This is the fifth failure in a row for "a", so the breaker trips.
    fail(b, "a", 1);
    EXPECT_TRUE(b.isTripped());
    EXPECT_FALSE(b.shouldAllowOperation("a"));
    // While OPEN, even an operation the breaker has never seen is refused.
    EXPECT_FALSE(b.shouldAllowOperation("never-seen"));
    b.recordSuccess("a");
    EXPECT_EQ(b.getState(), State::OPEN) << "successes do not close the breaker";
}

// With a threshold of zero, a success alone does not trip the breaker; the first recorded failure
// does.
TEST(CircuitBreaker, ZeroThresholdTripsOnFirstFailure) {
    CircuitBreaker b(manualConfig(0));
    b.recordSuccess("x");
    EXPECT_EQ(b.getState(), State::CLOSED);
    fail(b, "y", 1);
    EXPECT_EQ(b.getState(), State::OPEN);
}

// Outcomes: 3 + 1 + 2 + 1 + 1 = 8 in total, 2 of them successes and 6 failures. Afterwards the
// streak for "a" is 2 and for "b" is 1.
TEST(CircuitBreaker, ResetForceAndStats) {
    CircuitBreaker b(manualConfig());
    fail(b, "a", 3);
    b.recordSuccess("a");
    fail(b, "a", 2);
    fail(b, "b", 1);
    b.recordSuccess("c");

    auto s = b.getStats();
    EXPECT_EQ(s.total_operations, 8u);
    EXPECT_EQ(s.successful_operations, 2u);
    EXPECT_EQ(s.failed_operations, 6u);
    EXPECT_EQ(s.consecutive_failures, 2u) << "largest streak, not a sum";
    EXPECT_EQ(s.current_state, State::CLOSED);
    // Only operations with a recorded failure appear here, so "c" is absent. The order is not
    // fixed, so the list is sorted before comparing.
    std::vector<std::string> failing = s.failing_operations;
    std::sort(failing.begin(), failing.end());
    EXPECT_EQ(failing, (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(s.last_failure_time, Clock::time_point{});
    EXPECT_GE(s.snapshot_time, s.last_failure_time);

    b.forceOpen();
    EXPECT_EQ(b.getStats().current_state, State::OPEN);
    // reset closes the breaker and clears the streaks, but keeps the totals and the failure
    // records.
    b.reset();
    s = b.getStats();
    EXPECT_EQ(s.current_state, State::CLOSED);
    EXPECT_EQ(s.consecutive_failures, 0u);
    EXPECT_EQ(s.total_operations, 8u);
    EXPECT_EQ(s.failing_operations.size(), 2u) << "failure times stay after reset";

    // The streak for "b" restarted at zero after reset, so five new failures are needed to trip
    // again.
    fail(b, "b", 5);
    EXPECT_TRUE(b.isTripped());
    b.forceClose();
    EXPECT_FALSE(b.isTripped());

    b.forceOpen();
    // resetStats clears the counters and the failure records, and also returns the breaker to
    // CLOSED, even from a forced OPEN.
    b.resetStats();
    s = b.getStats();
    EXPECT_EQ(s.current_state, State::CLOSED);
    EXPECT_EQ(s.total_operations, 0u);
    EXPECT_EQ(s.failed_operations, 0u);
    EXPECT_TRUE(s.failing_operations.empty());
    EXPECT_EQ(s.last_failure_time, Clock::time_point{});
}

TEST(CircuitBreaker, HalfOpenAdmitsASampleOfEachOperationsHistory) {
    CircuitBreakerConfig c;
    c.cooldown_ms = 0;  // the recovery thread half-opens at its next 100 ms tick
    CircuitBreaker b(c);
    // With the default threshold of 5, these failures already trip the breaker partway through.
    // The later successes are recorded while it is OPEN.
    fail(b, "twenty", 19);
    b.recordSuccess("twenty");  // 20 outcomes, 1 success, streak 0: limit 2
    fail(b, "ten", 9);
    b.recordSuccess("ten");     // 10 outcomes, 1 success, streak 0: limit 1
    fail(b, "tripper", 5);      // streak 5, limit 1
    fail(b, "tripper49", 49);   // streak 49, limit 5
    // This makes sure the breaker is OPEN now, whatever state the recovery thread may have reached
    // between the calls above.
    b.forceOpen();
    ASSERT_TRUE(waitForState(b, State::HALF_OPEN, 3s));

    // An operation with no recorded history is admitted while the breaker is half-open.
    EXPECT_TRUE(b.shouldAllowOperation("no-record"));
    EXPECT_TRUE(b.shouldAllowOperation("twenty"));
    EXPECT_FALSE(b.shouldAllowOperation("ten"));
    EXPECT_FALSE(b.shouldAllowOperation("tripper"));
    EXPECT_FALSE(b.shouldAllowOperation("tripper49"));
    EXPECT_FALSE(b.isTripped()) << "half-open is not tripped";
}

// A sample ratio of zero gives every operation's record an admission limit of one.
TEST(CircuitBreaker, ZeroRatioGivesEveryRecordTheLimitOne) {
    CircuitBreakerConfig c;
    c.cooldown_ms = 0;
    c.recovery_sample_ratio = 0.0;
    CircuitBreaker b(c);
    fail(b, "cleared", 1);
    // reset keeps the record for "cleared" but sets its streak back to zero.
    b.reset();                  // streak 0, no successes: 0 < 1
    b.recordSuccess("ok");      // one success: 1 < 1 fails
    fail(b, "failing", 1);      // streak 1
    b.forceOpen();
    ASSERT_TRUE(waitForState(b, State::HALF_OPEN, 3s));
    EXPECT_TRUE(b.shouldAllowOperation("cleared"));
    EXPECT_FALSE(b.shouldAllowOperation("ok"));
    EXPECT_FALSE(b.shouldAllowOperation("failing"));
}

// The cooldown is measured from the last failure, not from when the breaker tripped.
TEST(CircuitBreaker, RecoveryWaitsForTheCooldown) {
    CircuitBreakerConfig c;
    c.cooldown_ms = 300;  // checked every 100 ms
    CircuitBreaker b(c);
    fail(b, "op", 4);
    const auto failed_at = Clock::now();  // no later than the last failure's time
    fail(b, "op", 1);
    ASSERT_EQ(b.getState(), State::OPEN);
    ASSERT_TRUE(waitForState(b, State::HALF_OPEN, 5s));
    // HALF_OPEN must not appear before 300 ms have passed since a moment no later than the last
    // failure.
    EXPECT_GE(Clock::now() - failed_at, 300ms);
}

// forced is opened without any failure time being recorded, and no_thread has recovery turned off.
// With a zero cooldown, both must still be OPEN after several ticks.
TEST(CircuitBreaker, NoFailureTimeOrNoThreadKeepsItOpen) {
    CircuitBreakerConfig c;
    c.cooldown_ms = 0;
    CircuitBreaker forced(c);
    forced.recordSuccess("fine");
    forced.forceOpen();

    CircuitBreakerConfig manual = c;
    manual.enable_automatic_recovery = false;
    CircuitBreaker no_thread(manual);
    fail(no_thread, "op", 5);

    std::this_thread::sleep_for(350ms);  // three recovery ticks
    EXPECT_EQ(forced.getState(), State::OPEN);
    EXPECT_EQ(no_thread.getState(), State::OPEN);
}

// The cooldowns tested include the largest uint64_t value.
TEST(CircuitBreaker, DestructionIsPromptWhateverTheCooldown) {
    // A worker that slept through its interval would hold the destructor for at
    // least 500 ms with any of these cooldowns.
    for (std::uint64_t cooldown : {std::uint64_t{5000}, std::uint64_t{1'000'000},
                                   std::numeric_limits<std::uint64_t>::max()}) {
        CircuitBreakerConfig c;
        c.cooldown_ms = cooldown;
        auto b = std::make_unique<CircuitBreaker>(c);
        std::this_thread::sleep_for(20ms);  // let the worker reach its wait
        const auto start = Clock::now();
        // This is the unique_ptr's reset, so it destroys the breaker and times its destructor.
        b.reset();
        EXPECT_LT(Clock::now() - start, 250ms) << "cooldown " << cooldown;
        // Destroyed before the worker even started waiting.
        const auto start2 = Clock::now();
        // The breaker is built and destroyed at once, so destruction can happen before the worker
        // thread has reached its wait.
        std::make_unique<CircuitBreaker>(c).reset();
        EXPECT_LT(Clock::now() - start2, 250ms) << "cooldown " << cooldown;
    }
}

// With the maximum threshold the breaker never trips, so every recorded outcome is counted. A
// reader thread reads stats and checks admission while the workers write.
TEST(CircuitBreaker, ConcurrentOutcomesAreAllCounted) {
    CircuitBreakerConfig c;
    c.max_consecutive_failures = std::numeric_limits<std::uint64_t>::max();
    c.cooldown_ms = 0;
    CircuitBreaker b(c);
    constexpr int kThreads = 8, kRounds = 2000;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            (void)b.getStats();
            (void)b.shouldAllowOperation("op0");
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&b, t] {
            const std::string own = "op" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // A quarter of each worker's own outcomes are successes. Each round also records
                // one failure under "shared", so every round adds two outcomes.
                if (i % 4 == 0) b.recordSuccess(own); else b.recordFailure(own, ErrorCode::IO_TIMEOUT);
                b.recordFailure("shared", ErrorCode::IO_TIMEOUT);
            }
        });
    }
    for (auto& w : workers) w.join();
    stop = true;
    reader.join();
    const auto s = b.getStats();
    EXPECT_EQ(s.total_operations, 2u * kThreads * kRounds);
    EXPECT_EQ(s.successful_operations, std::uint64_t{kThreads} * kRounds / 4);
    // Every "shared" outcome is a failure, so its streak is never broken and reaches 8 × 2000.
    // Each worker's own streak never goes above 3.
    EXPECT_EQ(s.consecutive_failures, std::uint64_t{kThreads} * kRounds) << "the shared streak";
    // The failing operations are the eight own names plus "shared".
    EXPECT_EQ(s.failing_operations.size(), std::size_t{kThreads} + 1);
}

}  // namespace
