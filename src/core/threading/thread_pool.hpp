#pragma once

// Worker-thread pools for native callers.
//
// ThreadPool: a fixed set of workers taking tasks from one shared stack (the
// most recently enqueued task first). Each task is called with the index of
// the worker that runs it. NumaAwareThreadPool: one ThreadPool per NUMA node,
// tasks addressed to a node.
//
// Both build a worker-to-CPU map from the detected topology; pinning does
// nothing on this platform, so the map is informational.
//
// A task that throws (or an empty task) is caught and dropped by its worker:
// the worker keeps running, the process is not terminated and wait() still
// returns. A pool always has at least one worker, also when the hardware
// thread count is unknown.
//
// Any thread may call enqueue, wait, threadCount and threadToCpu while the
// pool lives; destruction must not overlap any other call on the same pool.
// Calling wait() from inside a task of the same pool never returns.

#include <functional>
#include <memory>

namespace trelk::core {

class ThreadPool {
public:
    // num_threads < 1 takes the hardware thread count (at least 1). With
    // numa_aware, worker i maps to the first CPU of NUMA node i mod numa_nodes;
    // otherwise to CPU i mod the hardware thread count. pin_threads has no
    // observable effect here. A worker the system refuses to start throws
    // std::system_error "thread constructor failed" after the workers already
    // started are stopped and joined.
    ThreadPool(int num_threads, bool pin_threads, bool numa_aware);
    // Runs every queued task, then joins the workers.
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Pushes the task and wakes one idle worker.
    void enqueue(std::function<void(int)> task);
    // Blocks until the queue is empty and no task is running (tasks enqueued
    // meanwhile by other threads included).
    void wait();
    int threadCount() const;
    // Map entry of a worker index within 0 .. threadCount() - 1, else the
    // index itself.
    int threadToCpu(int worker) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class NumaAwareThreadPool {
public:
    // One ThreadPool(threads_per_node, true, true) per NUMA node;
    // threads_per_node < 1 takes hardware threads / NUMA nodes.
    explicit NumaAwareThreadPool(int threads_per_node);
    // Destroys the pools from the last node to the first.
    ~NumaAwareThreadPool();

    NumaAwareThreadPool(const NumaAwareThreadPool&) = delete;
    NumaAwareThreadPool& operator=(const NumaAwareThreadPool&) = delete;

    // Queues the task on the node's pool; a node outside 0 .. nodeCount() - 1
    // drops the task silently.
    void enqueueOnNode(int node, std::function<void()> task);
    // wait() on each node's pool in node order.
    void waitAll();
    int nodeCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace trelk::core
