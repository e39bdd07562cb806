#pragma once

#include <future>
#include <memory>
#include <vector>

namespace trelk::sheaf::morphism {

// A first-in, first-out queue of morphism requests served by worker threads.
// Each request answers through its promise: the identity request (from == to)
// receives a copy of its input, every other request an std::invalid_argument.
//
// Lifecycle: tasks may be submitted before start(); start(n) with n > 0 on a
// queue that is not running starts n workers; stop() lets the workers finish
// every queued task and joins them, or, when there are no workers, fails the
// queued tasks; after stop() every submit fails. A start() after stop() starts
// workers that wait, without tasks, for the next stop() or the destruction.
//
// submit() may be called from any thread at any time while the queue lives.
// start(), stop() and the destructor may be called from several threads: they
// take turns on one lifecycle lock held for the whole call, joins included,
// so a start never overlaps a stop and no worker is joined twice. Destruction
// must still follow every other call on the queue. Tasks run outside every
// lock of the queue.
class AsyncMorphismQueue {
public:
    struct Task {
        int from;
        int to;
        std::vector<float> input;
        std::promise<std::vector<float>> result;
    };

    AsyncMorphismQueue();
    // stop(); any error it raises is swallowed.
    ~AsyncMorphismQueue();
    AsyncMorphismQueue(const AsyncMorphismQueue&) = delete;
    AsyncMorphismQueue& operator=(const AsyncMorphismQueue&) = delete;

    // Queues {from, to, a copy of input, promise} and wakes one worker; on a
    // stopped queue the promise receives std::runtime_error "AsyncMorphismQueue
    // is stopped" instead. The caller takes the future before handing over the
    // promise.
    void submit(int from, int to, const std::vector<float>& input, std::promise<std::vector<float>> promise);

    // std::invalid_argument for a negative count. A thread the system refuses
    // to start throws std::system_error once the workers this call started
    // are joined: the queue is left not running, its tasks still queued
    // (apart from those a worker had already taken and served).
    void start(int num_workers);

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelk::sheaf::morphism
