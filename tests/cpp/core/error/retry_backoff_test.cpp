/*
 * Tests how RetryBackoffManager computes the wait before a retry, using a millisecond schedule, an
 * optional exponential factor and optional upward jitter. The wait is also stretched by how many
 * retries have been recorded for the operation. Further tests cover which error codes count as
 * transient or permanent, the retry statistics, and exact counting under concurrent updates.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/error/retry_backoff.hpp"

namespace {

using trelk::error::RetryBackoffManager;
using trelk::optimization::ErrorCode;
using Config = RetryBackoffManager::RetryConfig;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Without jitter the waits are deterministic, so the table can compare exact values.
Config noJitter(std::vector<std::uint64_t> schedule, bool exponential) {
    Config c;
    c.backoff_ms = std::move(schedule);
    c.enable_exponential_backoff = exponential;
    c.enable_jitter = false;
    return c;
}

// Attempt 0 waits 0. Attempt n ≥ 1 uses schedule entry n - 1, clamped to the last entry. With
// exponential backoff it is also multiplied by 2^(n - 1): attempt 3 on {50, 200} gives 200 × 4 =
// 800. Results beyond the uint64_t range saturate at the maximum.
TEST(RetryBackoff, ScheduleTable) {
    const struct {
        std::vector<std::uint64_t> schedule;
        bool exponential;
        unsigned long attempt;
        std::uint64_t expected;
    } cases[] = {
        {{50, 200}, true, 0, 0},
        {{50, 200}, true, 1, 50},
        {{50, 200}, true, 2, 400},
        {{50, 200}, true, 3, 800},
        {{50, 200}, true, 4, 1600},
        {{50, 200}, false, 2, 200},
        {{50, 200}, false, 3, 200},
        {{50, 200}, false, 10, 200},
        {{100}, true, 11, 102400},
        {{1}, true, 64, std::uint64_t{1} << 63},
        {{1}, true, 65, kMax},                      // 2^64 saturates
        {{3}, true, 1000, kMax},                    // infinite power of two
        {{1}, true, std::numeric_limits<unsigned long>::max(), kMax},
        {{0}, true, 5000, 0},                       // 0 × inf is NaN → 0
        {{kMax}, false, 1, kMax},
        {{kMax}, true, 2, kMax},
        {{}, true, 1, 0},                           // empty schedule
        {{}, false, 7, 0},
    };
    for (const auto& c : cases) {
        RetryBackoffManager m(noJitter(c.schedule, c.exponential));
        EXPECT_EQ(m.calculateBackoff(c.attempt, "op"), c.expected)
            << "attempt " << c.attempt << " exponential " << c.exponential;
    }
}

// With the default jitter factor of 0.1, attempt 2 waits between 400 and 440 ms, never less. Over
// 500 draws at least one wait must come out longer than 400.
TEST(RetryBackoff, JitterOnlyLengthensByAtMostTheFactor) {
    Config c;  // defaults: exponential, jitter 0.1
    RetryBackoffManager m(c);
    bool longer = false;
    for (int i = 0; i < 500; ++i) {
        const auto w = m.calculateBackoff(2, "op");
        EXPECT_GE(w, 400u);
        EXPECT_LE(w, 440u);
        longer |= w > 400;
    }
    EXPECT_TRUE(longer);
    EXPECT_EQ(m.calculateBackoff(0, "op"), 0u);
    EXPECT_LE(m.addJitter(kMax), kMax);
    // Jitter on a zero wait stays zero.
    EXPECT_EQ(m.addJitter(0), 0u);
}

// Recorded retries for an operation add 1% each to its wait, capped at double. The counts so far
// are 0, 1, 50, 100 and 250, which give 1000, 1010, 1500, 2000 and 2000.
TEST(RetryBackoff, RecordedRetriesStretchTheWait) {
    RetryBackoffManager m(noJitter({1000}, false));
    const struct {
        int more_retries;
        std::uint64_t expected;
    } steps[] = {{0, 1000}, {1, 1010}, {49, 1500}, {50, 2000}, {150, 2000}};
    for (const auto& s : steps) {
        for (int i = 0; i < s.more_retries; ++i) m.updateRetryStats("busy", ErrorCode::GPU_OOM, i % 2 == 0);
        EXPECT_EQ(m.calculateBackoff(1, "busy"), s.expected);
    }
    // The stretch applies only to the operation with recorded retries; "other" keeps the base
    // wait.
    EXPECT_EQ(m.calculateBackoff(1, "other"), 1000u);
    m.resetStats();
    EXPECT_EQ(m.calculateBackoff(1, "busy"), 1000u);
}

// By default GPU_OOM, GPU_TIMEOUT, IO_TIMEOUT and CPU_OVERLOAD are transient. The other tested
// codes, including the unnamed 0x604, are permanent, and SUCCESS is neither.
TEST(RetryBackoff, TransientAndPermanentCodes) {
    RetryBackoffManager m{Config{}};
    for (auto code : {ErrorCode::GPU_OOM, ErrorCode::GPU_TIMEOUT, ErrorCode::IO_TIMEOUT, ErrorCode::CPU_OVERLOAD}) {
        EXPECT_TRUE(m.isTransientError(code));
        EXPECT_FALSE(m.isPermanentError(code));
    }
    for (auto code : {ErrorCode::NUM_NAN, ErrorCode::PH_ABORT, static_cast<ErrorCode>(0x604)}) {
        EXPECT_FALSE(m.isTransientError(code));
        EXPECT_TRUE(m.isPermanentError(code));
    }
    EXPECT_FALSE(m.isTransientError(ErrorCode::SUCCESS));
    EXPECT_FALSE(m.isPermanentError(ErrorCode::SUCCESS));

    // A custom transient set replaces the defaults, so GPU_OOM becomes permanent and SUCCESS
    // becomes transient.
    Config c;
    c.transient_errors = {ErrorCode::SUCCESS};
    RetryBackoffManager s(c);
    EXPECT_TRUE(s.isTransientError(ErrorCode::SUCCESS));
    EXPECT_TRUE(s.isPermanentError(ErrorCode::GPU_OOM));
}

TEST(RetryBackoff, StatsAndAverage) {
    RetryBackoffManager m{Config{}};
    auto s = m.getStats();
    EXPECT_EQ(s.total_retries, 0u);
    // The average is 0.0 while no retries are recorded, and it also stays 0.0 with an empty
    // schedule, as checked below.
    EXPECT_EQ(s.average_backoff_ms, 0.0) << "no retries yet";
    m.updateRetryStats("a", ErrorCode::GPU_OOM, true);
    m.updateRetryStats("a", ErrorCode::GPU_OOM, false);
    m.updateRetryStats("b", ErrorCode::IO_TIMEOUT, false);
    s = m.getStats();
    EXPECT_EQ(s.total_retries, 3u);
    EXPECT_EQ(s.successful_retries, 1u);
    EXPECT_EQ(s.failed_retries, 2u);
    EXPECT_EQ(s.average_backoff_ms, 125.0);
    // error_counts stays empty even though codes were passed with each update.
    EXPECT_TRUE(s.error_counts.empty());
    EXPECT_EQ(s.operation_retry_counts, (std::unordered_map<std::string, std::uint64_t>{{"a", 2}, {"b", 1}}));
    m.resetStats();
    s = m.getStats();
    EXPECT_EQ(s.total_retries + s.successful_retries + s.failed_retries, 0u);
    EXPECT_TRUE(s.operation_retry_counts.empty());

    RetryBackoffManager empty(noJitter({}, true));
    empty.updateRetryStats("a", ErrorCode::GPU_OOM, true);
    EXPECT_EQ(empty.getStats().average_backoff_ms, 0.0);
}

// Eight threads share three operation names. Each thread records an even number of rounds, half
// successes and half failures, so the two totals match.
TEST(RetryBackoff, ConcurrentUpdatesAreAllCounted) {
    RetryBackoffManager m{Config{}};
    constexpr int kThreads = 8, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&m, t] {
            const std::string op = "op" + std::to_string(t % 3);
            for (int i = 0; i < kRounds; ++i) {
                m.updateRetryStats(op, ErrorCode::GPU_OOM, i % 2 == 0);
                (void)m.calculateBackoff(2, op);
            }
        });
    }
    for (auto& t : threads) t.join();
    const auto s = m.getStats();
    EXPECT_EQ(s.total_retries, std::uint64_t{kThreads} * kRounds);
    EXPECT_EQ(s.successful_retries, s.failed_retries);
    std::uint64_t per_op = 0;
    for (const auto& entry : s.operation_retry_counts) per_op += entry.second;
    EXPECT_EQ(per_op, s.total_retries);
}

}  // namespace
