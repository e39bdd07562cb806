#include "core/threading/thread_pool.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/threading/cpu_topology.hpp"

namespace trelk::core {

struct ThreadPool::State {
    int thread_count = 0;
    std::vector<std::thread> workers;
    std::vector<std::function<void(int)>> tasks;  // a stack: push and pop at the back
    std::mutex mutex;
    std::condition_variable work_available;
    // Signalled when the last running task ends with the queue empty.
    std::condition_variable idle;
    std::atomic<bool> stop{false};
    std::atomic<int> active{0};
    std::vector<int> thread_to_cpu;

    bool isIdle() const { return tasks.empty() && active == 0; }

    void workerLoop(int index, bool pin_threads) {
        // Ends one task's activity however the task ended: lowers the active
        // count under the mutex and wakes the waiters once the pool is idle.
        struct ActiveTask {
            State& s;
            ~ActiveTask() {
                std::lock_guard<std::mutex> lock(s.mutex);
                --s.active;
                if (s.isIdle()) s.idle.notify_all();
            }
        };

        if (pin_threads) pinCurrentThreadToCore(thread_to_cpu[static_cast<std::size_t>(index)]);
        for (;;) {
            std::function<void(int)> task;
            {
                std::unique_lock<std::mutex> lock(mutex);
                work_available.wait(lock, [this] { return stop || !tasks.empty(); });
                if (stop && tasks.empty()) return;
                task = std::move(tasks.back());
                tasks.pop_back();
                ++active;
            }
            ActiveTask done{*this};
            try {
                task(index);
            } catch (...) {
                // A failing task (or an empty one: std::bad_function_call) must
                // neither end the worker nor, by escaping the thread, the
                // process. There is nobody to report it to, so it is dropped.
            }
            task = nullptr;  // captured state goes before the pool can look idle
        }
    }

    void stopAndJoin() {
        {
            // Set under the mutex so a worker between its check and its wait
            // cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        work_available.notify_all();
        for (std::thread& w : workers) {
            if (w.joinable()) w.join();
        }
    }
};

ThreadPool::ThreadPool(int num_threads, bool pin_threads, bool numa_aware)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    int count = num_threads >= 1 ? num_threads : static_cast<int>(std::thread::hardware_concurrency());
    // An unknown hardware thread count (0) would leave queued tasks unrun.
    if (count < 1) count = 1;
    s.thread_count = count;

    const CpuTopology topology = detectCpuTopology();
    s.thread_to_cpu.assign(static_cast<std::size_t>(count), 0);
    if (numa_aware) {
        if (topology.num_threads >= 1) {
            for (int i = 0; i < count; ++i) {
                const int node = topology.numa_nodes != 0 ? i % topology.numa_nodes : i;
                for (int cpu = 0; cpu < topology.num_threads; ++cpu) {
                    if (topology.numaNodeOf(cpu) == node) {
                        s.thread_to_cpu[static_cast<std::size_t>(i)] = cpu;
                        break;
                    }
                }
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            s.thread_to_cpu[static_cast<std::size_t>(i)] =
                topology.num_threads != 0 ? i % topology.num_threads : i;
        }
    }

    s.workers.reserve(static_cast<std::size_t>(count));
    try {
        for (int i = 0; i < count; ++i) s.workers.emplace_back(&State::workerLoop, &s, i, pin_threads);
    } catch (const std::system_error& e) {
        // Workers already running must be stopped and joined before the state
        // they use goes away.
        s.stopAndJoin();
        throw std::system_error(e.code(), "thread constructor failed");
    }
}

ThreadPool::~ThreadPool() { state_->stopAndJoin(); }

void ThreadPool::enqueue(std::function<void(int)> task) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->work_available.notify_one();
}

void ThreadPool::wait() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->isIdle(); });
}

int ThreadPool::threadCount() const { return state_->thread_count; }

int ThreadPool::threadToCpu(int worker) const {
    const std::vector<int>& map = state_->thread_to_cpu;
    if (worker < 0 || static_cast<std::size_t>(worker) >= map.size()) return worker;
    return map[static_cast<std::size_t>(worker)];
}

struct NumaAwareThreadPool::State {
    std::vector<std::unique_ptr<ThreadPool>> pools;  // one per node, in node order
    int node_count = 0;
};

NumaAwareThreadPool::NumaAwareThreadPool(int threads_per_node)
    : state_(std::make_unique<State>()) {
    const CpuTopology topology = detectCpuTopology();
    state_->node_count = topology.numa_nodes;
    int per_node = threads_per_node;
    if (per_node < 1) per_node = topology.numa_nodes != 0 ? topology.num_threads / topology.numa_nodes : 0;
    for (int node = 0; node < state_->node_count; ++node) {
        state_->pools.push_back(std::make_unique<ThreadPool>(per_node, true, true));
    }
}

NumaAwareThreadPool::~NumaAwareThreadPool() {
    while (!state_->pools.empty()) state_->pools.pop_back();
}

void NumaAwareThreadPool::enqueueOnNode(int node, std::function<void()> task) {
    if (node < 0 || static_cast<std::size_t>(node) >= state_->pools.size()) return;
    state_->pools[static_cast<std::size_t>(node)]->enqueue(
        [task = std::move(task)](int /*worker*/) { task(); });
}

void NumaAwareThreadPool::waitAll() {
    for (const auto& pool : state_->pools) pool->wait();
}

int NumaAwareThreadPool::nodeCount() const { return state_->node_count; }

}  // namespace trelk::core
