// The asynchronous queue: what each future receives at each point of the
// lifecycle, worker counts, draining on destruction, a refused thread start,
// and many threads submitting, starting and stopping at once (these stress
// tests are meant to be run under ThreadSanitizer as well).

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/test_support.hpp"
#include "sheaf/morphism/async_morphism_queue.hpp"

namespace {

using trelk::sheaf::morphism::AsyncMorphismQueue;
using Future = std::future<std::vector<float>>;

const std::string kNonIdentity =
    "invalid_argument: AsyncMorphismQueue requires an explicit morphism for non-identity maps";
const std::string kStopped = "runtime_error: AsyncMorphismQueue is stopped";
const std::string kNoWorkers = "runtime_error: AsyncMorphismQueue stopped before workers started";

Future submit(AsyncMorphismQueue& queue, int from, int to, std::vector<float> input) {
    std::promise<std::vector<float>> promise;
    Future future = promise.get_future();
    queue.submit(from, to, input, std::move(promise));
    return future;
}

std::string text(const std::vector<float>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(static_cast<int>(values[i]));
    }
    out += ']';
    return out;
}

// The value an identity request for {id} receives.
std::string served(int id) { return text({static_cast<float>(id)}); }

// What the future received, once it is ready (waiting up to `wait`).
std::string outcome(Future& future, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    if (future.wait_for(wait) != std::future_status::ready) return "<not ready>";
    try {
        return text(future.get());
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    } catch (...) {
        return "<other exception>";
    }
}

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The thread count once it equals `expected`, or after five seconds: a joined
// thread may still be listed for a moment after the join returns.
int settledThreadCount(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int n = threadCount();
    while (n != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = threadCount();
    }
    return n;
}

// A hang ends the test program (SIGALRM) instead of stalling the suite.
struct Watchdog {
    explicit Watchdog(unsigned seconds) { alarm(seconds); }
    ~Watchdog() { alarm(0); }
};

// Steps run on a new queue: 'S' submits the request under test, '0'..'9' call
// start with that count, 'X' calls stop. The queue is destroyed afterwards.
struct Case {
    const char* steps;
    std::string identity;      // what submit(1, 1, {1, 2}) receives
    std::string non_identity;  // what submit(1, 2, {1, 2}) receives
};

TEST(AsyncMorphismQueue, OutcomesAcrossTheLifecycle) {
    const Case cases[] = {
        {"S2", "[1,2]", kNonIdentity},        // queued before start, served after it
        {"2S", "[1,2]", kNonIdentity},        // running
        {"S1X", "[1,2]", kNonIdentity},       // still queued at stop: served first
        {"SX", kNoWorkers, kNoWorkers},       // never started
        {"0SX", kNoWorkers, kNoWorkers},      // start(0) starts nothing
        {"S", kNoWorkers, kNoWorkers},        // destruction stops it the same way
        {"2XS", kStopped, kStopped},          // after stop
        {"X2S", kStopped, kStopped},          // running after stop: still stopped
        {"XSX", kStopped, kStopped},
    };
    const Watchdog watchdog(60);
    for (const Case& c : cases) {
        for (const bool identity : {true, false}) {
            Future future;
            {
                AsyncMorphismQueue queue;
                for (const char* step = c.steps; *step; ++step) {
                    if (*step == 'S') future = submit(queue, 1, identity ? 1 : 2, {1, 2});
                    if (*step == 'X') queue.stop();
                    if (*step >= '0' && *step <= '9') queue.start(*step - '0');
                }
            }
            EXPECT_EQ(outcome(future, std::chrono::milliseconds(0)), identity ? c.identity : c.non_identity)
                << c.steps;
        }
    }
    AsyncMorphismQueue queue;
    EXPECT_EQ(trelk::testing::errorText<std::invalid_argument>([&] { queue.start(-1); }),
              "num_workers must be non-negative");
}

TEST(AsyncMorphismQueue, WorkerCounts) {
    const Watchdog watchdog(60);
    const int base = threadCount();
    {
        AsyncMorphismQueue queue;
        queue.start(0);
        EXPECT_EQ(threadCount(), base);
        queue.start(3);
        queue.start(3);
        EXPECT_EQ(threadCount(), base + 3);
        queue.stop();
        EXPECT_EQ(settledThreadCount(base), base);
        queue.stop();
        queue.start(2);  // running after stop: idle workers
        EXPECT_EQ(threadCount(), base + 2);
    }
    EXPECT_EQ(settledThreadCount(base), base);
}

TEST(AsyncMorphismQueue, DestructionServesEveryQueuedTask) {
    const Watchdog watchdog(60);
    std::vector<Future> futures;
    {
        AsyncMorphismQueue queue;
        for (int i = 0; i < 2000; ++i) futures.push_back(submit(queue, i, i, {static_cast<float>(i)}));
        queue.start(2);
    }
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(outcome(futures[i], std::chrono::milliseconds(0)), served(i));
}

