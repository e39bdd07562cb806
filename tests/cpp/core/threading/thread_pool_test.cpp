// Thread pools: sizing, worker-to-CPU maps, LIFO order, draining on
// destruction, throwing and empty tasks, blocking wait, start failure.

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/test_support.hpp"
#include "core/threading/thread_pool.hpp"

namespace {

using trelk::core::NumaAwareThreadPool;
using trelk::core::ThreadPool;

int hardwareThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

TEST(ThreadPool, SizeDefaultsToHardwareThreads) {
    for (int requested : {0, -3}) {
        ThreadPool pool(requested, false, false);
        EXPECT_EQ(pool.threadCount(), hardwareThreads());
    }
    ThreadPool three(3, true, false);
    EXPECT_EQ(three.threadCount(), 3);
}

TEST(ThreadPool, WorkerToCpuMap) {
    const int n = hardwareThreads();
    ThreadPool plain(n + 4, false, false);
    for (int i = 0; i < n + 4; ++i) EXPECT_EQ(plain.threadToCpu(i), i % n) << i;
    EXPECT_EQ(plain.threadToCpu(n + 4), n + 4);
    EXPECT_EQ(plain.threadToCpu(-1), -1);

    // One NUMA node without a map: every worker maps to CPU 0.
    ThreadPool numa(4, true, true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(numa.threadToCpu(i), 0);
    EXPECT_EQ(numa.threadToCpu(4), 4);
}

TEST(ThreadPool, OneWorkerRunsLatestTaskFirst) {
    ThreadPool pool(1, false, false);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> started;
    pool.enqueue([&](int) {
        started.set_value();
        gate.wait();
    });
    started.get_future().wait();  // the worker is busy: the next three queue up

    std::mutex m;
    std::vector<int> order;
    for (int t = 1; t <= 3; ++t) {
        pool.enqueue([&, t](int) {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(t);
        });
    }
    release.set_value();
    pool.wait();
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(ThreadPool, TasksReceiveTheirWorkersIndex) {
    ThreadPool pool(4, false, false);
    std::mutex m;
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i) {
        pool.enqueue([&](int worker) {
            std::lock_guard<std::mutex> lock(m);
            seen.push_back(worker);
        });
    }
    pool.wait();
    ASSERT_EQ(seen.size(), 200u);
    for (int w : seen) {
        EXPECT_GE(w, 0);
        EXPECT_LT(w, 4);
    }
}

TEST(ThreadPool, DestructionRunsEveryQueuedTask) {
    std::atomic<int> ran{0};
    {
        ThreadPool pool(1, false, false);
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        pool.enqueue([gate](int) { gate.wait(); });
        for (int i = 0; i < 100; ++i) pool.enqueue([&](int) { ++ran; });
        release.set_value();
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(ThreadPool, WaitOnIdlePoolAndForTasksQueuedByTasks) {
    ThreadPool pool(2, false, false);
    pool.wait();  // idle: returns at once

    std::atomic<int> ran{0};
    std::function<void(int)> spawn;
    spawn = [&](int) {
        if (++ran < 50) pool.enqueue(spawn);
    };
    pool.enqueue(spawn);
    pool.wait();
    EXPECT_EQ(ran.load(), 50);
}

// Throwing tasks and empty tasks are dropped by the worker that ran them; the
// pool keeps working and wait() returns.
TEST(ThreadPool, ThrowingAndEmptyTasksDoNotStopThePool) {
    ThreadPool pool(2, false, false);
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) {
        pool.enqueue([](int) { throw std::runtime_error("task failed"); });
        pool.enqueue([](int) { throw 42; });
        pool.enqueue(std::function<void(int)>{});
        pool.enqueue([&](int) { ++ran; });
    }
    pool.wait();
    EXPECT_EQ(ran.load(), 20);

    pool.enqueue([&](int) { ++ran; });
    pool.wait();
    EXPECT_EQ(ran.load(), 21);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// wait() blocks instead of spinning: the waiting thread uses next to no CPU
// while a task sleeps.
TEST(ThreadPool, WaitDoesNotSpin) {
    ThreadPool pool(1, false, false);
    pool.enqueue([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    const double before = threadCpuSeconds();
    pool.wait();
    EXPECT_LT(threadCpuSeconds() - before, 0.05);
}

TEST(ThreadPool, ConcurrentEnqueueAndWait) {
    ThreadPool pool(3, false, false);
    std::atomic<int> ran{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                pool.enqueue([&](int) { ++ran; });
                if (i % 50 == 0) pool.wait();
            }
            pool.wait();
        });
    }
    for (std::thread& t : producers) t.join();
    pool.wait();
    EXPECT_EQ(ran.load(), 1000);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With the address space capped just above what the process uses, thread
// stacks cannot be mapped: the constructor reports the failure after stopping
// and joining the workers it had started (a std::thread destroyed while
// joinable would terminate the process instead).
// Child side: exit code 0 when the constructor threw the expected error.
[[noreturn]] void startPoolUnderCappedAddressSpace() {
    alarm(20);  // a constructor that hangs fails the test instead of stalling it
    const trelk::testing::AddressSpaceCap cap(64u << 20);
    if (!cap.ok()) std::_Exit(2);
    try {
        ThreadPool pool(512, false, false);
        std::_Exit(3);
    } catch (const std::system_error& e) {
        const std::string what = e.what();
        std::_Exit(what.rfind("thread constructor failed", 0) == 0 ? 0 : 4);
    }
}

TEST(ThreadPoolDeathTest, StartFailureReachesTheCaller) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startPoolUnderCappedAddressSpace(), testing::ExitedWithCode(0), "");
}
#endif

TEST(NumaAwareThreadPool, OneNodeAndNodeChecks) {
    NumaAwareThreadPool pool(0);
    EXPECT_EQ(pool.nodeCount(), 1);
    std::atomic<int> ran{0};
    pool.enqueueOnNode(1, [&] { ran += 100; });
    pool.enqueueOnNode(-1, [&] { ran += 100; });
    pool.enqueueOnNode(0, [&] { ran += 1; });
    pool.enqueueOnNode(0, std::function<void()>{});  // dropped by the worker
    pool.enqueueOnNode(0, [] { throw std::runtime_error("x"); });
    pool.enqueueOnNode(0, [&] { ran += 1; });
    pool.waitAll();
    EXPECT_EQ(ran.load(), 2);
}

TEST(NumaAwareThreadPool, DestructionRunsQueuedTasks) {
    std::atomic<int> ran{0};
    {
        NumaAwareThreadPool pool(2);
        for (int i = 0; i < 100; ++i) pool.enqueueOnNode(0, [&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

}  // namespace