// A promise without shared state, or one whose future was dropped, takes no
// worker down.
TEST(AsyncMorphismQueue, PromisesNobodyWaitsFor) {
    const Watchdog watchdog(60);
    AsyncMorphismQueue queue;
    std::promise<std::vector<float>> moved_from;
    std::promise<std::vector<float>> taken(std::move(moved_from));
    queue.submit(1, 1, {1}, std::move(moved_from));
    queue.submit(1, 2, {1}, std::promise<std::vector<float>>{});
    queue.start(1);
    Future last = submit(queue, 3, 3, {3});
    EXPECT_EQ(outcome(last), "[3]");
    queue.stop();
    queue.submit(1, 1, {1}, std::move(taken));
    queue.submit(1, 1, {1}, std::promise<std::vector<float>>{});
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// How many idle threads can be started while the address space is capped
// `headroom` bytes above what the process maps, up to 512 (all joined again).
int threadsThatFit(std::size_t headroom) {
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    threads.reserve(512);
    {
        const trelk::testing::AddressSpaceCap cap(headroom);
        if (!cap.ok()) std::_Exit(2);
        try {
            while (threads.size() < 512) {
                threads.emplace_back([&release] {
                    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
            }
        } catch (const std::system_error&) {
        }
    }
    release = true;
    for (std::thread& t : threads) t.join();
    return static_cast<int>(threads.size());
}

// True when start(n) throws std::system_error under the same cap.
bool startRefused(AsyncMorphismQueue& queue, int n, std::size_t headroom) {
    const trelk::testing::AddressSpaceCap cap(headroom);
    if (!cap.ok()) std::_Exit(2);
    try {
        queue.start(n);
        return false;
    } catch (const std::system_error&) {
        return true;
    }
}

// Child side: exit code 0 when refused thread starts behave. With 4 MiB of
// address space left no worker stack can be mapped; with 64 MiB some workers
// start before the refusal. Either way start throws only once the workers it
// started are joined, and leaves the queue not running: a later start works,
// and the task submitted before (unless one of those workers served it) is
// served then.
[[noreturn]] void startUnderCappedAddressSpace() {
    alarm(20);
    const int base = threadCount();
    for (const std::size_t headroom : {std::size_t{4} << 20, std::size_t{64} << 20}) {
        const int fit = threadsThatFit(headroom);
        const bool some_fit = headroom > (std::size_t{4} << 20);
        if (fit >= 512 || (fit > 0) != some_fit || settledThreadCount(base) != base) std::_Exit(3);
        AsyncMorphismQueue queue;
        Future future = submit(queue, 1, 1, {1});
        if (!startRefused(queue, 512, headroom)) std::_Exit(4);
        if (settledThreadCount(base) != base) std::_Exit(5);
        queue.start(1);
        if (threadCount() != base + 1 || outcome(future) != "[1]") std::_Exit(6);
    }
    std::_Exit(0);
}

TEST(AsyncMorphismQueueDeathTest, RefusedThreadStarts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startUnderCappedAddressSpace(), testing::ExitedWithCode(0), "");
}
#endif

// Many threads submit while the workers run and stop is called: every future
// is ready once stop has returned and the submitters are done, each with its
// own input, the non-identity error or, from the first refusal on, "stopped".
TEST(AsyncMorphismQueueStress, SubmittersAgainstStop) {
    constexpr int kSubmitters = 8;
    constexpr int kTasks = 400;
    const Watchdog watchdog(120);
    AsyncMorphismQueue queue;
    queue.start(4);
    std::vector<std::vector<Future>> futures(kSubmitters);
    std::atomic<int> submitted{0};
    std::vector<std::thread> submitters;
    for (int t = 0; t < kSubmitters; ++t) {
        submitters.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                const int id = t * kTasks + i;
                futures[t].push_back(submit(queue, id, i % 3 == 0 ? id + 1 : id, {static_cast<float>(id)}));
                ++submitted;
            }
        });
    }
    while (submitted.load() < kSubmitters * kTasks / 2) std::this_thread::yield();
    queue.stop();
    for (std::thread& s : submitters) s.join();

    for (int t = 0; t < kSubmitters; ++t) {
        bool refused = false;
        for (int i = 0; i < kTasks; ++i) {
            const int id = t * kTasks + i;
            const std::string got = outcome(futures[t][i], std::chrono::milliseconds(0));
            if (got == kStopped) {
                refused = true;
                continue;
            }
            ASSERT_FALSE(refused) << "served after a refusal: " << id;
            ASSERT_EQ(got, i % 3 == 0 ? kNonIdentity : served(id)) << id;
        }
    }
}

// Several threads start and stop one queue at once while others submit, on
// many fresh queues. Nothing hangs, every worker is joined once, and every
// future is ready when the queue is gone.
TEST(AsyncMorphismQueueStress, ConcurrentStartsAndStops) {
    constexpr int kRounds = 60;
    const Watchdog watchdog(120);
    const int base = threadCount();
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Future> early, late;
        {
            AsyncMorphismQueue queue;
            for (int i = 0; i < 20; ++i) early.push_back(submit(queue, i, i, {static_cast<float>(i)}));
            std::latch go(6);
            std::vector<std::thread> threads;
            const auto lifecycle = [&](int n) {
                go.arrive_and_wait();
                if (n > 0) queue.start(n);
                else queue.stop();
            };
            threads.emplace_back(lifecycle, 2);
            threads.emplace_back(lifecycle, 0);
            threads.emplace_back(lifecycle, 3);
            threads.emplace_back(lifecycle, 0);
            threads.emplace_back(lifecycle, 1);
            threads.emplace_back([&] {
                go.arrive_and_wait();
                for (int i = 0; i < 20; ++i) late.push_back(submit(queue, i, i, {static_cast<float>(i)}));
            });
            for (std::thread& t : threads) t.join();
        }
        for (int i = 0; i < 20; ++i) {
            const std::string e = outcome(early[i], std::chrono::milliseconds(0));
            ASSERT_TRUE(e == served(i) || e == kNoWorkers) << round << " " << e;
            const std::string l = outcome(late[i], std::chrono::milliseconds(0));
            ASSERT_TRUE(l == served(i) || l == kNoWorkers || l == kStopped) << round << " " << l;
        }
        ASSERT_EQ(settledThreadCount(base), base) << round;
    }
}

}  // namespace
